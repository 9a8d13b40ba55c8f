#pragma once

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// One running copy per session. The first copy owns the name
// "com.orvane.quilvo" on the session bus and serves the desktop's
// application interface (org.freedesktop.Application) at
// "/com/orvane/quilvo"; a copy started later hands the running one its
// activation and the "quilvo:" URLs of its command line, and then ends.
// Any process of the session may call the interface: URLs from it are
// offered only to the same checks as those of a command line. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    static inline const QString serviceName = QStringLiteral("com.orvane.quilvo");
    static inline const QString objectPath = QStringLiteral("/com/orvane/quilvo");

    enum class Outcome {
        primary,    // this copy owns the name and goes on
        handedOver, // another copy took the activation; end this one
        noBus,      // no session bus: go on without the check
        failed,     // the name is taken but its owner does not answer
    };

    explicit SingleInstance(const QDBusConnection &sessionBus, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Claims the name, or hands the activation and `urls` to its owner. When
    // that owner has just gone, the claim is tried once more.
    Outcome claim(const QStringList &urls);

    // The arguments (after the program's own name) that are "quilvo:" URLs,
    // as written.
    static QStringList callbackUrls(const QStringList &arguments);

signals:
    // Another copy was started: bring the application forward.
    void activationRequested();
    // URLs another copy was started with (only "quilvo:" ones), as written.
    void urlsReceived(const QStringList &urls);

private:
    friend class ApplicationBusAdaptor;
    bool handOver(const QStringList &urls);

    QDBusConnection m_bus;
    bool m_registered = false;
};
