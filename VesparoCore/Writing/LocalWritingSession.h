#pragma once

#include "Writing/LocalWritingResult.h"
#include "Writing/LocalWritingStyle.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>

// The state behind the home panel's "format the last transcript" action: a
// text cleaned on this computer in the chosen style, beside the text it came
// from, with a status line naming the engine. Only the latest request may
// publish: a newer clean() or a clear() disowns the one running.
// Main thread only.
class LocalWritingSession : public QObject {
    Q_OBJECT
    Q_PROPERTY(LocalWritingStyle style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(bool isRunning READ isRunning NOTIFY isRunningChanged)
    Q_PROPERTY(QString cleanedText READ cleanedText NOTIFY cleanedTextChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString sourceText READ sourceText NOTIFY sourceTextChanged)

public:
    // Cleans a text in a style; the default is the on-device cleanup with
    // the system's model and no time limit.
    using Cleaner = std::function<QFuture<LocalWritingResult>(const QString &text, LocalWritingStyle style)>;

    explicit LocalWritingSession(Cleaner cleaner = {}, QObject *parent = nullptr);

    // The one session of the application, made on first use and kept by
    // the open SharedObjectScope.
    static LocalWritingSession &shared();

    LocalWritingStyle style() const { return m_style; }
    void setStyle(LocalWritingStyle style);
    bool isRunning() const { return m_isRunning; }
    QString cleanedText() const { return m_cleanedText; }
    QString statusMessage() const { return m_statusMessage; }
    QString sourceText() const { return m_sourceText; }

    // Starts cleaning `text` in the current style; reports only through the
    // properties. A failure (a blank text) empties both texts and shows why.
    void clean(const QString &text);
    // Back to empty at once; a cleanup still running publishes nothing.
    void clear();

signals:
    void styleChanged(const LocalWritingStyle &style);
    void isRunningChanged(bool isRunning);
    void cleanedTextChanged(const QString &cleanedText);
    void statusMessageChanged(const QString &statusMessage);
    void sourceTextChanged(const QString &sourceText);

private:
    void finish(const QUuid &request, const QString &source, const QFuture<LocalWritingResult> &future);
    void setRunning(bool running);
    void setCleanedText(const QString &text);
    void setStatusMessage(const QString &text);
    void setSourceText(const QString &text);

    Cleaner m_cleaner;
    QUuid m_requestID = QUuid::createUuid();
    LocalWritingStyle m_style = LocalWritingStyle::email;
    bool m_isRunning = false;
    QString m_cleanedText;
    QString m_statusMessage;
    QString m_sourceText;
};
