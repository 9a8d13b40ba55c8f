#include "PreferencesTestSupport.h"

#include "Home/ModelIntegrityCheck.h"
#include "Integration/PermissionCenter.h"
#include "Integration/RepeatingTimer.h"
#include "IsolatedFolders.h"
#include "Localization/LocalizedStrings.h"
#include "MainWindow/Readiness.h"
#include "ModelFileBodies.h"
#include "Platform/PermissionProbes.h"
#include "Preferences/LanguagePreferencesModel.h"
#include "Recognition/ModelManager.h"
#include "Settings/RecognitionSettingsBridge.h"

#include <QDir>
#include <QFile>
#include <QPromise>
#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

using Status = ModelIntegrityResult::Status;
using Action = LanguagePreferencesModel::Action;

namespace {

// The third field, the detail text, stays empty.
ModelIntegrityResult finding(const QString &file, Status status)
{
    return {file, status, QString()};
}

// The last test leaves the model setting at its default and writes this file as the speech model,
// so the name has to match that default.
const QString speechFile = QStringLiteral("ggml-small-q5_1.bin");

// Hands out checks that the test finishes by hand, in any order, and notes
// which model was selected when each one started.
struct ManualVerifier {
    // In the order the checks started, so index 0 is the oldest. Shared pointers let the list and
    // the running verifier call hold the same promise, which cannot be copied.
    std::vector<std::shared_ptr<QPromise<QList<ModelIntegrityResult>>>> pending;
    QList<SpeechModel> asked;

    // The returned function keeps this object and the settings by reference, so both must outlive
    // the check that calls it. It reads the selected model when a check starts, not when the
    // verifier is made.
    ModelIntegrityCheck::Verifier verifier(const AppSettings &settings)
    {
        return [this, &settings] {
            asked.append(settings.selectedModel());
            auto promise = std::make_shared<QPromise<QList<ModelIntegrityResult>>>();
            promise->start();
            pending.push_back(promise);
            return promise->future();
        };
    }
    // An index with no started check throws from at(). Settling afterwards lets the result reach
    // whoever watches the future before the test goes on.
    void finish(std::size_t index, const QList<ModelIntegrityResult> &findings)
    {
        pending.at(index)->addResult(findings);
        pending.at(index)->finish();
        settle();
    }
};

// A model host that takes connections and never answers: downloads hang.
class SilentHost {
public:
    SilentHost()
    {
        // Port 0 lets the system pick a free one, which base() then reads back, so tests running
        // side by side do not collide.
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // One signal can stand for several waiting connections, so the queue is emptied each
            // time. The sockets stay open with nothing read or written, which keeps a download in
            // its running phase.
            while (QTcpSocket *socket = server.nextPendingConnection())
                held.append(socket);
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())); }

private:
    QTcpServer server;
    QList<QTcpSocket *> held;
};

// Every permission granted, so readiness turns on the model files alone.
class GrantedProbes final : public PermissionProbes {
public:
    bool microphoneAvailable() override { return true; }
    bool accessibilityEnabled() override { return true; }
    bool inputMonitoringAvailable() override { return true; }
    void enableAccessibility() override {}
};

// Drops the callback it is given, so no permission is read again on a timer while a test runs.
// isActive() stays false even after start().
class NoPolling final : public RepeatingTimer {
public:
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void stop() override {}
    bool isActive() const override { return false; }
};

class LanguagePreferencesTest : public SettingsTest {
protected:
    LanguagePreferencesTest()
    {
        // With no bundled directory, a model shipped beside the program cannot make one look
        // installed.
        installer.manager().setBundledModelDirectory(std::nullopt);
    }

    // Passes no readiness rule; whether a model is installed is answered from the installed list
    // instead. The function keeps this fixture, so the model must not outlive it.
    std::unique_ptr<LanguagePreferencesModel> makeModel()
    {
        return std::make_unique<LanguagePreferencesModel>(settings, installer, integrity, nullptr,
                                                          [this](SpeechModel model) {
                                                              probed.append(model);
                                                              return installed.contains(model);
                                                          });
    }

    // Members are built from top to bottom and each takes those above it. They go in reverse, so
    // the check is destroyed before the verifier it calls into.
    IsolatedFolders folders;
    RecognitionSettingsBridge selection{settings};
    ModelInstaller installer{selection};
    ManualVerifier verifier;
    ModelIntegrityCheck integrity{settings, verifier.verifier(settings)};
    QList<SpeechModel> installed;
    QList<SpeechModel> probed;
};

} // namespace

TEST_F(LanguagePreferencesTest, ChecksRunOnAppearingAndOnEveryModelChoice)
{
    auto model = makeModel();
    // Building the model starts no check; appeared() does.
    EXPECT_TRUE(verifier.asked.isEmpty());
    model->appeared();
    ASSERT_EQ(verifier.asked.size(), 1);

    // Set before the choice, so the model counts as installed when the choice is handled.
    installed = {SpeechModel::baseEnglish};
    model->chooseModel(SpeechModel::allCases().indexOf(SpeechModel::baseEnglish));
    EXPECT_EQ(settings.selectedModel(), SpeechModel::baseEnglish);
    // The first check is still unfinished: a new choice starts another one without waiting for it.
    ASSERT_EQ(verifier.asked.size(), 2);
    EXPECT_EQ(verifier.asked.last(), SpeechModel::baseEnglish) << "the model chosen now is checked";
    EXPECT_TRUE(model->isModelReady());
    EXPECT_EQ(model->statusText(), "Model installed and ready");

    // While a check runs the line says so and the button is disabled.
    auto line = model->integrityLine();
    ASSERT_TRUE(line);
    EXPECT_EQ(line->text, QStringLiteral("Checking the model file\u2026"));
    EXPECT_FALSE(model->checkEnabled());
    model->checkModelFile();
    EXPECT_EQ(verifier.asked.size(), 2) << "no second check from the button";

    // The older check, started for the model selected before, reports first and the newest last.
    // Only after both are the line and the button looked at again.
    verifier.finish(0, {finding(speechFile, Status::mismatch)});
    verifier.finish(1, {finding(speechFile, Status::unverified)});
    line = model->integrityLine();
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->warning);
    EXPECT_TRUE(model->checkEnabled());

    // The integrity check and the settings live on, so an unchanged count shows that it was the
    // destroyed model that turned a new selection into a check.
    model.reset();
    settings.setSelectedModel(SpeechModel::smallEnglish);
    EXPECT_EQ(verifier.asked.size(), 2) << "no check once the tab is gone";
}

TEST_F(LanguagePreferencesTest, AutomaticOutputShowsOnlyForAutomaticAndKeepsItsChoice)
{
    auto model = makeModel();
    settings.setSelectedLanguage(SpeechLanguage::automatic);
    // The argument is a row in the picker, counted from 0.
    model->chooseAutomaticOutput(1);
    EXPECT_TRUE(model->showsAutomaticOutput());
    EXPECT_EQ(settings.automaticOutputLanguage().displayName(), "Keep the spoken language");

    // Rows follow the order of allCases(), so the index is looked up there instead of being
    // written as a number.
    model->chooseSpokenLanguage(SpeechLanguage::allCases().indexOf(SpeechLanguage::french));
    EXPECT_FALSE(model->showsAutomaticOutput());
    EXPECT_EQ(model->automaticOutputIndex(), 1) << "hiding the picker keeps the stored choice";

    model->chooseSpokenLanguage(99);
    EXPECT_EQ(settings.selectedLanguage(), SpeechLanguage::french) << "a row out of range writes nothing";
    EXPECT_EQ(LanguagePreferencesModel::spokenLanguageRows().first(), "Automatic");
    EXPECT_EQ(LanguagePreferencesModel::interfaceLanguageRows(),
              (QStringList{"System Default", "English", "Français", "Español", "Deutsch", "Português", "हिन्दी",
                           "Hinglish"}));
}

TEST_F(LanguagePreferencesTest, InterfaceLanguageRetitlesKeyedTextsOnly)
{
    auto model = makeModel();
    int changes = 0;
    QObject::connect(model.get(), &LanguagePreferencesModel::changed, [&changes] { ++changes; });
    EXPECT_EQ(model->spokenCardTitle(), "Spoken language");
    model->chooseInterfaceLanguage(AppInterfaceLanguage::allCases().indexOf(AppInterfaceLanguage::german));
    // The number of signals for one choice is left open; at least one must come.
    EXPECT_GT(changes, 0);
    const auto german = AppInterfaceLanguage(AppInterfaceLanguage::german);
    EXPECT_EQ(model->spokenCardTitle(), LocalizedStrings::tr(QStringLiteral("recognitionLanguage"), german));
    EXPECT_EQ(model->modelCardTitle(), LocalizedStrings::tr(QStringLiteral("speechModel"), german));
    EXPECT_EQ(model->interfaceCaption(), LocalizedStrings::tr(QStringLiteral("interfaceLanguageDesc"), german));
    // The picker label and the status line have no translation key here and stay English while
    // German is chosen.
    EXPECT_EQ(LanguagePreferencesModel::interfacePickerLabel(), "Display Language");
    EXPECT_EQ(model->statusText(), "Selected model is not installed");
}

TEST_F(LanguagePreferencesTest, TheActionFollowsDownloadAndReadiness)
{
    auto model = makeModel();
    EXPECT_EQ(model->action(), Action::downloadModel);
    EXPECT_EQ(model->downloadHint(), "Quilvo downloads this model automatically after install.");

    // A host that refuses: the install fails and its error replaces the hint.
    QTcpServer closed;
    // Listening and closing again yields a port that was free a moment ago and has no listener
    // now, so the connection is refused at once.
    closed.listen(QHostAddress::LocalHost, 0);
    const quint16 port = closed.serverPort();
    closed.close();
    installer.setModelHost(QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(port)));
    model->downloadModel();
    ASSERT_TRUE(waitUntil([&] { return installer.phase() == ModelInstaller::Phase::failed; }, 10000));
    EXPECT_EQ(model->action(), Action::downloadModel);
    ASSERT_TRUE(installer.errorText());
    EXPECT_EQ(model->downloadHint(), *installer.errorText());

    // A ready model hides the installer's error.
    installed = {settings.selectedModel()};
    // The list alone changes nothing the model has shown; appeared() makes it look again. The
    // installer has still failed at this point, yet the action moves on to checking the file.
    model->appeared();
    EXPECT_EQ(model->action(), Action::checkModelFile);

    // While a download runs only the progress shows.
    SilentHost host;
    installer.setModelHost(host.base());
    model->downloadModel();
    ASSERT_TRUE(waitUntil([&] { return installer.phase() == ModelInstaller::Phase::downloading; }, 10000));
    // The selected model still counts as installed, so a running download takes precedence over
    // the file check.
    EXPECT_EQ(model->action(), Action::progress);
    // The host sends nothing, so only the range is certain.
    EXPECT_GE(model->downloadProgress(), 0.0);
    EXPECT_LE(model->downloadProgress(), 1.0);
}

TEST_F(LanguagePreferencesTest, TheBuiltInCheckHashesTheModelInUse)
{
    // The English base model has a published digest; these bytes are not it.
    settings.setSelectedModel(SpeechModel::baseEnglish);
    const QString models = installer.manager().modelDirectory();
    ASSERT_TRUE(QDir().mkpath(models));
    const QString path = models + QStringLiteral("/ggml-base.en.bin");
    {
        // The block closes the file, and so writes out its bytes, before the check reads it.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the model");
    }
    // Made without a verifier, unlike the fixture's own check, so the built-in one reads the file
    // on disk.
    ModelIntegrityCheck check(settings);
    check.refresh();
    ASSERT_TRUE(waitUntil([&] { return !check.isChecking(); }));
    EXPECT_TRUE(check.isFailed());
    EXPECT_EQ(check.summary(), LocalizedStrings::tr(QStringLiteral("modelFileMismatch"), AppInterfaceLanguage::english));

    // A model path that exists but cannot be read as a file says so.
    ASSERT_TRUE(QFile::remove(path));
    // A directory under the model's file name: the path exists, but opening it as a file fails.
    ASSERT_TRUE(QDir().mkpath(path));
    check.refresh();
    ASSERT_TRUE(waitUntil([&] { return !check.isChecking(); }));
    EXPECT_TRUE(check.isFailed());
    ASSERT_TRUE(check.summary());
    // Only the beginning is compared, as the reason after it comes from the failed read.
    EXPECT_TRUE(check.summary()->startsWith("The model file could not be read: ")) << check.summary()->toStdString();
}

// With the readiness rule Home shows, model files in place that cannot serve
// a take are named in Home's words, never "installed and ready", and the
// download button fetches the broken file again.
TEST_F(LanguagePreferencesTest, ModelFilesThatCannotServeATakeAreNamedAsHomeNamesThem)
{
    const QString models = installer.manager().modelDirectory();
    const QString speech = models + QLatin1Char('/') + speechFile;
    const QString vad = models + QLatin1Char('/') + ModelManager::vadModelFileName;
    // Truncating replaces what an earlier case left at the path. A failed assertion in here leaves
    // only this function, not the test.
    const auto put = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
        file.write(bytes);
    };
    ASSERT_TRUE(QDir().mkpath(models));
    PermissionCenter permissions(std::make_unique<GrantedProbes>(), std::make_unique<NoPolling>());
    Readiness readiness(permissions, settings, installer);
    // Built directly and not with makeModel(), since this test needs the readiness rule and no
    // list of installed models.
    LanguagePreferencesModel model(settings, installer, integrity, &readiness);
    // Nothing answers there: a download only has to start.
    installer.setModelHost(QUrl(QStringLiteral("http://127.0.0.1:9/")));

    const QString damagedSpeech = QStringLiteral(
        "The speech model ggml-small-q5_1.bin could not be loaded; it may be damaged. Download it again");
    // Each case harms one of two good files. It gives the status line that must follow and the
    // start of the first download message, which shows that the harmed file is the one fetched.
    const struct {
        const char *name;
        std::function<void()> damage;
        QString status;
        QString download;
    } cases[] = {
        {"random bytes for the speech model", [&] { put(speech, QByteArray(2000, 'r')); }, damagedSpeech,
         QStringLiteral("Downloading ggml-small-q5_1.bin")},
        {"an empty voice detector", [&] { put(vad, {}); },
         QStringLiteral("The voice detection model could not be loaded; it may be damaged. Download it again"),
         QStringLiteral("Downloading the voice detector")},
        {"no voice detector", [&] { QFile::remove(vad); },
         QStringLiteral("The voice detection model is missing. Download it again"),
         QStringLiteral("Downloading the voice detector")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Both files are written anew for each case, so it starts from a ready model whatever the
        // case before did to them.
        put(vad, ModelFileBodies::vadModelBody());
        put(speech, ModelFileBodies::speechModelBody(1000));
        model.appeared();
        // Waits for a health result as well as readiness, so the files have really been examined
        // before one is damaged.
        ASSERT_TRUE(waitUntil([&] { return readiness.modelHealth() && model.isModelReady(); }));
        EXPECT_EQ(model.statusText(), "Model installed and ready");

        c.damage();
        // The files changed behind the model's back; appearing again makes it examine them.
        model.appeared();
        ASSERT_TRUE(waitUntil([&] { return !model.isModelReady(); }));
        EXPECT_EQ(model.statusText(), c.status);
        EXPECT_EQ(model.statusSymbol(), "exclamationmark.triangle.fill");
        EXPECT_EQ(model.action(), Action::downloadModel);

        // Connected before the download starts so that the first message is caught. The function
        // writes to this local list, so it is disconnected before the list goes out of scope.
        QStringList statuses;
        const QMetaObject::Connection seen = QObject::connect(
            &installer, &ModelInstaller::statusTextChanged, [&] { statuses << installer.statusText(); });
        model.downloadModel();
        // The download fails in the end, but it must have stopped before the next case writes its
        // files and starts another.
        ASSERT_TRUE(waitUntil([&] { return !installer.isRunning(); }, 20000));
        QObject::disconnect(seen);
        // Only the first message counts, and only its beginning, since text may follow the file's
        // name. Testing for an empty list first keeps first() from being called on one.
        EXPECT_TRUE(!statuses.isEmpty() && statuses.first().startsWith(c.download))
            << statuses.join(QStringLiteral(" | ")).toStdString();
    }
}
