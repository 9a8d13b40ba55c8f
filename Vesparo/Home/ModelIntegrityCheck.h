#pragma once

#include "Localization/AppInterfaceLanguage.h"
#include "Recognition/ModelCatalogEntry.h"

#include <QFuture>
#include <QList>
#include <QObject>

#include <functional>
#include <optional>

class AppSettings;

// The check of the active speech model file against its published digest,
// with a one-line summary and a warning flag for the pages that show it.
// The hashing runs in the background; results come back on the main thread.
// When checks overlap only the newest one's result is kept, and the check
// counts as running until that one is back. Main thread.
class ModelIntegrityCheck : public QObject {
    Q_OBJECT
public:
    // Starts one verification; its results list the active model first.
    using Verifier = std::function<QFuture<QList<ModelIntegrityResult>>()>;

    struct Summary {
        std::optional<QString> text;
        bool failed = false;
        bool operator==(const Summary &) const = default;
    };

    // With a fresh model manager on the settings' model choice per check.
    explicit ModelIntegrityCheck(AppSettings &settings, QObject *parent = nullptr);
    ModelIntegrityCheck(AppSettings &settings, Verifier verifier, QObject *parent = nullptr);

    std::optional<QString> summary() const { return m_summary; }
    bool isFailed() const { return m_failed; }
    bool isChecking() const { return m_checking; }

    // Clears the flag, marks the check running and starts hashing; the
    // summary keeps its old value until the result is back.
    void refresh();

    // The summary of one run's results: of the first result that is not the
    // voice-detection model's, else of the first result.
    static Summary summarize(const QList<ModelIntegrityResult> &results, AppInterfaceLanguage language);

signals:
    void changed();

private:
    void finish(quint64 run, const QList<ModelIntegrityResult> &results);

    AppSettings &m_settings;
    Verifier m_verifier;
    std::optional<QString> m_summary;
    bool m_failed = false;
    bool m_checking = false;
    quint64 m_latestRun = 0;
};
