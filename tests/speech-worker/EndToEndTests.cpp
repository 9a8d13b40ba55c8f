/*
 * Runs the speech worker as a separate program on synthesized speech and compares its whole
 * standard output byte for byte. The suite builds one SpokenAudio before its first test and shares
 * it through a file-level pointer until the last test ends. SetUp() checks that the audio was
 * made, so test bodies can use its paths freely. One test pairs a scripted model with a scripted
 * VAD, the other pairs one with the real VAD.
 */
#include "WorkerTestSupport.h"

#include "TestConfig.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Spoken audio made on the spot; the same bytes every run (no dithering).
class SpokenAudio {
public:
    // A constructor cannot use gtest's fatal assertions, so failures are stored for SetUp() to
    // report. If a tool is missing, the paths stay empty.
    SpokenAudio()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty()
            || QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) {
            m_problem = "espeak-ng and sox are needed to make spoken test audio";
            return;
        }
        speech = m_dir.filePath(QStringLiteral("speech.wav"));
        silence = m_dir.filePath(QStringLiteral("silence.wav"));
        const QString spoken = m_dir.filePath(QStringLiteral("spoken.wav"));
        // The steps run in order and stop at the first failure, because sox reads the file
        // espeak-ng wrote. sox then converts it to 16 kHz mono 16-bit signed samples.
        const bool made =
            run(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), QStringLiteral("en-us"), QStringLiteral("-s"),
                                              QStringLiteral("150"), QStringLiteral("-w"), spoken,
                                              QStringLiteral("Hello world, this is a dictation test.")})
            && run(QStringLiteral("sox"), {QStringLiteral("-D"), spoken, QStringLiteral("-r"), QStringLiteral("16000"),
                                           QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                           QStringLiteral("16"), QStringLiteral("-e"), QStringLiteral("signed-integer"),
                                           speech})
            && Wav::write(silence, Wav::silence(16000));
        if (!made)
            m_problem = "could not make spoken test audio with espeak-ng and sox";
    }

    const char *problem() const { return m_problem; }
    QString speech, silence;

private:
    static bool run(const QString &program, const QStringList &arguments)
    {
        // The exit code counts only if the program ended within the 60 seconds.
        const ProgramResult result = runProgram(program, arguments, {}, 60000);
        return result.finished && result.exitCode == 0;
    }

    // Deletes the WAV files on destruction, so they last as long as this object.
    QTemporaryDir m_dir;
    // Null means both files are ready.
    const char *m_problem = nullptr;
};

std::unique_ptr<SpokenAudio> audio;

} // namespace

class SpeechWorkerEndToEndTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { audio = std::make_unique<SpokenAudio>(); }
    static void TearDownTestSuite() { audio.reset(); }

    void SetUp() override
    {
        // Either a failure or a skip here keeps the test body from running.
        if (audio->problem()) {
            // Scripts/install-deps installs both: under CI a missing one fails.
            if (qEnvironmentVariable("CI") == QLatin1String("true"))
                FAIL() << audio->problem();
            GTEST_SKIP() << audio->problem();
        }
    }
};

TEST_F(SpeechWorkerEndToEndTest, SpokenAudioGivesTheScriptedTextAndLanguage)
{
    const ProgramResult result = runWorker(
        TestModels::scriptedGerman(), TestModels::vadSpeech(),
        requestLine("named", audio->speech, "\"language\":\"en\",\"threads\":4")
            + requestLine("detected", audio->speech, "\"language\":\"auto\",\"translate\":true"));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // The literal is split before "e dich" because a hex escape takes in all hex digits that
    // follow, and "e" is one. The named request reports the language it asked for, the detected
    // one reports "de".
    EXPECT_EQ(result.standardOutput,
              readyLine + "\n"
                  "{\"id\":\"named\",\"language\":\"en\",\"segments\":[],\"text\":\" gr\xc3\xbc\xc3\x9f" "e dich\"}\n"
                  "{\"id\":\"detected\",\"language\":\"de\",\"segments\":[],\"text\":\" gr\xc3\xbc\xc3\x9f" "e dich\"}\n");
}

TEST_F(SpeechWorkerEndToEndTest, RealVadHearsSpeechButNotSilence)
{
    // An empty path means the model was not found; that skips the test even under CI.
    const QString vad = TestModels::realVad();
    if (vad.isEmpty())
        GTEST_SKIP() << "the real VAD model ggml-silero-v6.2.0.bin is not in " QUILVO_TEST_SHARED_MODELS_DIR;
    const ProgramResult result = runWorker(TestModels::scriptedEnglish(), vad,
                                           requestLine("quiet", audio->silence) + requestLine("spoken", audio->speech));
    ASSERT_TRUE(result.finished);
    EXPECT_EQ(result.exitCode, 0);
    // Silence yields a reply with just an id and an empty text, without language or segments.
    EXPECT_EQ(result.standardOutput,
              readyLine + "\n"
                  "{\"id\":\"quiet\",\"text\":\"\"}\n"
                  "{\"id\":\"spoken\",\"language\":\"en\",\"segments\":[],\"text\":\" hello world\"}\n");
}
