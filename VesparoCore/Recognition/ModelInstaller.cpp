#include "ModelInstaller.h"

#include "Common/DictationError.h"
#include "ModelDownload.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTimer>

#include <cmath>

namespace {

QString joinedPath(const QString &folder, const QString &name)
{
    return folder + QLatin1Char('/') + name;
}

// Models are fetched over https; plain http only from this machine.
bool isAcceptableHost(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    if (scheme != QLatin1String("http"))
        return false;
    if (url.host().compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

QUrl ModelInstaller::defaultModelHost()
{
    const QString configured = qEnvironmentVariable("QUILVO_MODEL_HOST");
    if (!configured.isEmpty())
        return QUrl(configured);
    return QUrl(QStringLiteral("https://huggingface.co/ggerganov/whisper.cpp/resolve/main/"));
}

QUrl ModelInstaller::defaultVadModelHost()
{
    const QString configured = qEnvironmentVariable("QUILVO_MODEL_HOST");
    if (!configured.isEmpty())
        return QUrl(configured);
    return QUrl(QStringLiteral("https://huggingface.co/ggml-org/whisper-vad/resolve/main/"));
}

ModelInstaller::ModelInstaller(SpeechModelSelection &settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_manager(settings), m_modelHost(defaultModelHost()),
      m_vadModelHost(defaultVadModelHost()), m_stallTimeout(ModelDownload::defaultStallTimeout)
{
    m_network.setCookieJar(nullptr);
}

ModelInstaller::~ModelInstaller() = default;

QString ModelInstaller::percentLabel(double fraction)
{
    const double value = std::isfinite(fraction) ? fraction * 100.0 : 0.0;
    return QString::number(std::llround(value)) + QLatin1Char('%');
}

QString ModelInstaller::label(const ModelCatalogEntry &entry)
{
    if (entry.filename == largeModelFileName)
        return QStringLiteral("the higher-accuracy model");
    if (entry.role == QLatin1String("vad"))
        return QStringLiteral("the voice detector");
    return entry.filename;
}

void ModelInstaller::startIfNeeded()
{
    if (m_runId != 0)
        return;
    const quint64 runId = ++m_lastRunId;
    m_runId = runId;
    QTimer::singleShot(0, this, [this, runId] { installRequiredModels(runId); });
}

void ModelInstaller::retry()
{
    if (isRunning())
        return;
    setErrorText(std::nullopt);
    startIfNeeded();
}

void ModelInstaller::redownload(const QString &filename)
{
    if (!m_replacing.contains(filename))
        m_replacing.append(filename);
    setErrorText(std::nullopt);
    startIfNeeded();
}

bool ModelInstaller::fileHasContent(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() && info.size() > 0;
}

bool ModelInstaller::isPresentInSupport(const QString &filename) const
{
    return fileHasContent(joinedPath(m_manager.modelDirectory(), filename));
}

bool ModelInstaller::isAvailable(const ModelCatalogEntry &entry) const
{
    if (isPresentInSupport(entry.filename))
        return true;
    const std::optional<QString> bundle = m_manager.bundledModelDirectory();
    return bundle && fileHasContent(joinedPath(*bundle, entry.filename));
}

bool ModelInstaller::resolvedStarterPreferable() const
{
    const std::optional<QString> bundle = m_manager.bundledModelDirectory();
    const bool starterAtHand = (bundle && fileHasContent(joinedPath(*bundle, starterModelFileName)))
        || isPresentInSupport(starterModelFileName);
    if (!starterAtHand)
        return false;
    const SpeechModel selected = m_settings.selectedModel();
    if (selected == SpeechModel::smallMultilingual)
        return false;
    if (selected == SpeechModel::largeV3Turbo && isPresentInSupport(largeModelFileName))
        return false;
    if (!QFileInfo::exists(m_manager.activeModelURL()))
        return true;
    return selected == SpeechModel::largeV3Turbo;
}

QList<ModelCatalogEntry> ModelInstaller::filesStillNeeded()
{
    const QList<ModelCatalogEntry> catalog = m_manager.expectedModels();
    const QString name = m_settings.selectedModel().rawValue();
    ModelCatalogEntry speech{name, name, QString(), QStringLiteral("speech"), std::nullopt, std::nullopt};
    for (const ModelCatalogEntry &entry : catalog) {
        if (entry.filename == name) {
            speech = entry;
            break;
        }
    }
    QList<ModelCatalogEntry> needed;
    if (!isAvailable(speech) || m_replacing.contains(speech.filename))
        needed.append(speech);
    ModelCatalogEntry vad{QStringLiteral("silero-vad"), ModelManager::vadModelFileName, ModelManager::vadModelSha256(),
                          QStringLiteral("vad"), std::nullopt, std::nullopt};
    for (const ModelCatalogEntry &entry : catalog) {
        if (entry.role == QLatin1String("vad")) {
            vad = entry;
            break;
        }
    }
    if (!isAvailable(vad) || m_replacing.contains(vad.filename))
        needed.append(vad);
    return needed;
}

std::optional<QUrl> ModelInstaller::downloadUrl(const ModelCatalogEntry &entry) const
{
    const QUrl &host = entry.role == QLatin1String("vad") ? m_vadModelHost : m_modelHost;
    if (!isAcceptableHost(host))
        return std::nullopt;
    const QString &filename = entry.filename;
    QString base = host.toString(QUrl::FullyEncoded);
    if (!base.endsWith(QLatin1Char('/')))
        return std::nullopt;
    const QUrl url(base + QString::fromLatin1(QUrl::toPercentEncoding(filename)), QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

void ModelInstaller::installRequiredModels(quint64 runId)
{
    if (runId != m_runId)
        return;
    try {
        m_manager.ensureDirectories();
    } catch (const SystemError &error) {
        return failRun(runId, error.description(), ModelDownload::speechModelKind);
    }
    if (resolvedStarterPreferable())
        m_settings.setSelectedModel(SpeechModel::smallMultilingual);

    m_needed = filesStillNeeded();
    m_nextIndex = 0;
    if (m_needed.isEmpty())
        return finishRun(runId);
    setPhase(Phase::downloading);
    setErrorText(std::nullopt);
    downloadNext(runId);
}

void ModelInstaller::downloadNext(quint64 runId)
{
    // A dropped run stops at the file boundary; the newer run owns the state.
    if (runId != m_runId)
        return;
    if (m_nextIndex >= m_needed.size())
        return finishRun(runId);

    const int index = m_nextIndex++;
    const int count = static_cast<int>(m_needed.size());
    const ModelCatalogEntry entry = m_needed.at(index);
    const QString entryLabel = label(entry);
    setStatusText(QStringLiteral("Downloading ") + entryLabel + QStringLiteral(" \u2014 ")
                  + percentLabel(static_cast<double>(index) / count));

    const std::optional<QUrl> url = downloadUrl(entry);
    if (!url)
        return failRun(runId, QStringLiteral("The %1 address is invalid.").arg(ModelDownload::kindOf(entry)),
                       ModelDownload::kindOf(entry));

    const QString destination = joinedPath(m_manager.modelDirectory(), entry.filename);
    const QString partial = destination + QStringLiteral(".partial");
    if (QFileInfo(partial).isFile())
        QFile::remove(partial);

    const double base = count >= 2 ? static_cast<double>(index) / count : static_cast<double>(index);
    const double share = count >= 2 ? 1.0 / count : 1.0;
    QPointer<ModelInstaller> self(this);
    ModelDownload::Callbacks callbacks;
    callbacks.onProgress = [self, runId, base, share, entryLabel](double fraction) {
        if (!self || runId != self->m_runId)
            return;
        self->setProgress(fraction * share + base);
        self->setStatusText(QStringLiteral("Downloading ") + entryLabel + QStringLiteral(" \u2014 ")
                            + percentLabel(self->m_progress));
    };
    callbacks.onFinish = [self, runId] {
        if (self)
            self->downloadNext(runId);
    };
    callbacks.onError = [self, runId, kind = ModelDownload::kindOf(entry)](const QString &message) {
        if (self)
            self->failRun(runId, message, kind);
    };
    auto *download = new ModelDownload(m_network, *url, destination, entry, callbacks, this);
    download->setStallTimeout(m_stallTimeout);
    download->start();
}

void ModelInstaller::finishRun(quint64 runId)
{
    if (runId != m_runId)
        return;
    m_replacing.clear();
    setPhase(Phase::ready);
    setProgress(1);
    setStatusText(QStringLiteral("Speech model ready"));
    m_runId = 0;
}

void ModelInstaller::failRun(quint64 runId, const QString &message, const QString &kind)
{
    if (runId != m_runId)
        return;
    // A failed replacement is asked for again from the card, not by a later run.
    m_replacing.clear();
    setPhase(Phase::failed);
    setErrorText(message);
    setStatusText(QStringLiteral("Could not download the ") + kind);
    m_runId = 0;
}

void ModelInstaller::setPhase(Phase phase)
{
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit phaseChanged();
}

void ModelInstaller::setProgress(double progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    emit progressChanged();
}

void ModelInstaller::setStatusText(const QString &text)
{
    if (m_statusText == text)
        return;
    m_statusText = text;
    emit statusTextChanged();
}

void ModelInstaller::setErrorText(const std::optional<QString> &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    emit errorTextChanged();
}
