/*
 * Checks that a transcription started in the background delivers its failure through the returned
 * future with type and text unchanged. The test puts the background wrapper around a real
 * transcriber, built on service doubles and a model manager without a model, then boils each
 * finished future down to one string to compare.
 */
#include "Common/DictationError.h"
#include "Recognition/BackgroundWhisperTranscriber.h"
#include "Recognition/WhisperTranscriber.h"

#include "IsolatedFolders.h"
#include "ModelSelectionDouble.h"
#include "RecognitionTestSupport.h"
#include "TranscriberDoubles.h"

#include <gtest/gtest.h>

namespace {

// The failure a finished future carries, as the coordinator will read it.
QString failureOf(QFuture<TranscriptionOutput> future)
{
    // Waiting on a future that holds an exception rethrows it here, so the result count is read
    // only when nothing was thrown.
    try {
        future.waitForFinished();
        return future.resultCount() ? QStringLiteral("result") : QStringLiteral("nothing");
    } catch (const DictationError &error) {
        return error.message();
    } catch (const CancellationError &) {
        return QStringLiteral("cancelled");
    } catch (...) {
        return QStringLiteral("other");
    }
}

TEST(BackgroundWhisperTranscriber, HandsFailuresOverAsTheTranscriberThrewThem)
{
    IsolatedFolders folders;
    ModelSelectionDouble selection{SpeechModel::smallMultilingual};
    ModelManager manager(selection);
    manager.setBundledModelDirectory(std::nullopt);
    TranscriberServiceDoubles services;
    WhisperTranscriber whisper({services, services, services}, manager);
    BackgroundWhisperTranscriber background(whisper);
    const QString audio = folders.path(QStringLiteral("take.wav"));
    ASSERT_TRUE(RecognitionTest::writeFile(audio, RecognitionTest::wavBytes(RecognitionTest::toneSamples(1))));

    EXPECT_EQ(failureOf(background.transcribe(audio, SpeechLanguage::english, false, {})),
              DictationError::missingModel(manager.modelURL(SpeechLanguage::english)).message());

    // The model is still missing, so "cancelled" also shows that a cancelled token wins over the
    // missing-model error.
    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(failureOf(background.transcribe(audio, SpeechLanguage::english, false, cancelled)),
              QStringLiteral("cancelled"));
}

} // namespace
