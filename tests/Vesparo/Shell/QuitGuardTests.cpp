/*
 * Runs the quit decision through a table of take statuses and note states, with a fake note store
 * and a recorded alert in place of a dialog. A busy take is refused first and leaves the notes
 * alone; only after that are pending notes retried once, and the quit is refused if they stay
 * unsaved.
 */
#include "ShellRig.h"

#include "Shell/QuitGuard.h"

#include <gtest/gtest.h>

TEST(QuitGuard, RefusesWhileATakeOrUnsavedNotesAreInFlight)
{
    struct Case {
        const char *name;
        DictationStatus status;
        bool notesPending;
        bool retrySaves;
        bool quits;
        std::optional<QString> alert;
        int retries;
    };
    // Read "transcribing" against "notes saved on retry": both have pending notes that a retry
    // would save, yet the busy one expects 0 retries and the other 1.
    const Case cases[] = {
        {"recording", DictationStatus::recording(), false, false, false, QuitGuard::busyMessage, 0},
        {"transcribing", DictationStatus::transcribing(), true, true, false, QuitGuard::busyMessage, 0},
        {"ready", DictationStatus::ready(), false, false, true, std::nullopt, 0},
        {"failed", DictationStatus::failed(QStringLiteral("No speech detected.")), false, false, true, std::nullopt, 0},
        {"notes saved on retry", DictationStatus::completed(), true, true, true, std::nullopt, 1},
        {"notes still unsaved", DictationStatus::completed(), true, false, false, QuitGuard::notesMessage, 1},
    };
    for (const Case &c : cases) {
        FakeNotes notes;
        notes.pending = c.notesPending;
        notes.retrySaves = c.retrySaves;
        QList<std::pair<QString, QString>> alerts;
        QuitGuard guard([&] { return c.status; }, notes,
                        [&](const QString &message, const QString &detail) { alerts << std::pair{message, detail}; });
        EXPECT_EQ(guard.shouldTerminate(), c.quits) << c.name;
        EXPECT_EQ(notes.retries, c.retries) << c.name;
        if (c.alert) {
            // Stops the test on a wrong count, because first() must not be called on an empty
            // list.
            ASSERT_EQ(alerts.size(), 1) << c.name;
            EXPECT_EQ(alerts.first().first, *c.alert);
            EXPECT_EQ(alerts.first().second,
                      *c.alert == QuitGuard::busyMessage ? QuitGuard::busyDetail : QuitGuard::notesDetail);
        } else {
            EXPECT_TRUE(alerts.isEmpty()) << c.name;
        }
    }
}
