#pragma once

#include "Recognition/ModelCatalogEntry.h"
#include "Settings/AppSettings.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

// The check of the speech model file in use against its published SHA-256,
// and the one-line summary it leaves for the Home page's setup steps and the
// Language tab of Preferences. One object serves both: the main window
// content owns it and hands it to them by reference.
//
// The Language tab uses only isChecking(), summary(), isFailed(), refresh()
// and changed(), so another check object with those members can stand in.
//
// Main thread only. The hashing runs on the thread pool; the result is
// applied back on the main thread. Checks may overlap: only the newest one
// publishes its outcome, and the check counts as running until it has.
class ModelIntegrityCheck : public QObject {
    Q_OBJECT
public:
    // One checked file; `readFailure` holds the system's reason when the file
    // exists but could not be read.
    struct Finding {
        ModelIntegrityResult result;
        std::optional<QString> readFailure;
    };
    // Checks the files of the model selected at call time.
    using Verifier = std::function<QFuture<QList<Finding>>(SpeechModel)>;

    // `settings` must outlive the object. Without a verifier the files are
    // found and hashed by a ModelManager for that model.
    explicit ModelIntegrityCheck(AppSettings &settings, Verifier verifier = {}, QObject *parent = nullptr);

    bool isChecking() const { return m_checking; }
    std::optional<QString> summary() const { return m_summary; }
    bool isFailed() const { return m_failed; }

    // Starts a check; the future ends once its outcome was applied (or
    // dropped for a newer check).
    QFuture<void> refresh();

    // The file name that the summary never reports on.
    static QString voiceActivityFileName();
    // The summary and warning flag for a check's results.
    struct Outcome {
        std::optional<QString> summary;
        bool failed = false;
    };
    static Outcome outcome(const QList<Finding> &findings, AppInterfaceLanguage language);

    // The default verifier: opens each file first, so that a file that exists
    // but cannot be read is told apart from one without a published digest.
    static QFuture<QList<Finding>> verifyWithModelManager(SpeechModel model);

signals:
    void changed();

private:
    void apply(quint64 generation, const QList<Finding> &findings);

    AppSettings &m_settings;
    Verifier m_verifier;
    quint64 m_generation = 0;
    bool m_checking = false;
    std::optional<QString> m_summary;
    bool m_failed = false;
};
