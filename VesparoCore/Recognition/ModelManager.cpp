#include "ModelManager.h"

#include "SpeechModelInfo.h"

#include "Common/DictationError.h"
#include "Platform/AppPaths.h"
#include "Platform/PrivateFiles.h"
#include "Common/BackgroundWork.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <unistd.h>

namespace {

// A catalog lists a few dozen models.
constexpr qint64 catalogMaximumBytes = 4LL * 1024 * 1024;

std::optional<QString> standardBundledModelDirectory()
{
    const QString resources = QDir::cleanPath(AppPaths::executableDirectory() + QStringLiteral("/../share/quilvo"));
    if (!QFileInfo(resources).isDir())
        return std::nullopt;
    return resources + QStringLiteral("/Models");
}

QString joined(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

} // namespace

ModelManager::ModelManager(const SpeechModelSelection &settings)
    : m_settings(settings), m_bundledModelDirectory(standardBundledModelDirectory())
{
}

QString ModelManager::modelDirectory() const
{
    return AppPaths::modelsDirectory();
}

std::optional<QString> ModelManager::bundledModelDirectory() const
{
    return m_bundledModelDirectory;
}

void ModelManager::setBundledModelDirectory(const std::optional<QString> &directory)
{
    m_bundledModelDirectory = directory;
}

void ModelManager::ensureDirectories() const
{
    if (const int error = PrivateFiles::makeDirectory(modelDirectory()))
        throw SystemError(QStringLiteral("The folder \u201C%1\u201D could not be created: %2.")
                              .arg(modelDirectory(), PrivateFiles::errorText(error)));
}

bool ModelManager::isInstalled(const QString &path)
{
    return QFileInfo::exists(path);
}

std::optional<QString> ModelManager::resolveExisting(const QString &filename) const
{
    const QString primary = joined(modelDirectory(), filename);
    if (isInstalled(primary))
        return primary;
    if (!m_bundledModelDirectory)
        return std::nullopt;
    const QString bundled = joined(*m_bundledModelDirectory, filename);
    if (isInstalled(bundled))
        return bundled;
    return std::nullopt;
}

std::optional<QString> ModelManager::resolvedURL(SpeechModel model) const
{
    return resolveExisting(model.rawValue());
}

std::optional<QString> ModelManager::firstInstalledModelURL() const
{
    for (SpeechModel model : SpeechModel::allCases()) {
        if (std::optional<QString> url = resolvedURL(model))
            return url;
    }
    return std::nullopt;
}

QString ModelManager::activeModelURL() const
{
    const SpeechModel selected = m_settings.selectedModel();
    if (std::optional<QString> url = resolvedURL(selected))
        return *url;
    if (std::optional<QString> url = firstInstalledModelURL())
        return *url;
    return joined(modelDirectory(), selected.rawValue());
}

QString ModelManager::modelURL(SpeechLanguage language) const
{
    const bool english = language.rawValue() == QLatin1String("en");
    const SpeechModel selected = m_settings.selectedModel();
    if (english || SpeechModelInfo::isMultilingual(selected)) {
        if (std::optional<QString> url = resolvedURL(selected))
            return *url;
    }
    if (english)
        return activeModelURL();
    for (SpeechModel model : {SpeechModel(SpeechModel::largeV3Turbo), SpeechModel(SpeechModel::smallMultilingual),
                              SpeechModel(SpeechModel::baseMultilingual)}) {
        if (std::optional<QString> url = resolvedURL(model))
            return *url;
    }
    return activeModelURL();
}

QString ModelManager::vadModelURL() const
{
    if (std::optional<QString> url = resolveExisting(vadModelFileName))
        return *url;
    return joined(modelDirectory(), vadModelFileName);
}

bool ModelManager::isModelReady() const
{
    return isInstalled(activeModelURL()) || firstInstalledModelURL().has_value();
}

QString ModelManager::vadModelSha256()
{
    return QStringLiteral("2aa269b785eeb53a82983a20501ddf7c1d9c48e33ab63a41391ac6c9f7fb6987");
}

const QList<ModelCatalogEntry> &ModelManager::fallbackCatalog()
{
    // The digests of the files the model host publishes under these names
    // (its Git LFS object ids); a download is checked against them.
    static const QList<ModelCatalogEntry> catalog = [] {
        const QString script = QStringLiteral("Scripts/setup_whisper");
        const QString hint = QStringLiteral("Run Scripts/setup_whisper");
        return QList<ModelCatalogEntry>{
            {QStringLiteral("base.en"), QStringLiteral("ggml-base.en.bin"),
             QStringLiteral("a03779c86df3323075f5e796cb2ce5029f00ec8869eee3fdfb897afe36c6d002"),
             QStringLiteral("speech"), script, hint},
            {QStringLiteral("small.en-q5_1"), QStringLiteral("ggml-small.en-q5_1.bin"),
             QStringLiteral("bfdff4894dcb76bbf647d56263ea2a96645423f1669176f4844a1bf8e478ad30"),
             QStringLiteral("speech"), script, hint},
            {QStringLiteral("large-v3-turbo-q5_0"), QStringLiteral("ggml-large-v3-turbo-q5_0.bin"),
             QStringLiteral("394221709cd5ad1f40c46e6031ca61bce88931e6e088c188294c6d5a55ffa7e2"),
             QStringLiteral("speech"), script, hint},
            {QStringLiteral("silero-vad"), vadModelFileName, vadModelSha256(), QStringLiteral("vad"), script, hint},
        };
    }();
    return catalog;
}

std::optional<QList<ModelCatalogEntry>> ModelManager::loadCatalog() const
{
    // Never from the current working directory: a catalog there would decide
    // which files are downloaded and trusted.
    QStringList candidates;
    if (m_bundledModelDirectory)
        candidates << joined(*m_bundledModelDirectory, catalogFileName);
    candidates << joined(modelDirectory(), catalogFileName);
    for (const QString &path : candidates) {
        if (!isInstalled(path))
            continue;
        QByteArray bytes;
        if (PrivateFiles::readAll(path, bytes, catalogMaximumBytes) != 0)
            continue;
        if (std::optional<QList<ModelCatalogEntry>> entries = decodeModelCatalog(bytes))
            return entries;
    }
    return std::nullopt;
}

QList<ModelCatalogEntry> ModelManager::expectedModels()
{
    if (!m_cachedCatalog) {
        std::optional<QList<ModelCatalogEntry>> loaded = loadCatalog();
        m_cachedCatalog = loaded ? *loaded : fallbackCatalog();
    }
    return *m_cachedCatalog;
}

QList<ModelIntegrityJob> ModelManager::integrityJobs()
{
    const QList<ModelCatalogEntry> entries = expectedModels();
    const QString active = activeModelURL();
    const QString name = QFileInfo(active).fileName();

    ModelCatalogEntry speech{name, name, QString(), QStringLiteral("speech"), std::nullopt, std::nullopt};
    for (const ModelCatalogEntry &entry : entries) {
        if (entry.filename == name) {
            speech = entry;
            break;
        }
    }
    QList<ModelIntegrityJob> jobs{{active, speech}};
    for (const ModelCatalogEntry &entry : entries) {
        if (entry.role == QLatin1String("vad")) {
            jobs.append({resolveExisting(entry.filename).value_or(vadModelURL()), entry});
            break;
        }
    }
    return jobs;
}

QFuture<QList<ModelIntegrityResult>> ModelManager::verifyActiveModelIntegrityInBackground()
{
    const QList<ModelIntegrityJob> jobs = integrityJobs();
    return BackgroundWork::run([jobs] { return check(jobs); });
}

QList<ModelIntegrityResult> ModelManager::check(const QList<ModelIntegrityJob> &jobs)
{
    QList<ModelIntegrityResult> results;
    for (const ModelIntegrityJob &job : jobs)
        results.append(verify(job.filePath, job.entry));
    return results;
}

ModelIntegrityResult ModelManager::verify(const QString &filePath, const ModelCatalogEntry &entry)
{
    using Status = ModelIntegrityResult::Status;
    if (!isInstalled(filePath))
        return {entry.filename, Status::missing, QStringLiteral("File not found at ") + filePath};
    const QString expected = entry.sha256.trimmed().toLower();
    if (expected.isEmpty())
        return {entry.filename, Status::unverified,
                QStringLiteral("Present; catalog SHA256 empty \u2014 skipped strict verify")};
    QString actual;
    try {
        actual = sha256Hex(filePath);
    } catch (const SystemError &error) {
        return {entry.filename, Status::unverified, QStringLiteral("Could not hash file: ") + error.description(),
                error.description()};
    }
    if (actual == expected)
        return {entry.filename, Status::verified, QStringLiteral("SHA256 matched")};
    return {entry.filename, Status::mismatch, QStringLiteral("Expected ") + expected + QStringLiteral(", got ") + actual};
}

QString ModelManager::sha256Hex(const QString &filePath)
{
    int fd = -1;
    if (const int error = PrivateFiles::openForReading(filePath, fd))
        throw SystemError(PrivateFiles::errorText(error));
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        throw SystemError(file.errorString());
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        // The largest models take tens of seconds; a quit takes no longer
        // than a block.
        if (BackgroundWork::quitting())
            throw CancellationError();
        const QByteArray block = file.read(hashBlockSize);
        if (file.error() != QFileDevice::NoError)
            throw SystemError(file.errorString());
        if (block.isEmpty())
            break;
        hash.addData(block);
    }
    return QString::fromLatin1(hash.result().toHex());
}
