#pragma once

#include "Common/SpeechLanguage.h"
#include "Platform/OnDeviceModel.h"
#include "Writing/LocalWritingResult.h"
#include "Writing/LocalWritingStyle.h"
#include "Writing/WritingContext.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <optional>

// The writing assistant that works on this computer: which kind of
// application a take goes to, the offline style formatter, and cleanup,
// spoken edits and translation with the on-device model where there is one.
//
// The synchronous members are pure and may run on any thread. The
// asynchronous ones are called on the main thread (their time limits are
// timers of the calling thread); their futures may finish on any thread.
// They take the model to use; the default is the system's, which on Linux is
// never available, so the fallbacks below apply.
class LocalWritingAssistant {
public:
    LocalWritingAssistant() = delete;

    // The kind of application, from its identifier (bundle, desktop-entry or
    // Flatpak id, WM_CLASS) and its display name; either may be absent.
    // Never `form`. Usable as the text inserter's classifier.
    static WritingContext context(const std::optional<QString> &bundleIdentifier,
                                  const std::optional<QString> &appName);

    // The text shaped for `style` without a model: sentences punctuated, an
    // e-mail as greeting, paragraphs and sign-off, notes as a headed list.
    static QString deterministicClean(const QString &text, LocalWritingStyle style);

    // The meaning check. A rewrite must keep every link, e-mail address,
    // number and negation of its source: for each of these patterns, in
    // order, the protected tokens of both texts must be equal.
    static const QStringList &protectedPatterns();
    // The matches of `pattern` (ignoring case) in `text`, lower-cased,
    // in Unicode composed form (NFC) and sorted: comparable as multisets.
    // A pattern that does not compile yields none.
    static QStringList protectedTokens(const QString &text, const QString &pattern);
    static bool preservesCriticalDetails(const QString &source, const QString &candidate);

    // The instructions of every model session.
    static QString systemPrompt();

    // Cleans `text` in `style`. Only `plain` is offered to the model, under
    // `maximumWait` seconds (none, zero or negative: no limit); the model's
    // answer is kept only when it passes the meaning check. Every other style,
    // and every failure of the model, gives the offline formatter's text.
    // Fails only with emptyTranscript, for a blank text.
    static QFuture<LocalWritingResult> clean(const QString &text, LocalWritingStyle style,
                                             std::optional<double> maximumWait,
                                             OnDeviceModel &model = OnDeviceModel::system());

    struct SpokenEditResult {
        // What replaces the selection.
        QString text;
        // The command could not be carried out here; `text` is the trimmed
        // selection, which the caller keeps.
        bool unavailable = false;
        bool operator==(const SpokenEditResult &) const = default;
    };
    static constexpr double spokenEditTimeLimit = 1.2;
    // Carries out a spoken command («make this shorter», «turn this into a
    // list») on a selection: by fixed rules for lists, shortening and grammar,
    // by the model for the others. Never fails.
    static QFuture<SpokenEditResult> applySpokenEdit(const QString &command, const QString &selection,
                                                     OnDeviceModel &model = OnDeviceModel::system());

    static constexpr double translationTimeLimit = 2.5;
    // Translates `text` into `target` with the model. The answer is not
    // meaning-checked (a translation changes the words). Fails with
    // emptyTranscript, with modelUnavailable (no model, or no answer in
    // time), or with the model's own error.
    static QFuture<LocalWritingResult> translate(const QString &text, SpeechLanguage target,
                                                 OnDeviceModel &model = OnDeviceModel::system());
};
