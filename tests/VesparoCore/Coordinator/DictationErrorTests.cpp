#include "Common/DictationError.h"

#include <QList>

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(DictationErrorMessages, EachCaseHasItsUserMessage)
{
    const QList<std::pair<DictationError, QString>> table{
        {DictationError::missingModel(QString()), "The selected speech model is missing at ."},
        {DictationError::missingModel("/m/ggml-base.bin"), "The selected speech model is missing at /m/ggml-base.bin."},
        {DictationError::transcriptionFailed(QString()), "Transcription failed: "},
        {DictationError::notRecording(), "Recording has not started."},
        // Nothing to allow on Linux: no input device is what fails.
        {DictationError::microphoneDenied(),
         "No microphone was found. Connect one, or choose it as the default input in your desktop's sound settings "
         "(the sound server's default source), then try again."},
        {DictationError::recordingFailed(), "The microphone recording could not be completed."},
        {DictationError::missingWhisperExecutable(),
         "whisper.cpp executable was not found. Run Scripts/setup_whisper first."},
    };
    for (const auto &[error, message] : table) {
        EXPECT_EQ(error.message(), message);
        EXPECT_STREQ(error.what(), message.toUtf8().constData());
    }
    EXPECT_NE(DictationError::missingModel("a"), DictationError::missingModel("b"));
}

} // namespace
