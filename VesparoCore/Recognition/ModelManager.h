#pragma once

#include "Common/SpeechLanguage.h"
#include "ModelCatalogEntry.h"
#include "SpeechModelSelection.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <optional>

// Where the speech and voice-detection model files live, which file a take
// uses, the catalog of expected files and their SHA-256 check. It only looks
// at the file system and the model selection; it never downloads or loads.
class ModelManager {
public:
    static inline const QString vadModelFileName = QStringLiteral("ggml-silero-v6.2.0.bin");
    static inline const QString catalogFileName = QStringLiteral("model-catalog.json");
    static constexpr qint64 hashBlockSize = 1048576;

    explicit ModelManager(const SpeechModelSelection &settings);

    // <data>/Models; all downloads go here.
    QString modelDirectory() const;
    // The models that ship with the application (<prefix>/share/quilvo/Models),
    // none when the application has no shared resource folder.
    std::optional<QString> bundledModelDirectory() const;
    void setBundledModelDirectory(const std::optional<QString> &directory);

    // Creates the models folder (0700) with its parents. Throws SystemError
    // whose text names the folder and the system's reason.
    void ensureDirectories() const;

    QString activeModelURL() const;
    // Only English ("en") may use an English-only model.
    QString modelURL(SpeechLanguage language) const;
    QString vadModelURL() const;
    bool isModelReady() const;

    // The catalog: read once per instance, the built-in list when no file is usable.
    QList<ModelCatalogEntry> expectedModels();
    QList<ModelIntegrityJob> integrityJobs();
    // Jobs are built here; hashing runs in the background (BackgroundWork),
    // and a quit ends it cancelled.
    QFuture<QList<ModelIntegrityResult>> verifyActiveModelIntegrityInBackground();

    static QList<ModelIntegrityResult> check(const QList<ModelIntegrityJob> &jobs);
    static ModelIntegrityResult verify(const QString &filePath, const ModelCatalogEntry &entry);
    // Throws SystemError when the file cannot be opened or read, and
    // CancellationError when the program quits meanwhile.
    static QString sha256Hex(const QString &filePath);
    static const QList<ModelCatalogEntry> &fallbackCatalog();
    // The expected digest of the voice-detection model file.
    static QString vadModelSha256();

    static bool isInstalled(const QString &path);

private:
    std::optional<QString> resolvedURL(SpeechModel model) const;
    std::optional<QString> firstInstalledModelURL() const;
    std::optional<QString> resolveExisting(const QString &filename) const;
    std::optional<QList<ModelCatalogEntry>> loadCatalog() const;

    const SpeechModelSelection &m_settings;
    std::optional<QString> m_bundledModelDirectory;
    std::optional<QList<ModelCatalogEntry>> m_cachedCatalog;
};
