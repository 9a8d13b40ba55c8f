#include "Recognition/ModelDownload.h"
#include "Recognition/ModelInstaller.h"
#include "Platform/PrivateFiles.h"

#include "ChildProcess.h"
#include "IsolatedFolders.h"
#include "LocalHttpServer.h"
#include "ModelFileBodies.h"
#include "ModelSelectionDouble.h"
#include "RecognitionTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

using namespace RecognitionTest;
using namespace ModelFileBodies;
using Phase = ModelInstaller::Phase;

namespace {

QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QByteArray body(char fill, int size)
{
    return QByteArray(size, fill);
}

class ModelInstallerTest : public IsolatedTest {
protected:
    ModelInstallerTest() : installer(selection)
    {
        EXPECT_TRUE(server.isListening());
        installer.setModelHost(server.base());
        installer.manager().setBundledModelDirectory(std::nullopt);
        models = installer.manager().modelDirectory();
        QObject::connect(&installer, &ModelInstaller::progressChanged,
                         [this] { progressSeen.append(installer.progress()); });
        QObject::connect(&installer, &ModelInstaller::statusTextChanged,
                         [this] { statusSeen.append(installer.statusText()); });
    }

    void writeCatalog(const QList<ModelCatalogEntry> &entries)
    {
        QJsonArray array;
        for (const ModelCatalogEntry &entry : entries)
            array.append(entry.toJson());
        QDir().mkpath(models);
        ASSERT_TRUE(writeFile(models + QStringLiteral("/model-catalog.json"),
                              QJsonDocument(QJsonObject{{"models", array}}).toJson()));
    }
    // The voice detector is in place (a catalog without its digest): only
    // the speech model is to be fetched.
    void onlySpeechModelMissing()
    {
        writeCatalog({entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
        QDir().mkpath(models);
        ASSERT_TRUE(writeFile(models + QLatin1Char('/') + ModelManager::vadModelFileName, "vad"));
    }
    static ModelCatalogEntry entry(const QString &filename, const QString &digest, const QString &role)
    {
        return {filename, filename, digest, role, std::nullopt, std::nullopt};
    }
    bool runToEnd()
    {
        installer.startIfNeeded();
        return waitUntil([this] { return !installer.isRunning(); });
    }
    QStringList leftovers() const
    {
        return QDir(models).entryList(QStringList{QStringLiteral(".*"), QStringLiteral("*.partial")},
                                      QDir::Files | QDir::Hidden);
    }

    LocalHttpServer server;
    ModelSelectionDouble selection{SpeechModel::baseEnglish};
    ModelInstaller installer;
    QString models;
    QList<double> progressSeen;
    QStringList statusSeen;
};

} // namespace

TEST_F(ModelInstallerTest, TwoMissingFilesAreDownloadedWithProgress)
{
    const QByteArray speech = body('s', 300000);
    const QByteArray vad = body('v', 200000);
    writeCatalog({entry(QStringLiteral("ggml-base.en.bin"), sha256(speech), QStringLiteral("speech")),
                  entry(ModelManager::vadModelFileName, sha256(vad).toUpper(), QStringLiteral("vad"))});
    server.routes[QStringLiteral("ggml-base.en.bin")].body = speech;
    server.routes[ModelManager::vadModelFileName].body = vad;
    // A zero-byte file counts as missing; a stale partial file is cleared.
    ASSERT_TRUE(writeFile(models + QStringLiteral("/ggml-base.en.bin"), QByteArray()));
    ASSERT_TRUE(writeFile(models + QStringLiteral("/ggml-base.en.bin.partial"), "old"));

    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_EQ(installer.progress(), 1.0);
    EXPECT_EQ(installer.statusText(), QStringLiteral("Speech model ready"));
    EXPECT_FALSE(installer.errorText().has_value());
    EXPECT_EQ(server.requested, (QStringList{QStringLiteral("ggml-base.en.bin"), ModelManager::vadModelFileName}));
    EXPECT_EQ(readFile(models + QStringLiteral("/ggml-base.en.bin")), speech);
    EXPECT_EQ(readFile(models + QLatin1Char('/') + ModelManager::vadModelFileName), vad);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(models + QStringLiteral("/ggml-base.en.bin")).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Progress runs over the first file to one half, over the second to the end.
    ASSERT_FALSE(progressSeen.isEmpty());
    EXPECT_TRUE(std::is_sorted(progressSeen.begin(), progressSeen.end()));
    EXPECT_TRUE(progressSeen.contains(0.5));
    EXPECT_EQ(progressSeen.last(), 1.0);
    for (double value : progressSeen)
        EXPECT_GT(value, 0.0);
    ASSERT_GE(statusSeen.size(), 3);
    EXPECT_EQ(statusSeen.first(), QStringLiteral("Downloading ggml-base.en.bin \u2014 0%"));
    EXPECT_TRUE(statusSeen.contains(QStringLiteral("Downloading the voice detector \u2014 50%")));
    EXPECT_EQ(statusSeen.last(), QStringLiteral("Speech model ready"));

    // Everything present: the next run needs no network.
    server.requested.clear();
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_TRUE(server.requested.isEmpty());
}

TEST_F(ModelInstallerTest, NotFoundFailsWithItsTexts)
{
    // Bodies that are not the real models: no digests to check them against.
    writeCatalog({entry(QStringLiteral("ggml-base.en.bin"), QString(), QStringLiteral("speech")),
                  entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::failed);
    EXPECT_EQ(installer.errorText(),
              QStringLiteral("The speech model download failed (404). Check your internet connection and try again."));
    EXPECT_EQ(installer.statusText(), QStringLiteral("Could not download the speech model"));
    EXPECT_FALSE(QFileInfo::exists(models + QStringLiteral("/ggml-base.en.bin")));
    EXPECT_TRUE(leftovers().isEmpty());

    // retry() clears the error at once and starts again.
    server.routes[QStringLiteral("ggml-base.en.bin")].body = speechModelBody(100);
    server.routes[ModelManager::vadModelFileName].status = 500;
    installer.retry();
    EXPECT_FALSE(installer.errorText().has_value());
    ASSERT_TRUE(waitUntil([this] { return !installer.isRunning(); }));
    EXPECT_EQ(installer.phase(), Phase::failed);
    // The voice detection model's failure says whose it is.
    EXPECT_EQ(installer.errorText(), QStringLiteral("The voice detection model download failed (500). Check your "
                                                    "internet connection and try again."));
    EXPECT_EQ(installer.statusText(), QStringLiteral("Could not download the voice detection model"));
    // The file that did arrive stays for the next run.
    EXPECT_EQ(readFile(models + QStringLiteral("/ggml-base.en.bin")), speechModelBody(100));
}

TEST_F(ModelInstallerTest, ATruncatedDownloadIsNeverInstalled)
{
    auto &route = server.routes[QStringLiteral("ggml-base.en.bin")];
    route.body = body('t', 5000);
    route.declaredLength = 10000;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::failed);
    ASSERT_TRUE(installer.errorText().has_value());
    EXPECT_FALSE(QFileInfo::exists(models + QStringLiteral("/ggml-base.en.bin")));
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ModelInstallerTest, ADigestMismatchKeepsTheOldFile)
{
    // Straight through one download: a working file sits at the destination.
    QDir().mkpath(models);
    const QString destination = models + QStringLiteral("/ggml-base.en.bin");
    ASSERT_TRUE(writeFile(destination, "working model"));
    server.routes[QStringLiteral("ggml-base.en.bin")].body = "tampered";
    QNetworkAccessManager network;
    std::optional<QString> failure;
    bool finished = false;
    ModelDownload::Callbacks callbacks;
    callbacks.onFinish = [&] { finished = true; };
    callbacks.onError = [&](const QString &message) { failure = message; };
    auto *download =
        new ModelDownload(network, QUrl(server.base().toString() + QStringLiteral("ggml-base.en.bin")), destination,
                          entry(QStringLiteral("ggml-base.en.bin"), sha256("genuine"), QStringLiteral("speech")),
                          callbacks);
    download->start();
    ASSERT_TRUE(waitUntil([&] { return finished || failure.has_value(); }));
    EXPECT_FALSE(finished);
    EXPECT_EQ(failure, ModelDownload::digestMismatchMessage(QStringLiteral("ggml-base.en.bin")));
    EXPECT_EQ(readFile(destination), QByteArray("working model"));
    EXPECT_TRUE(leftovers().isEmpty());

    // Through the installer: the zero-byte placeholder is left as it was.
    ASSERT_TRUE(writeFile(destination, QByteArray()));
    writeCatalog({entry(QStringLiteral("ggml-base.en.bin"), sha256("genuine"), QStringLiteral("speech"))});
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::failed);
    EXPECT_EQ(installer.errorText(), ModelDownload::digestMismatchMessage(QStringLiteral("ggml-base.en.bin")));
    EXPECT_TRUE(QFileInfo::exists(destination));
    EXPECT_EQ(QFileInfo(destination).size(), 0);
}

// Without a digest the header is checked: a captive portal's page answered
// with status 200 is not installed, and the working file stays.
TEST_F(ModelInstallerTest, AFileThatIsNotAModelIsNeverInstalled)
{
    selection.model = SpeechModel::baseMultilingual;
    writeCatalog({entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    const QString speech = models + QStringLiteral("/ggml-base.bin");
    const QString vad = models + QLatin1Char('/') + ModelManager::vadModelFileName;
    const QByteArray page = "<!DOCTYPE html><html><body>Sign in to use this network</body></html>";
    const struct {
        const char *name;
        QByteArray speechBody;
        QByteArray vadBody;
        QString failedFile;
        QString kind;
    } cases[] = {
        {"a web page for the speech model", page, vadModelBody(), QStringLiteral("ggml-base.bin"),
         QStringLiteral("speech model")},
        {"a voice detector where the speech model belongs", vadModelBody(), vadModelBody(),
         QStringLiteral("ggml-base.bin"), QStringLiteral("speech model")},
        {"a speech model where the voice detector belongs", speechModelBody(100), speechModelBody(100),
         ModelManager::vadModelFileName, QStringLiteral("voice detection model")},
        {"a short file", QByteArray("ggml"), vadModelBody(), QStringLiteral("ggml-base.bin"),
         QStringLiteral("speech model")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(speech);
        QFile::remove(vad);
        server.routes[QStringLiteral("ggml-base.bin")].body = c.speechBody;
        server.routes[ModelManager::vadModelFileName].body = c.vadBody;
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(installer.phase(), Phase::failed);
        EXPECT_EQ(installer.errorText(), ModelDownload::notAModelMessage(c.failedFile, c.kind));
        EXPECT_FALSE(QFileInfo::exists(models + QLatin1Char('/') + c.failedFile));
        EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
    }

    // A working file at the destination stays when its replacement is refused.
    QNetworkAccessManager network;
    ASSERT_TRUE(writeFile(speech, "working model"));
    server.routes[QStringLiteral("ggml-base.bin")].body = page;
    std::optional<QString> failure;
    ModelDownload::Callbacks callbacks;
    callbacks.onError = [&](const QString &message) { failure = message; };
    auto *download = new ModelDownload(network, QUrl(server.base().toString() + QStringLiteral("ggml-base.bin")),
                                       speech, entry(QStringLiteral("ggml-base.bin"), QString(), QStringLiteral("speech")),
                                       callbacks);
    download->start();
    ASSERT_TRUE(waitUntil([&] { return failure.has_value(); }));
    EXPECT_EQ(failure, ModelDownload::notAModelMessage(QStringLiteral("ggml-base.bin")));
    EXPECT_EQ(readFile(speech), QByteArray("working model"));
}

// Every real model download is answered with a redirect to a storage host.
TEST_F(ModelInstallerTest, RedirectsAreFollowed)
{
    const QByteArray speech = body('r', 120000);
    writeCatalog({entry(QStringLiteral("ggml-base.en.bin"), sha256(speech), QStringLiteral("speech")),
                  entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    auto &redirect = server.routes[QStringLiteral("ggml-base.en.bin")];
    redirect.status = 302;
    redirect.location = QStringLiteral("/blobs/5f3a9c");
    redirect.body = "Found";
    server.routes[QStringLiteral("5f3a9c")].body = speech;
    server.routes[ModelManager::vadModelFileName].body = vadModelBody();

    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::ready) << installer.errorTextOrEmpty().toStdString();
    EXPECT_EQ(server.requested, (QStringList{QStringLiteral("ggml-base.en.bin"), QStringLiteral("5f3a9c"),
                                             ModelManager::vadModelFileName}));
    EXPECT_EQ(readFile(models + QStringLiteral("/ggml-base.en.bin")), speech);
    EXPECT_TRUE(leftovers().isEmpty());
}

// A download killed midway leaves its temporary; the next download into the
// folder removes it.
TEST_F(ModelInstallerTest, TemporariesOfAnInterruptedDownloadAreRemoved)
{
    QDir().mkpath(models);
    const ChildOutcome killed = runChildStep({QStringLiteral("temporary"), models, QStringLiteral("partial")});
    ASSERT_TRUE(killed.exited && killed.exitCode == 0);
    ASSERT_EQ(leftovers().size(), 1);
    writeCatalog({entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    ASSERT_TRUE(writeFile(models + QLatin1Char('/') + ModelManager::vadModelFileName, vadModelBody()));
    server.routes[QStringLiteral("ggml-base.en.bin")].body = speechModelBody(1000);
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(QLatin1Char(' ')).toStdString();
}

TEST(ModelInstallerDigests, TheBuiltInVoiceDetectorDigestMatchesTheRealFile)
{
    const QString file = QStringLiteral(QUILVO_TEST_SHARED_MODELS_DIR "/") + ModelManager::vadModelFileName;
    if (!QFileInfo::exists(file))
        GTEST_SKIP() << "no real voice detector at " << file.toStdString();
    EXPECT_EQ(ModelManager::sha256Hex(file), ModelManager::vadModelSha256());
    EXPECT_TRUE(ModelDownload::hasModelHeader(
        file, {QString(), ModelManager::vadModelFileName, QString(), QStringLiteral("vad"), std::nullopt, std::nullopt}));
}

TEST_F(ModelInstallerTest, UnknownSizeMovesProgressOnlyAtTheEnd)
{
    selection.model = SpeechModel::smallEnglish;
    onlySpeechModelMissing();
    auto &route = server.routes[QStringLiteral("ggml-small.en-q5_1.bin")];
    route.body = speechModelBody(100000);
    route.sendLength = false;
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_EQ(progressSeen, QList<double>{1.0});
}

TEST_F(ModelInstallerTest, TheStarterModelReplacesAMissingLargeModel)
{
    QDir().mkpath(models);
    const struct {
        SpeechModel selected;
        bool starterPresent;
        bool largePresent;
        SpeechModel expected;
        QString requested;
    } cases[] = {
        {SpeechModel::largeV3Turbo, true, false, SpeechModel::smallMultilingual, QString()},
        {SpeechModel::largeV3Turbo, true, true, SpeechModel::largeV3Turbo, QString()},
        {SpeechModel::baseEnglish, true, false, SpeechModel::baseEnglish, QStringLiteral("ggml-base.en.bin")},
        {SpeechModel::largeV3Turbo, false, false, SpeechModel::largeV3Turbo,
         QStringLiteral("ggml-large-v3-turbo-q5_0.bin")},
    };
    ASSERT_TRUE(writeFile(models + QLatin1Char('/') + ModelManager::vadModelFileName, "vad"));
    writeCatalog({entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.selected.rawValue().toStdString());
        QFile::remove(models + QStringLiteral("/ggml-small-q5_1.bin"));
        QFile::remove(models + QStringLiteral("/ggml-large-v3-turbo-q5_0.bin"));
        QFile::remove(models + QStringLiteral("/ggml-base.en.bin"));
        if (c.starterPresent) {
            ASSERT_TRUE(writeFile(models + QStringLiteral("/ggml-small-q5_1.bin"), "starter"));
        }
        if (c.largePresent) {
            ASSERT_TRUE(writeFile(models + QStringLiteral("/ggml-large-v3-turbo-q5_0.bin"), "large"));
        }
        selection.model = c.selected;
        server.requested.clear();
        statusSeen.clear();
        ASSERT_TRUE(runToEnd());
        EXPECT_EQ(selection.model, c.expected);
        EXPECT_EQ(server.requested.value(0), c.requested);
        if (c.requested == QLatin1String("ggml-large-v3-turbo-q5_0.bin")) {
            EXPECT_EQ(statusSeen.value(0), QStringLiteral("Downloading the higher-accuracy model \u2014 0%"));
        }
    }
}

TEST_F(ModelInstallerTest, StartingTwiceRunsOnce)
{
    server.routes[QStringLiteral("ggml-base.en.bin")].body = speechModelBody(100);
    server.routes[ModelManager::vadModelFileName].body = vadModelBody();
    writeCatalog({entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    installer.startIfNeeded();
    installer.startIfNeeded();
    ASSERT_TRUE(waitUntil([this] { return !installer.isRunning(); }));
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_EQ(server.requested.size(), 2);
}

TEST_F(ModelInstallerTest, RetryWhileATransferIsInFlightDoesNotFetchTheFileAgain)
{
    onlySpeechModelMissing();
    auto &route = server.routes[QStringLiteral("ggml-base.en.bin")];
    route.body = speechModelBody(50000, 'b');
    route.delayMs = 300;
    installer.startIfNeeded();
    ASSERT_TRUE(waitUntil([this] { return server.requested.size() == 1; }));
    installer.retry();
    EXPECT_EQ(installer.phase(), Phase::downloading);
    ASSERT_TRUE(waitUntil([this] { return !installer.isRunning(); }));
    EXPECT_EQ(server.requested.size(), 1) << "a second transfer would race the first to the same file";
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_EQ(statusSeen.count(QStringLiteral("Speech model ready")), 1);
    EXPECT_EQ(readFile(models + QStringLiteral("/ggml-base.en.bin")), route.body);
    waitUntil([this] { return leftovers().isEmpty(); }, 2000);
    EXPECT_TRUE(leftovers().isEmpty());
}

TEST_F(ModelInstallerTest, ATransferThatGoesQuietFailsAndRetryThenFetchesIt)
{
    using namespace std::chrono_literals;
    installer.setStallTimeout(300ms);
    onlySpeechModelMissing();
    auto &route = server.routes[QStringLiteral("ggml-base.en.bin")];
    route.body = speechModelBody(1000);
    route.stallAfterHeaders = true;

    ASSERT_TRUE(runToEnd()) << "a server that sends its headers and then nothing ends the transfer";
    EXPECT_EQ(installer.phase(), Phase::failed);
    EXPECT_EQ(installer.errorText(), ModelDownload::stalledMessage(300ms));
    EXPECT_EQ(installer.statusText(), QStringLiteral("Could not download the speech model"));
    EXPECT_FALSE(QFileInfo::exists(models + QStringLiteral("/ggml-base.en.bin")));
    waitUntil([this] { return leftovers().isEmpty(); }, 2000);
    EXPECT_TRUE(leftovers().isEmpty());

    route.stallAfterHeaders = false;
    installer.retry();
    ASSERT_TRUE(waitUntil([this] { return !installer.isRunning(); }));
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_EQ(readFile(models + QStringLiteral("/ggml-base.en.bin")), route.body);
}

TEST_F(ModelInstallerTest, AHostThatIsNotHttpsOrLocalIsRefused)
{
    installer.setModelHost(QUrl(QStringLiteral("http://models.example.com/")));
    ASSERT_TRUE(runToEnd());
    EXPECT_EQ(installer.phase(), Phase::failed);
    EXPECT_EQ(installer.errorText(), QStringLiteral("The speech model address is invalid."));
    EXPECT_TRUE(server.requested.isEmpty());
}

TEST_F(ModelInstallerTest, AConfiguredHostServesEveryFile)
{
    const bool had = qEnvironmentVariableIsSet("QUILVO_MODEL_HOST");
    const QByteArray saved = qgetenv("QUILVO_MODEL_HOST");
    qputenv("QUILVO_MODEL_HOST", "http://127.0.0.1:9/mirror/");
    ModelInstaller configured(selection);
    if (had)
        qputenv("QUILVO_MODEL_HOST", saved);
    else
        qunsetenv("QUILVO_MODEL_HOST");
    EXPECT_EQ(configured.modelHost(), QUrl(QStringLiteral("http://127.0.0.1:9/mirror/")));
    EXPECT_EQ(configured.vadModelHost(), configured.modelHost());

    // The built-in hosts: the speech models' repository does not carry the
    // voice detector, so it is fetched from its own.
    if (!had) {
        ModelInstaller builtIn(selection);
        EXPECT_NE(builtIn.vadModelHost(), builtIn.modelHost());
        EXPECT_TRUE(builtIn.vadModelHost().toString().endsWith(QLatin1Char('/')));
    }
}

TEST(ModelInstallerTexts, PercentLabelsAndEntryLabels)
{
    EXPECT_EQ(ModelInstaller::percentLabel(0), QStringLiteral("0%"));
    EXPECT_EQ(ModelInstaller::percentLabel(0.005), QStringLiteral("1%"));
    EXPECT_EQ(ModelInstaller::percentLabel(0.5), QStringLiteral("50%"));
    EXPECT_EQ(ModelInstaller::percentLabel(1.0 / 3), QStringLiteral("33%"));
    EXPECT_EQ(ModelInstaller::percentLabel(1), QStringLiteral("100%"));
    const auto make = [](const char *name, const char *role) {
        return ModelCatalogEntry{QString(), QString::fromLatin1(name), QString(), QString::fromLatin1(role),
                                 std::nullopt, std::nullopt};
    };
    EXPECT_EQ(ModelInstaller::label(make("ggml-large-v3-turbo-q5_0.bin", "speech")),
              QStringLiteral("the higher-accuracy model"));
    EXPECT_EQ(ModelInstaller::label(make("ggml-silero-v6.2.0.bin", "vad")), QStringLiteral("the voice detector"));
    EXPECT_EQ(ModelInstaller::label(make("ggml-base.bin", "speech")), QStringLiteral("ggml-base.bin"));
}
