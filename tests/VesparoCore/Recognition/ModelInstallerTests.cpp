#include "Recognition/ModelDownload.h"
#include "Recognition/ModelInstaller.h"

#include "IsolatedFolders.h"
#include "LocalHttpServer.h"
#include "ModelSelectionDouble.h"
#include "RecognitionTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace RecognitionTest;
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
        return QDir(models).entryList(QStringList{QStringLiteral(".*.download"), QStringLiteral("*.partial")},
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
    server.routes[QStringLiteral("ggml-base.en.bin")].body = "speech";
    server.routes[ModelManager::vadModelFileName].status = 500;
    installer.retry();
    EXPECT_FALSE(installer.errorText().has_value());
    ASSERT_TRUE(waitUntil([this] { return !installer.isRunning(); }));
    EXPECT_EQ(installer.phase(), Phase::failed);
    EXPECT_EQ(installer.errorText(),
              QStringLiteral("The speech model download failed (500). Check your internet connection and try again."));
    // The file that did arrive stays for the next run.
    EXPECT_EQ(readFile(models + QStringLiteral("/ggml-base.en.bin")), QByteArray("speech"));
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

TEST_F(ModelInstallerTest, UnknownSizeMovesProgressOnlyAtTheEnd)
{
    selection.model = SpeechModel::smallEnglish;
    writeCatalog({entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    QDir().mkpath(models);
    ASSERT_TRUE(writeFile(models + QLatin1Char('/') + ModelManager::vadModelFileName, "vad"));
    auto &route = server.routes[QStringLiteral("ggml-small.en-q5_1.bin")];
    route.body = body('x', 100000);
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
    server.routes[QStringLiteral("ggml-base.en.bin")].body = "speech";
    server.routes[ModelManager::vadModelFileName].body = "vad";
    writeCatalog({entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    installer.startIfNeeded();
    installer.startIfNeeded();
    ASSERT_TRUE(waitUntil([this] { return !installer.isRunning(); }));
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_EQ(server.requested.size(), 2);
}

TEST_F(ModelInstallerTest, RetryWhileATransferIsInFlightShowsOnlyTheNewRun)
{
    writeCatalog({entry(ModelManager::vadModelFileName, QString(), QStringLiteral("vad"))});
    QDir().mkpath(models);
    ASSERT_TRUE(writeFile(models + QLatin1Char('/') + ModelManager::vadModelFileName, "vad"));
    auto &route = server.routes[QStringLiteral("ggml-base.en.bin")];
    route.body = body('b', 50000);
    route.delayMs = 300;
    installer.startIfNeeded();
    ASSERT_TRUE(waitUntil([this] { return server.requested.size() == 1; }));
    route.delayMs = 600;
    installer.retry();
    ASSERT_TRUE(waitUntil([this] { return !installer.isRunning(); }));
    EXPECT_EQ(server.requested.size(), 2);
    EXPECT_EQ(installer.phase(), Phase::ready);
    EXPECT_EQ(installer.statusText(), QStringLiteral("Speech model ready"));
    // The dropped run's transfer ends after the new run began: it published nothing.
    EXPECT_EQ(statusSeen.count(QStringLiteral("Speech model ready")), 1);
    EXPECT_EQ(readFile(models + QStringLiteral("/ggml-base.en.bin")), route.body);
    waitUntil([this] { return leftovers().isEmpty(); }, 2000);
    EXPECT_TRUE(leftovers().isEmpty());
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
