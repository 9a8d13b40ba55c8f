#include "PreferencesTestSupport.h"

#include "Home/ModelIntegrityCheck.h"
#include "IsolatedFolders.h"
#include "Localization/LocalizedStrings.h"
#include "Preferences/LanguagePreferencesModel.h"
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

ModelIntegrityResult finding(const QString &file, Status status)
{
    return {file, status, QString()};
}

const QString speechFile = QStringLiteral("ggml-small-q5_1.bin");

// Hands out checks that the test finishes by hand, in any order, and notes
// which model was selected when each one started.
struct ManualVerifier {
    std::vector<std::shared_ptr<QPromise<QList<ModelIntegrityResult>>>> pending;
    QList<SpeechModel> asked;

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
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection())
                held.append(socket);
        });
    }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(server.serverPort())); }

private:
    QTcpServer server;
    QList<QTcpSocket *> held;
};

class LanguagePreferencesTest : public SettingsTest {
protected:
    LanguagePreferencesTest()
    {
        installer.manager().setBundledModelDirectory(std::nullopt);
    }

    std::unique_ptr<LanguagePreferencesModel> makeModel()
    {
        return std::make_unique<LanguagePreferencesModel>(settings, installer, integrity,
                                                          [this](SpeechModel model) {
                                                              probed.append(model);
                                                              return installed.contains(model);
                                                          });
    }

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
    EXPECT_TRUE(verifier.asked.isEmpty());
    model->appeared();
    ASSERT_EQ(verifier.asked.size(), 1);

    installed = {SpeechModel::baseEnglish};
    model->chooseModel(SpeechModel::allCases().indexOf(SpeechModel::baseEnglish));
    EXPECT_EQ(settings.selectedModel(), SpeechModel::baseEnglish);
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

    verifier.finish(0, {finding(speechFile, Status::mismatch)});
    verifier.finish(1, {finding(speechFile, Status::unverified)});
    line = model->integrityLine();
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->warning);
    EXPECT_TRUE(model->checkEnabled());

    model.reset();
    settings.setSelectedModel(SpeechModel::smallEnglish);
    EXPECT_EQ(verifier.asked.size(), 2) << "no check once the tab is gone";
}

TEST_F(LanguagePreferencesTest, AutomaticOutputShowsOnlyForAutomaticAndKeepsItsChoice)
{
    auto model = makeModel();
    settings.setSelectedLanguage(SpeechLanguage::automatic);
    model->chooseAutomaticOutput(1);
    EXPECT_TRUE(model->showsAutomaticOutput());
    EXPECT_EQ(settings.automaticOutputLanguage().displayName(), "Keep the spoken language");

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
    EXPECT_GT(changes, 0);
    const auto german = AppInterfaceLanguage(AppInterfaceLanguage::german);
    EXPECT_EQ(model->spokenCardTitle(), LocalizedStrings::tr(QStringLiteral("recognitionLanguage"), german));
    EXPECT_EQ(model->modelCardTitle(), LocalizedStrings::tr(QStringLiteral("speechModel"), german));
    EXPECT_EQ(model->interfaceCaption(), LocalizedStrings::tr(QStringLiteral("interfaceLanguageDesc"), german));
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
    model->appeared();
    EXPECT_EQ(model->action(), Action::checkModelFile);

    // While a download runs only the progress shows.
    SilentHost host;
    installer.setModelHost(host.base());
    model->downloadModel();
    ASSERT_TRUE(waitUntil([&] { return installer.phase() == ModelInstaller::Phase::downloading; }, 10000));
    EXPECT_EQ(model->action(), Action::progress);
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
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not the model");
    }
    ModelIntegrityCheck check(settings);
    check.refresh();
    ASSERT_TRUE(waitUntil([&] { return !check.isChecking(); }));
    EXPECT_TRUE(check.isFailed());
    EXPECT_EQ(check.summary(), LocalizedStrings::tr(QStringLiteral("modelFileMismatch"), AppInterfaceLanguage::english));

    // A model path that exists but cannot be read as a file says so.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QDir().mkpath(path));
    check.refresh();
    ASSERT_TRUE(waitUntil([&] { return !check.isChecking(); }));
    EXPECT_TRUE(check.isFailed());
    ASSERT_TRUE(check.summary());
    EXPECT_TRUE(check.summary()->startsWith("The model file could not be read: ")) << check.summary()->toStdString();
}
