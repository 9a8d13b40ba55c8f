#include "Common/DictationError.h"
#include "Recognition/ModelManager.h"

#include "IsolatedFolders.h"
#include "ModelSelectionDouble.h"
#include "RecognitionTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace RecognitionTest;
using Status = ModelIntegrityResult::Status;

namespace {

class ModelManagerTest : public IsolatedTest {
protected:
    ModelManagerTest() : manager(selection)
    {
        bundle = folders.path(QStringLiteral("bundle/Models"));
        QDir().mkpath(bundle);
        manager.setBundledModelDirectory(bundle);
    }
    QString models() const { return manager.modelDirectory(); }
    QString install(const QString &folder, const QString &name, const QByteArray &bytes = "model")
    {
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }
    QString install(SpeechModel model) { return install(models(), model.rawValue()); }

    ModelSelectionDouble selection;
    ModelManager manager;
    QString bundle;
};

QByteArray catalog(const QByteArray &models, const QByteArray &version = "1")
{
    return "{\"version\":" + version + ",\"models\":" + models + "}";
}

} // namespace

TEST_F(ModelManagerTest, NothingInstalled)
{
    EXPECT_EQ(models(), folders.dataHome() + QStringLiteral("/Vesparo/Models"));
    EXPECT_EQ(manager.activeModelURL(), models() + QStringLiteral("/ggml-small-q5_1.bin"));
    EXPECT_EQ(manager.vadModelURL(), models() + QStringLiteral("/ggml-silero-v6.2.0.bin"));
    EXPECT_FALSE(manager.isModelReady());
}

TEST_F(ModelManagerTest, TheModelsFolderWinsOverTheBundle)
{
    selection.model = SpeechModel::baseEnglish;
    install(bundle, QStringLiteral("ggml-base.en.bin"));
    EXPECT_EQ(manager.activeModelURL(), bundle + QStringLiteral("/ggml-base.en.bin"));
    EXPECT_TRUE(manager.isModelReady());
    const QString own = install(SpeechModel::baseEnglish);
    install(bundle, ModelManager::vadModelFileName);
    const QString ownVad = install(models(), ModelManager::vadModelFileName);
    EXPECT_EQ(manager.activeModelURL(), own);
    EXPECT_EQ(manager.modelURL(SpeechLanguage::english), own);
    EXPECT_EQ(manager.vadModelURL(), ownVad);
}

TEST_F(ModelManagerTest, LanguagesPickAModelThatFits)
{
    const struct {
        SpeechModel selected;
        QList<SpeechModel> installed;
        QString language;
        SpeechModel expected;
    } cases[] = {
        {SpeechModel::smallEnglish, {SpeechModel::smallEnglish, SpeechModel::baseMultilingual}, "en",
         SpeechModel::smallEnglish},
        {SpeechModel::smallEnglish, {SpeechModel::smallEnglish, SpeechModel::baseMultilingual}, "auto",
         SpeechModel::baseMultilingual},
        {SpeechModel::smallEnglish, {SpeechModel::smallEnglish, SpeechModel::baseMultilingual}, "fr",
         SpeechModel::baseMultilingual},
        {SpeechModel::smallEnglish, {SpeechModel::smallEnglish, SpeechModel::baseMultilingual}, "hinglish",
         SpeechModel::baseMultilingual},
        {SpeechModel::smallEnglish, {SpeechModel::smallEnglish}, "de", SpeechModel::smallEnglish},
        {SpeechModel::smallMultilingual, {SpeechModel::largeV3Turbo, SpeechModel::smallEnglish}, "en",
         SpeechModel::largeV3Turbo},
        {SpeechModel::smallMultilingual, {SpeechModel::largeV3Turbo, SpeechModel::smallEnglish}, "es",
         SpeechModel::largeV3Turbo},
        {SpeechModel::baseMultilingual, {SpeechModel::baseMultilingual, SpeechModel::largeV3Turbo}, "ja",
         SpeechModel::baseMultilingual},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.language.toStdString() + " with " + c.selected.rawValue().toStdString());
        QDir(models()).removeRecursively();
        selection.model = c.selected;
        for (SpeechModel model : c.installed)
            install(model);
        EXPECT_EQ(manager.modelURL(*SpeechLanguage::fromRawValue(QStringView(c.language))),
                  models() + QLatin1Char('/') + c.expected.rawValue());
    }
    EXPECT_EQ(selection.assignments, 0);
}

TEST_F(ModelManagerTest, EnsureDirectoriesMakesAPrivateFolder)
{
    manager.ensureDirectories();
    manager.ensureDirectories();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(models()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // A file where the folder should be is an error for the caller, with the
    // system's reason in the text the installer shows.
    QDir(models()).removeRecursively();
    ASSERT_TRUE(writeFile(models(), "not a folder"));
    try {
        manager.ensureDirectories();
        ADD_FAILURE() << "no error";
    } catch (const SystemError &error) {
        EXPECT_EQ(error.description(),
                  QStringLiteral("The folder \u201C%1\u201D could not be created: Not a directory.").arg(models()));
    }
}

TEST(ModelCatalog, DecodingAcceptsOnlyWholeUsableDocuments)
{
    const QByteArray good = R"({"id":"base.en","filename":"ggml-base.en.bin","sha256":"AB","role":"speech"})";
    const auto decoded = decodeModelCatalog(catalog("[" + good + "]"));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->first(), (ModelCatalogEntry{QStringLiteral("base.en"), QStringLiteral("ggml-base.en.bin"),
                                                   QStringLiteral("AB"), QStringLiteral("speech"), std::nullopt,
                                                   std::nullopt}));
    EXPECT_TRUE(decodeModelCatalog(catalog("[" + good + "]", "null")).has_value());
    EXPECT_TRUE(decodeModelCatalog(R"({"models":[)" + good + "]}").has_value());
    const auto withExtras = decodeModelCatalog(
        R"({"models":[{"id":"v","filename":"v.bin","sha256":"","role":"vad","setupScript":null,"downloadHint":"h","x":1}]})");
    ASSERT_TRUE(withExtras.has_value());
    EXPECT_FALSE(withExtras->first().setupScript.has_value());
    EXPECT_EQ(withExtras->first().downloadHint, QStringLiteral("h"));

    const QByteArray unusable[] = {
        "not json",
        "[]",
        catalog("[]"),
        catalog("[" + good + "]", "\"1\""),
        catalog("[" + good + "]", "1.5"),
        R"({"version":1})",
        catalog(R"([{"id":"a","filename":"a.bin","sha256":"","role":5}])"),
        catalog(R"([{"id":"a","filename":"a.bin","role":"speech"}])"),
        catalog(R"([{"id":"a","filename":"a.bin","sha256":"","role":"speech","downloadHint":3}])"),
    };
    for (const QByteArray &document : unusable)
        EXPECT_FALSE(decodeModelCatalog(document).has_value()) << document.constData();
}

TEST(ModelCatalog, FileNamesThatLeaveTheModelsFolderAreRefused)
{
    for (const char *name : {"../ggml-base.bin", "/etc/passwd", "sub/ggml.bin", "..\\evil.bin", "..", ".", ".hidden",
                             ""}) {
        const QByteArray document =
            catalog(R"([{"id":"a","filename":")" + QByteArray(name).replace("\\", "\\\\")
                    + R"(","sha256":"","role":"speech"}])");
        EXPECT_FALSE(decodeModelCatalog(document).has_value()) << name;
    }
    EXPECT_FALSE(decodeModelCatalog(catalog(R"([{"id":"a","filename":"a\u0000b","sha256":"","role":"speech"}])"))
                     .has_value());
    EXPECT_TRUE(ModelCatalogEntry::isPlainFileName(QStringLiteral("ggml-base.en.bin")));
    EXPECT_TRUE(ModelCatalogEntry::isPlainFileName(QStringLiteral("model..bin")));
}

TEST_F(ModelManagerTest, CatalogLocationsAreTriedInOrderAndCachedPerInstance)
{
    // Nothing usable: the built-in list.
    EXPECT_EQ(manager.expectedModels(), ModelManager::fallbackCatalog());
    const auto builtIn = ModelManager::fallbackCatalog();
    ASSERT_EQ(builtIn.size(), 4);
    EXPECT_EQ(builtIn.last().role, QStringLiteral("vad"));
    EXPECT_EQ(builtIn.last().sha256, ModelManager::vadModelSha256());
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    for (const ModelCatalogEntry &entry : builtIn)
        EXPECT_TRUE(digest.match(entry.sha256).hasMatch()) << entry.filename.toStdString();

    // The bundle's catalog comes first; an unusable one is skipped for the next.
    install(bundle, ModelManager::catalogFileName, catalog("[]"));
    install(models(), ModelManager::catalogFileName,
            catalog(R"([{"id":"own","filename":"own.bin","sha256":"","role":"speech"}])"));
    ModelManager second(selection);
    second.setBundledModelDirectory(bundle);
    ASSERT_EQ(second.expectedModels().size(), 1);
    EXPECT_EQ(second.expectedModels().first().id, QStringLiteral("own"));

    install(bundle, ModelManager::catalogFileName,
            catalog(R"([{"id":"bundled","filename":"b.bin","sha256":"","role":"speech"}])"));
    EXPECT_EQ(second.expectedModels().first().id, QStringLiteral("own")) << "the cache lasts for the instance";
    ModelManager third(selection);
    third.setBundledModelDirectory(bundle);
    EXPECT_EQ(third.expectedModels().first().id, QStringLiteral("bundled"));
}

TEST_F(ModelManagerTest, TheCurrentFolderIsNeverACatalogSource)
{
    const QString previous = QDir::currentPath();
    install(folders.path(QStringLiteral("cwd/Resources/Models")), ModelManager::catalogFileName,
            catalog(R"([{"id":"planted","filename":"p.bin","sha256":"","role":"speech"}])"));
    ASSERT_TRUE(QDir::setCurrent(folders.path(QStringLiteral("cwd"))));
    ModelManager fresh(selection);
    fresh.setBundledModelDirectory(std::nullopt);
    const auto entries = fresh.expectedModels();
    QDir::setCurrent(previous);
    EXPECT_EQ(entries, ModelManager::fallbackCatalog());
}

TEST_F(ModelManagerTest, IntegrityResults)
{
    const QByteArray content = "a model file";
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    const QString path = install(models(), QStringLiteral("m.bin"), content);
    const auto entry = [](const QString &sha) {
        return ModelCatalogEntry{QStringLiteral("m"), QStringLiteral("m.bin"), sha, QStringLiteral("speech"),
                                 std::nullopt, std::nullopt};
    };
    EXPECT_EQ(ModelManager::verify(path, entry(digest)),
              (ModelIntegrityResult{QStringLiteral("m.bin"), Status::verified, QStringLiteral("SHA256 matched")}));
    EXPECT_EQ(ModelManager::verify(path, entry(QStringLiteral("  ") + digest.toUpper() + QStringLiteral("\n"))).status,
              Status::verified);
    const QString wrong(64, QLatin1Char('0'));
    EXPECT_EQ(ModelManager::verify(path, entry(wrong.toUpper())),
              (ModelIntegrityResult{QStringLiteral("m.bin"), Status::mismatch,
                                    QStringLiteral("Expected ") + wrong + QStringLiteral(", got ") + digest}));
    EXPECT_EQ(ModelManager::verify(path, entry(QString())),
              (ModelIntegrityResult{QStringLiteral("m.bin"), Status::unverified,
                                    QStringLiteral("Present; catalog SHA256 empty \u2014 skipped strict verify")}));
    const QString absent = models() + QStringLiteral("/absent.bin");
    EXPECT_EQ(ModelManager::verify(absent, entry(digest)),
              (ModelIntegrityResult{QStringLiteral("m.bin"), Status::missing,
                                    QStringLiteral("File not found at ") + absent}));
    // An empty file is hashed as empty input.
    const QString empty = install(models(), QStringLiteral("empty.bin"), QByteArray());
    EXPECT_EQ(ModelManager::verify(empty, entry(digest)).status, Status::mismatch);
    EXPECT_EQ(ModelManager::sha256Hex(empty),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    // A file that cannot be read.
    if (::geteuid() != 0) {
        ::chmod(QFile::encodeName(path).constData(), 0);
        const auto result = ModelManager::verify(path, entry(digest));
        EXPECT_EQ(result.status, Status::unverified);
        EXPECT_TRUE(result.detail.startsWith(QStringLiteral("Could not hash file: "))) << result.detail.toStdString();
    }
    const auto directory = ModelManager::verify(models(), entry(digest));
    EXPECT_EQ(directory.status, Status::unverified);
    EXPECT_TRUE(directory.detail.startsWith(QStringLiteral("Could not hash file: ")));
}

TEST_F(ModelManagerTest, IntegrityJobsFollowTheCatalog)
{
    // Built-in catalog, the starter model without a digest, no VAD file anywhere.
    install(SpeechModel::smallMultilingual);
    auto results = manager.verifyActiveModelIntegrityInBackground().result();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].filename, QStringLiteral("ggml-small-q5_1.bin"));
    EXPECT_EQ(results[0].status, Status::unverified);
    EXPECT_EQ(results[1], (ModelIntegrityResult{ModelManager::vadModelFileName, Status::missing,
                                                QStringLiteral("File not found at ") + manager.vadModelURL()}));

    // A catalog without a VAD entry: one result. One whose VAD entry names a
    // file installed nowhere: the file at the VAD path, reported under the entry's name.
    install(models(), ModelManager::catalogFileName,
            catalog(R"([{"id":"s","filename":"ggml-small-q5_1.bin","sha256":"","role":"speech"}])"));
    ModelManager noVad(selection);
    noVad.setBundledModelDirectory(bundle);
    EXPECT_EQ(noVad.verifyActiveModelIntegrityInBackground().result().size(), 1);

    const QByteArray vadBytes = "vad bytes";
    install(models(), ModelManager::vadModelFileName, vadBytes);
    const QString vadDigest =
        QString::fromLatin1(QCryptographicHash::hash(vadBytes, QCryptographicHash::Sha256).toHex());
    install(models(), ModelManager::catalogFileName,
            catalog(R"([{"id":"v","filename":"other-vad.bin","sha256":")" + vadDigest.toLatin1()
                    + R"(","role":"vad"}])"));
    ModelManager otherVad(selection);
    otherVad.setBundledModelDirectory(bundle);
    results = otherVad.verifyActiveModelIntegrityInBackground().result();
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(results[0].filename, QStringLiteral("ggml-small-q5_1.bin"));
    EXPECT_EQ(results[1], (ModelIntegrityResult{QStringLiteral("other-vad.bin"), Status::verified,
                                                QStringLiteral("SHA256 matched")}));
}

TEST(ModelIntegrityStatus, RawValues)
{
    for (Status status : {Status::missing, Status::verified, Status::unverified, Status::mismatch})
        EXPECT_EQ(ModelIntegrityResult::statusFromRawValue(ModelIntegrityResult::rawValue(status)), status);
    EXPECT_FALSE(ModelIntegrityResult::statusFromRawValue(QStringLiteral("Verified")).has_value());
}
