/*
 * Tests how the results of checksum runs over model files become one summary text and a failed
 * flag. The static summarize() is checked from a table. The running check is driven by promises
 * the fixture hands out, so a test decides when and in what order runs end. The last test lets the
 * check read a real file instead.
 */
#include "../MainWindow/WindowTestSupport.h"

#include "Home/ModelIntegrityCheck.h"

#include "Localization/LocalizedStrings.h"
#include "Recognition/ModelManager.h"

#include <QPromise>

#include <gtest/gtest.h>

using Status = ModelIntegrityResult::Status;

namespace {

// The detail is fixed, as no expected text contains it. Setting `readFailure` turns the summary of
// an unverified result from "no published checksum" into "could not be read".
ModelIntegrityResult result(const QString &file, Status status, std::optional<QString> readFailure = std::nullopt)
{
    return {file, status, QStringLiteral("detail"), readFailure};
}

const QString model = QStringLiteral("ggml-small-q5_1.bin");

} // namespace

TEST(ModelIntegritySummaryTest, TheActiveModelsStatusGivesTheSummary)
{
    const QString vad = ModelManager::vadModelFileName;
    struct Case {
        const char *name;
        QList<ModelIntegrityResult> results;
        std::optional<QString> text;
        bool failed;
    };
    // The speech model's result decides wherever it stands in the list: a mismatch of the voice
    // model is ignored before or after it and counts only when it is alone. A missing speech model
    // gives no text and no failure, even beside a verified voice model.
    const Case cases[] = {
        {"verified", {result(model, Status::verified), result(vad, Status::mismatch)},
         QStringLiteral("Model file matches the published checksum."), false},
        {"no digest", {result(model, Status::unverified)},
         QStringLiteral("This model file is present, but Quilvo has no published checksum for it."), true},
        {"mismatch", {result(model, Status::mismatch)},
         QStringLiteral("This model file does not match the published checksum. Reinstall the speech model."), true},
        {"missing", {result(model, Status::missing), result(vad, Status::verified)}, std::nullopt, false},
        {"nothing checked", {}, std::nullopt, false},
        {"only the voice model", {result(vad, Status::mismatch)},
         QStringLiteral("This model file does not match the published checksum. Reinstall the speech model."), true},
        {"the voice model first", {result(vad, Status::mismatch), result(model, Status::verified)},
         QStringLiteral("Model file matches the published checksum."), false},
        {"unreadable", {result(model, Status::unverified, QStringLiteral("Permission denied"))},
         QStringLiteral("The model file could not be read: Permission denied."), true},
    };
    for (const Case &c : cases) {
        const auto summary = ModelIntegrityCheck::summarize(c.results, AppInterfaceLanguage::english);
        EXPECT_EQ(summary.text, c.text) << c.name;
        EXPECT_EQ(summary.failed, c.failed) << c.name;
    }
    // Compared with the string table and not with a literal, so the test covers the choice of
    // language and leaves the wording free.
    const auto french = ModelIntegrityCheck::summarize({result(model, Status::verified)}, AppInterfaceLanguage::french);
    EXPECT_EQ(french.text, LocalizedStrings::tr(QStringLiteral("modelFileVerified"), AppInterfaceLanguage::french));
}

class ModelIntegrityCheckTest : public ::testing::Test, public CoordinatorRig {
protected:
    // One open promise for each refresh(), in call order, so runs[1] belongs to the second.
    // Holding them here keeps the futures pending; a QPromise destroyed unfinished would cancel
    // its future.
    QList<std::shared_ptr<QPromise<QList<ModelIntegrityResult>>>> runs;
    std::unique_ptr<ModelIntegrityCheck> check;

    void SetUp() override
    {
        settings().setInterfaceLanguage(AppInterfaceLanguage::english);
        check = std::make_unique<ModelIntegrityCheck>(settings(), [this] {
            auto promise = std::make_shared<QPromise<QList<ModelIntegrityResult>>>();
            promise->start();
            runs << promise;
            return promise->future();
        });
    }
    void answer(int run, const QList<ModelIntegrityResult> &results)
    {
        runs[run]->addResult(results);
        runs[run]->finish();
        // Lets the finished future reach the check before the test reads its state.
        settle();
    }
};

TEST_F(ModelIntegrityCheckTest, ARunClearsTheFlagKeepsTheSummaryUntilItEnds)
{
    check->refresh();
    answer(0, {result(model, Status::mismatch)});
    EXPECT_TRUE(check->isFailed());
    EXPECT_FALSE(check->isChecking());

    // Starting a run drops the failed flag but not the text, which goes only when the answer
    // "missing" provides none.
    check->refresh();
    EXPECT_TRUE(check->isChecking());
    EXPECT_FALSE(check->isFailed());
    EXPECT_TRUE(check->summary().has_value()) << "the old summary stays while hashing";
    answer(1, {result(model, Status::missing)});
    EXPECT_FALSE(check->summary().has_value());
    EXPECT_FALSE(check->isChecking());
}

TEST_F(ModelIntegrityCheckTest, OverlappingRunsKeepOnlyTheNewestResult)
{
    // Runs 0 and 1 overlap. Run 1 is the newest, so its answer ends the checking and the late
    // mismatch of run 0 changes nothing.
    check->refresh();
    check->refresh();
    answer(1, {result(model, Status::verified)});
    EXPECT_FALSE(check->isChecking());
    answer(0, {result(model, Status::mismatch)});
    EXPECT_FALSE(check->isFailed()) << "an older run's answer arrived late";
    EXPECT_EQ(check->summary(), QStringLiteral("Model file matches the published checksum."));

    // The other order, with runs 2 and 3: the older answer comes first and must neither end the
    // checking nor set the flag.
    check->refresh();
    check->refresh();
    answer(2, {result(model, Status::mismatch)});
    EXPECT_TRUE(check->isChecking()) << "the newest run is still hashing";
    answer(3, {result(model, Status::verified)});
    EXPECT_FALSE(check->isChecking());
    EXPECT_FALSE(check->isFailed());
}

TEST_F(ModelIntegrityCheckTest, TheRealCheckWarnsOfAModelWithoutAPublishedDigest)
{
    ModelIntegrityCheck real(settings());
    QDir().mkpath(AppPaths::modelsDirectory());
    QFile file(AppPaths::modelsDirectory() + QLatin1Char('/') + ModelInstaller::starterModelFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("a starter model the catalog gives no digest for");
    file.close();
    real.refresh();
    // The number of rounds is bounded, so a check that does not end fails the test instead of
    // hanging it.
    for (int round = 0; round < 50 && real.isChecking(); ++round)
        settle();
    EXPECT_FALSE(real.isChecking());
    EXPECT_TRUE(real.isFailed());
    EXPECT_EQ(real.summary(),
              QStringLiteral("This model file is present, but Quilvo has no published checksum for it."));
}
