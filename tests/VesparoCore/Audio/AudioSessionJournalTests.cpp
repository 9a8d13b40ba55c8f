#include "Audio/AudioFileError.h"
#include "Audio/AudioSessionJournal.h"
#include "Audio/RecordingNames.h"
#include "Audio/WAVAudioChunker.h"
#include "ChildProcess.h"
#include "IsolatedFolders.h"
#include "UmaskScope.h"
#include "WAVTestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace WAVTestFiles;

namespace {

const QString sessionUuid = QStringLiteral("6f9619ff-8b86-d011-b42d-00c04fc964ff");

class AudioSessionJournalTest : public IsolatedTest {
protected:
    QString session() const { return folders.path("Pending/session-" + sessionUuid.toUpper()); }
    QString journalFile() const { return session() + "/journal.json"; }
    QJsonObject stored() const { return QJsonDocument::fromJson(readFile(journalFile())).object(); }
    // A segment file of `seconds` of silence, as the recorder leaves it.
    QString segmentFile(qint64 index, double seconds = 1.0)
    {
        const QString path = session() + "/" + RecordingNames::segmentFileName(index);
        writeFile(path, wav(silence(qint64(seconds * 16000))));
        return path;
    }
    std::unique_ptr<AudioSessionJournal> open(const QString &language = "en")
    {
        return std::make_unique<AudioSessionJournal>(session(), language, false, QString());
    }
};

// Restores the process's umask when the test ends.
} // namespace

TEST(SessionManifest, WritesEveryKeySortedWithDatesSince2001)
{
    SessionManifest manifest;
    manifest.sessionId = QUuid::fromString(sessionUuid);
    manifest.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 500), Qt::UTC);
    manifest.language = "de";
    manifest.segments = {{0, "segment-0000.wav", SegmentStatus::transcribed, "Hallo \"du\"", 18.25},
                         {1, "segment-0001.wav", SegmentStatus::transcribing, "", 2}};
    manifest.translateToEnglish = true;
    manifest.translatorTarget = "en";

    const QByteArray expected =
        "{\n"
        "    \"createdAt\": 789015845.5,\n"
        "    \"language\": \"de\",\n"
        "    \"retranslatePending\": false,\n"
        "    \"segments\": [\n"
        "        {\n"
        "            \"duration\": 18.25,\n"
        "            \"filename\": \"segment-0000.wav\",\n"
        "            \"id\": 0,\n"
        "            \"status\": \"transcribed\",\n"
        "            \"text\": \"Hallo \\\"du\\\"\"\n"
        "        },\n"
        "        {\n"
        "            \"duration\": 2,\n"
        "            \"filename\": \"segment-0001.wav\",\n"
        "            \"id\": 1,\n"
        "            \"status\": \"transcribing\",\n"
        "            \"text\": \"\"\n"
        "        }\n"
        "    ],\n"
        "    \"sessionId\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\n"
        "    \"translateToEnglish\": true,\n"
        "    \"translatorTarget\": \"en\"\n"
        "}\n";
    EXPECT_EQ(manifest.toJSON(), expected);

    const auto read = SessionManifest::fromJSON(expected);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->createdAt, manifest.createdAt);
    EXPECT_EQ(read->segments, manifest.segments);
    EXPECT_EQ(read->toJSON(), expected) << "a stored journal writes back unchanged";
}

TEST(SessionManifest, ReadsDefaultsAndIgnoresUnknownKeys)
{
    const auto read = SessionManifest::fromJSON(
        R"({"future": [1, 2], "createdAt": 0, "sessionId": "6f9619ff-8b86-d011-b42d-00c04fc964ff",
            "language": null, "segments": null})");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sessionId, QUuid::fromString(sessionUuid));
    EXPECT_EQ(read->createdAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_EQ(read->language, "auto");
    EXPECT_TRUE(read->segments.isEmpty());
    EXPECT_FALSE(read->translateToEnglish);
    EXPECT_EQ(read->translatorTarget, "");
    EXPECT_FALSE(read->retranslatePending);

    const auto farFuture = SessionManifest::fromJSON(
        R"({"createdAt": 1e300, "sessionId": "6F9619FF-8B86-D011-B42D-00C04FC964FF"})");
    ASSERT_TRUE(farFuture);
    EXPECT_GT(farFuture->createdAt, QDateTime::currentDateTimeUtc());
}

TEST(SessionManifest, RefusesJournalsThatAreNotWhollyValid)
{
    const QByteArray head = R"("createdAt": 1.5, "sessionId": "6F9619FF-8B86-D011-B42D-00C04FC964FF")";
    const auto withSegment = [&](const QByteArray &segment) {
        return "{" + head + R"(, "segments": [)" + segment + "]}";
    };
    const QByteArray good = R"({"id": 0, "filename": "segment-0000.wav", "status": "recorded", "text": "", "duration": 1})";
    ASSERT_TRUE(SessionManifest::fromJSON(withSegment(good)));

    const QByteArray cases[] = {
        "not json",
        "[]",
        R"({"createdAt": 1})",
        R"({"sessionId": "6F9619FF-8B86-D011-B42D-00C04FC964FF"})",
        R"({"createdAt": "1", "sessionId": "6F9619FF-8B86-D011-B42D-00C04FC964FF"})",
        R"({"createdAt": 1, "sessionId": "{6F9619FF-8B86-D011-B42D-00C04FC964FF}"})",
        R"({"createdAt": 1, "sessionId": "6F9619FF8B86D011B42D00C04FC964FF"})",
        "{" + head + R"(, "language": 5})",
        "{" + head + R"(, "translateToEnglish": "yes"})",
        "{" + head + R"(, "segments": {}})",
        withSegment(R"({"id": 0, "filename": "segment-0000.wav", "status": "recorded", "duration": 1})"),
        withSegment(R"({"id": 0, "filename": "segment-0000.wav", "status": "done", "text": "", "duration": 1})"),
        withSegment(R"({"id": 0.5, "filename": "segment-0000.wav", "status": "recorded", "text": "", "duration": 1})"),
        withSegment(R"({"id": 0, "filename": "segment-0000.wav", "status": "recorded", "text": null, "duration": 1})"),
        withSegment(R"({"id": 0, "filename": "../../secret.wav", "status": "recorded", "text": "", "duration": 1})"),
        withSegment(R"({"id": 0, "filename": "/etc/passwd", "status": "recorded", "text": "", "duration": 1})"),
        withSegment(R"({"id": 0, "filename": "..", "status": "recorded", "text": "", "duration": 1})"),
        withSegment(good + ", 7"),
    };
    for (const QByteArray &json : cases)
        EXPECT_FALSE(SessionManifest::fromJSON(json)) << json.toStdString();
}

TEST_F(AudioSessionJournalTest, OpeningAnEmptySessionFolderWritesAPrivateJournal)
{
    UmaskScope anyMask(0);
    const QString lowerCaseFolder = folders.path("Pending/session-" + sessionUuid);
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
    AudioSessionJournal journal(lowerCaseFolder, "de", true, "en");

    EXPECT_EQ(journal.manifest().sessionId, QUuid::fromString(sessionUuid));
    const QJsonObject json = QJsonDocument::fromJson(readFile(lowerCaseFolder + "/journal.json")).object();
    EXPECT_EQ(json.keys(), (QStringList{"createdAt", "language", "retranslatePending", "segments", "sessionId",
                                        "translateToEnglish", "translatorTarget"}));
    EXPECT_EQ(json["sessionId"].toString(), sessionUuid.toUpper());
    EXPECT_EQ(json["segments"].toArray().size(), 0);
    EXPECT_EQ(json["retranslatePending"].toBool(true), false);
    EXPECT_EQ(json["language"].toString(), "de");
    EXPECT_EQ(json["translateToEnglish"].toBool(), true);
    EXPECT_EQ(json["translatorTarget"].toString(), "en");
    const double createdAt = json["createdAt"].toDouble();
    EXPECT_GE(createdAt, SessionManifest::secondsSinceReferenceDate(before));
    EXPECT_LE(createdAt, SessionManifest::secondsSinceReferenceDate(before) + 60);

    EXPECT_EQ(mode(folders.path("Pending")), 0700u);
    EXPECT_EQ(mode(lowerCaseFolder), 0700u);
    EXPECT_EQ(mode(lowerCaseFolder + "/journal.json"), 0600u);
    EXPECT_EQ(QDir(lowerCaseFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"journal.json"});
}

TEST_F(AudioSessionJournalTest, AnExistingFolderIsMadePrivate)
{
    ASSERT_TRUE(QDir().mkpath(session()));
    ASSERT_EQ(::chmod(QFile::encodeName(session()).constData(), 0755), 0);
    open();
    EXPECT_EQ(mode(session()), 0700u);
}

TEST_F(AudioSessionJournalTest, AFolderNameWithoutUuidGetsARandomSessionId)
{
    AudioSessionJournal first(folders.path("session-not-a-uuid"), "auto", false, "");
    AudioSessionJournal second(folders.path("take"), "auto", false, "");
    EXPECT_FALSE(first.manifest().sessionId.isNull());
    EXPECT_NE(first.manifest().sessionId, second.manifest().sessionId);
}

TEST_F(AudioSessionJournalTest, ReopeningKeepsTheStoredJournalAndDoesNotRewriteIt)
{
    {
        AudioSessionJournal journal(session(), "de", false, "");
        journal.addSegment(0, segmentFile(0), 1.0);
        journal.updateSegmentStatus(0, SegmentStatus::transcribed, "Hallo");
        journal.markTranslator("fr");
    }
    const QByteArray before = readFile(journalFile());
    // A rewrite would replace the file and give it mode 0600 again.
    ASSERT_EQ(::chmod(QFile::encodeName(journalFile()).constData(), 0400), 0);

    AudioSessionJournal reopened(session(), "en", true, "en");
    EXPECT_EQ(reopened.manifest().language, "auto");
    EXPECT_FALSE(reopened.manifest().translateToEnglish);
    EXPECT_EQ(reopened.manifest().translatorTarget, "fr");
    EXPECT_TRUE(reopened.manifest().retranslatePending);
    EXPECT_EQ(reopened.manifest().segments,
              (QList<AudioSegmentRecord>{{0, "segment-0000.wav", SegmentStatus::transcribed, "Hallo", 1.0}}));
    EXPECT_EQ(readFile(journalFile()), before);
    EXPECT_EQ(mode(journalFile()), 0400u);
}

// A segment is journalled when it closes: a take killed while recording
// leaves the file of its open segment unlisted (the whole take, when that was
// the first). Reopening lists it, so a retry hears that audio.
TEST_F(AudioSessionJournalTest, ReopeningAddsTheSegmentAKilledTakeLeftUnlisted)
{
    const struct {
        const char *name;
        int closedSegments;
    } cases[] = {{"killed during the first segment", 0}, {"killed during the third segment", 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folders.path("Pending")).removeRecursively();
        QList<AudioSegmentRecord> expected;
        {
            auto journal = open();
            for (int i = 0; i < c.closedSegments; ++i) {
                journal->addSegment(i, segmentFile(i), 1.0);
                journal->updateSegmentStatus(i, SegmentStatus::transcribed, QStringLiteral("word%1").arg(i));
                expected.append({i, RecordingNames::segmentFileName(i), SegmentStatus::transcribed,
                                 QStringLiteral("word%1").arg(i), 1.0});
            }
            segmentFile(c.closedSegments, 0.5);
            expected.append({c.closedSegments, RecordingNames::segmentFileName(c.closedSegments),
                             SegmentStatus::recorded, QString(), 0.5});
        }

        auto reopened = open("de");
        EXPECT_TRUE(reopened->setAsideJournal().isEmpty());
        EXPECT_EQ(reopened->manifest().segments, expected);
        EXPECT_EQ(reopened->manifest().language, "en");
        EXPECT_EQ(stored()["segments"].toArray().size(), c.closedSegments + 1) << "the added segment is written";
        EXPECT_TRUE(reopened->hasPendingWork());
        EXPECT_EQ(reopened->recordedAudioURLs().size(), c.closedSegments + 1);
    }
}

TEST_F(AudioSessionJournalTest, AnUnreadableJournalIsSetAsideAndItsSegmentsRebuilt)
{
    const QByteArray broken[] = {
        "{\"createdAt\": 1, \"sessionId\": \"6F9619FF-8B86-D011-B42D-00C04FC964FF\", \"segments\": [{\"id\": 0}]}",
        "{ truncated",
        "",
    };
    for (const QByteArray &content : broken) {
        SCOPED_TRACE(content.toStdString());
        QDir(folders.path("Pending")).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(session()));
        segmentFile(2, 0.5);
        segmentFile(0, 1.0);
        segmentFile(12345, 0.25);
        writeFile(session() + "/segment-1.wav", wav(silence(10)));     // not a name the recorder gives
        writeFile(session() + "/notes.wav", wav(silence(10)));
        writeFile(journalFile(), content);

        auto journal = open("fr");

        ASSERT_FALSE(journal->setAsideJournal().isEmpty());
        EXPECT_TRUE(QFileInfo(journal->setAsideJournal()).fileName().startsWith("journal.json.corrupt-"));
        EXPECT_EQ(readFile(journal->setAsideJournal()), content) << "the old journal is kept as it was";
        EXPECT_EQ(journal->manifest().language, "fr");
        EXPECT_EQ(journal->manifest().sessionId, QUuid::fromString(sessionUuid));
        EXPECT_EQ(journal->manifest().segments,
                  (QList<AudioSegmentRecord>{{0, "segment-0000.wav", SegmentStatus::recorded, "", 1.0},
                                             {2, "segment-0002.wav", SegmentStatus::recorded, "", 0.5},
                                             {12345, "segment-12345.wav", SegmentStatus::recorded, "", 0.25}}));
        EXPECT_EQ(stored()["segments"].toArray().size(), 3) << "the rebuilt list is written";
        EXPECT_TRUE(journal->hasPendingWork());
    }
}

// A journal that only fails to open may be perfectly good: opening it fails
// and leaves it as it was, so a later open still has every text.
TEST_F(AudioSessionJournalTest, AJournalThatCannotBeReadFailsTheOpenAndStaysAsItWas)
{
    const struct {
        const char *name;
        bool handlesExhausted;
    } cases[] = {{"no file handles left", true}, {"mode 0000", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(folders.path("Pending")).removeRecursively();
        {
            auto journal = open();
            for (int i = 0; i < 3; ++i) {
                journal->addSegment(i, segmentFile(i), 1.0);
                journal->updateSegmentStatus(i, SegmentStatus::transcribed, QStringLiteral("word%1").arg(i));
            }
        }
        const QByteArray saved = readFile(journalFile());
        if (!c.handlesExhausted) {
            ASSERT_EQ(::chmod(QFile::encodeName(journalFile()).constData(), 0), 0);
        }

        // The open fails with a file-system error that names the journal.
        const ChildOutcome run =
            runChildStep({"journal-unreadable", session(), c.handlesExhausted ? "handles" : "access"});
        EXPECT_TRUE(run.exited);
        EXPECT_EQ(run.exitCode, 0);

        ASSERT_EQ(::chmod(QFile::encodeName(journalFile()).constData(), 0600), 0);
        EXPECT_EQ(readFile(journalFile()), saved);
        EXPECT_EQ(QDir(session()).entryList({"journal.json*"}, QDir::Files), QStringList{"journal.json"});
        auto reopened = open();
        EXPECT_TRUE(reopened->setAsideJournal().isEmpty());
        EXPECT_EQ(reopened->assembledTranscript(), "word0 word1 word2");
    }
}

// Setting a journal aside and saving its rebuilt replacement are two steps;
// a process killed between them leaves segment files without a journal, and
// the next open lists them again.
TEST_F(AudioSessionJournalTest, AKillBetweenSettingAsideAndSavingLosesNoSegment)
{
    ASSERT_TRUE(QDir().mkpath(session()));
    segmentFile(0, 1.0);
    segmentFile(1, 0.5);
    segmentFile(3, 0.25);
    writeFile(journalFile(), "{ truncated");

    // Any byte written kills the process: the rename has happened, the save
    // has not.
    const ChildOutcome run = runChildStep({"journal-no-file-size", session()});
    ASSERT_EQ(run.signal, SIGXFSZ) << "exit code " << run.exitCode;
    EXPECT_FALSE(QFileInfo::exists(journalFile()));
    const QStringList aside = QDir(session()).entryList({"journal.json.corrupt-*"}, QDir::Files);
    ASSERT_EQ(aside.size(), 1);
    EXPECT_EQ(readFile(session() + "/" + aside.first()), "{ truncated");

    auto reopened = open("fr");
    EXPECT_EQ(reopened->manifest().segments,
              (QList<AudioSegmentRecord>{{0, "segment-0000.wav", SegmentStatus::recorded, "", 1.0},
                                         {1, "segment-0001.wav", SegmentStatus::recorded, "", 0.5},
                                         {3, "segment-0003.wav", SegmentStatus::recorded, "", 0.25}}));
    EXPECT_EQ(stored()["segments"].toArray().size(), 3);
    EXPECT_TRUE(reopened->hasPendingWork());
}

TEST_F(AudioSessionJournalTest, AddingSegmentsKeepsThemInIndexOrder)
{
    auto journal = open();
    journal->addSegment(2, segmentFile(2), 2.0);
    journal->addSegment(0, segmentFile(0), 0.5);
    journal->addSegment(1, "/somewhere/else/segment-0001.wav", 1.0);
    journal->updateSegmentStatus(1, SegmentStatus::transcribed, "one");

    journal->addSegment(1, segmentFile(1), 1.5);

    const QList<AudioSegmentRecord> expected{{0, "segment-0000.wav", SegmentStatus::recorded, "", 0.5},
                                             {1, "segment-0001.wav", SegmentStatus::recorded, "", 1.5},
                                             {2, "segment-0002.wav", SegmentStatus::recorded, "", 2.0}};
    EXPECT_EQ(journal->manifest().segments, expected);
    EXPECT_EQ(open()->manifest().segments, expected) << "as stored";
    EXPECT_EQ(journal->createSegmentURL(7), session() + "/segment-0007.wav");
    EXPECT_EQ(journal->createSegmentURL(12345), session() + "/segment-12345.wav");

    try {
        journal->addSegment(3, session() + "/..", 1.0);
        ADD_FAILURE() << "a path without a file name was recorded";
    } catch (const AudioFileError &error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::invalidData);
    }
}

TEST_F(AudioSessionJournalTest, UpdatesStatusAndTextAndAssemblesTheTranscript)
{
    auto journal = open();
    for (int i = 0; i < 5; ++i)
        journal->addSegment(i, segmentFile(i), 1.0);
    journal->updateSegmentStatus(0, SegmentStatus::transcribed, "one");
    journal->updateSegmentStatus(1, SegmentStatus::transcribed, "");
    journal->updateSegmentStatus(2, SegmentStatus::transcribed, "two");
    journal->updateSegmentStatus(3, SegmentStatus::transcribed, "lost");
    journal->updateSegmentStatus(3, SegmentStatus::failed);
    journal->updateSegmentStatus(4, SegmentStatus::transcribing, "partial");

    EXPECT_EQ(journal->manifest().segments[3].text, "lost") << "no text keeps the old one";
    EXPECT_EQ(journal->assembledTranscript(), "one two");
    EXPECT_EQ(open()->assembledTranscript(), "one two");
    journal->updateSegmentStatus(3, SegmentStatus::failed, "");
    EXPECT_EQ(journal->manifest().segments[3].text, "") << "an empty text clears it";

    // An unknown index writes nothing (the journal is not recreated).
    ASSERT_TRUE(QFile::remove(journalFile()));
    journal->updateSegmentStatus(99, SegmentStatus::transcribed, "x");
    EXPECT_FALSE(QFile::exists(journalFile()));
}

TEST_F(AudioSessionJournalTest, TranslationMarksAndResetsEverySegment)
{
    auto journal = open("de");
    journal->addSegment(0, segmentFile(0), 1.0);
    journal->updateSegmentStatus(0, SegmentStatus::transcribed, "Hallo");

    ASSERT_TRUE(QFile::remove(journalFile()));
    journal->prepareRetranslation();
    EXPECT_FALSE(QFile::exists(journalFile())) << "nothing to reset, nothing written";
    EXPECT_EQ(journal->manifest().segments[0].text, "Hallo");

    journal->markTranslator("en");
    journal->prepareRetranslation();
    EXPECT_EQ(journal->manifest().segments,
              (QList<AudioSegmentRecord>{{0, "segment-0000.wav", SegmentStatus::recorded, "", 1.0}}));
    const QJsonObject json = stored();
    EXPECT_EQ(json["translateToEnglish"].toBool(), true);
    EXPECT_EQ(json["translatorTarget"].toString(), "en");
    EXPECT_EQ(json["language"].toString(), "auto");
    EXPECT_EQ(json["retranslatePending"].toBool(true), false);

    for (const char *target : {"fr", "EN"}) {
        journal->markTranslator(target);
        EXPECT_FALSE(stored()["translateToEnglish"].toBool(true)) << target;
        EXPECT_TRUE(stored()["retranslatePending"].toBool()) << target;
    }
}

TEST_F(AudioSessionJournalTest, ListsSegmentFilesAndPendingWork)
{
    auto journal = open();
    EXPECT_FALSE(journal->hasPendingWork());
    EXPECT_TRUE(journal->pendingSegments().isEmpty());

    for (int i = 0; i < 3; ++i)
        journal->addSegment(i, segmentFile(i), 1.0);
    journal->updateSegmentStatus(0, SegmentStatus::transcribed, "a");
    ASSERT_TRUE(QFile::remove(session() + "/segment-0002.wav"));

    EXPECT_TRUE(journal->hasPendingWork());
    EXPECT_EQ(journal->recordedAudioURLs(), (QStringList{session() + "/segment-0000.wav", session() + "/segment-0001.wav",
                                                          session() + "/segment-0002.wav"}));
    EXPECT_EQ(journal->pendingSegments(), QStringList{session() + "/segment-0001.wav"});

    journal->updateSegmentStatus(1, SegmentStatus::transcribed, "b");
    journal->updateSegmentStatus(2, SegmentStatus::transcribed, "c");
    EXPECT_FALSE(journal->hasPendingWork());
}

TEST_F(AudioSessionJournalTest, AFailedSaveKeepsTheChangeForTheNextSave)
{
    auto journal = open();
    journal->addSegment(0, segmentFile(0), 1.0);
    try {
        journal->addSegment(1, segmentFile(1), std::nan(""));
        ADD_FAILURE() << "a non-finite duration was stored";
    } catch (const AudioFileError &error) {
        EXPECT_EQ(error.kind(), AudioFileError::Kind::invalidData);
    }
    EXPECT_EQ(stored()["segments"].toArray().size(), 1) << "the file keeps the last good journal";
    EXPECT_EQ(journal->manifest().segments.size(), 2);

    journal->addSegment(1, segmentFile(1), 1.0);
    // With the folder moved away the journal cannot be written.
    const QString away = folders.path("away");
    ASSERT_TRUE(QDir().rename(session(), away));
    EXPECT_THROW(journal->updateSegmentStatus(0, SegmentStatus::transcribed, "kept"), AudioFileError);
    ASSERT_TRUE(QDir().rename(away, session()));
    EXPECT_EQ(stored()["segments"].toArray()[0].toObject()["status"].toString(), "recorded");
    journal->save();
    EXPECT_EQ(stored()["segments"].toArray()[0].toObject()["text"].toString(), "kept");
}

TEST_F(AudioSessionJournalTest, DiscardRemovesTheFolderButNotWhatLinksPointTo)
{
    const QString outside = folders.path("outside");
    ASSERT_TRUE(QDir().mkpath(outside));
    writeFile(outside + "/keep.wav", "keep");
    auto journal = open();
    journal->addSegment(0, segmentFile(0), 1.0);
    ASSERT_EQ(::symlink(QFile::encodeName(outside).constData(), QFile::encodeName(session() + "/linked").constData()), 0);

    journal->discard();

    EXPECT_FALSE(QFileInfo::exists(session()));
    EXPECT_EQ(readFile(outside + "/keep.wav"), "keep");
    EXPECT_THROW(journal->save(), AudioFileError);
    EXPECT_THROW(journal->discard(), AudioFileError);
}

// A take whose program is killed while it writes keeps every segment that
// was journalled before, and the journal stays readable whatever instant the
// kill hits.
TEST_F(AudioSessionJournalTest, SurvivesAKilledWriter)
{
    constexpr int segmentsBeforeKill = 4;
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        QDir(folders.path("Pending")).removeRecursively();
        // Killed or not, the writer ends with this object.
        QProcess writer;
        writer.start(testChildProgram(), {"journal-writer", session(), QString::number(segmentsBeforeKill)});
        ASSERT_TRUE(writer.waitForReadyRead(20000)) << "the writer never got ready";
        ASSERT_EQ(writer.readLine().trimmed(), "ready") << "the writer failed";
        ::usleep(useconds_t(run * 1500));
        writer.kill();
        ASSERT_TRUE(writer.waitForFinished(10000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit);

        auto reopened = open("de");
        EXPECT_TRUE(reopened->setAsideJournal().isEmpty()) << "the journal was readable";
        ASSERT_EQ(reopened->manifest().segments.size(), segmentsBeforeKill);
        EXPECT_EQ(reopened->assembledTranscript(), "word0 word1 word2 word3");
        EXPECT_FALSE(reopened->hasPendingWork());
        EXPECT_EQ(reopened->manifest().language, "en");
        // A temporary the kill left behind goes with the next save.
        reopened->save();
        EXPECT_EQ(QDir(session()).entryList({".*"}, QDir::Files | QDir::Hidden), QStringList());
    }
}
