/*
 * Runs cleanup, spoken edits and translation. Each task trims its input, answers at once where no
 * model is needed, and otherwise sends one session through askModel under a time limit, then turns
 * the outcome into a result. They differ in how they treat failure: cleanup falls back to the
 * offline formatter, a spoken edit returns the selection marked unavailable, and translation
 * passes an error on. Cleanup and spoken edits also compare the protected tokens of source and
 * answer before accepting it. The shared pattern tables are built once and not changed afterwards.
 */
#include "LocalWritingAssistant.h"

#include "TextProcessing/TextPattern.h"
#include "TextProcessing/TextScan.h"
#include "Writing/OptionalDeadline.h"

#include <array>
#include <memory>

// The on-device model paths: cleanup, spoken edits and translation, and the
// meaning check that guards what the model writes.

namespace {

using Result = LocalWritingResult;
using Engine = LocalWritingResult::Engine;

QString trimmedText(const QString &text)
{
    return TextScan::trimmed(text);
}

// The error travels in an already finished future instead of being thrown from the call, so
// callers have one place to handle failure.
template <typename T>
QFuture<T> failed(LocalWritingAssistantError::Case kind)
{
    return QtFuture::makeExceptionalFuture<T>(std::make_exception_ptr(LocalWritingAssistantError(kind)));
}

// The fixed protected-token patterns, compiled once.
const std::array<std::unique_ptr<TextPattern>, 4> &fixedPatterns()
{
    // Initialised by a lambda so that the language's guarantee for local statics covers the whole
    // build: threads that arrive together wait for one finished array. Its size must equal the
    // number of protectedPatterns; a shorter list would make at() go out of range, and extra
    // patterns would not be checked.
    static const std::array<std::unique_ptr<TextPattern>, 4> patterns = [] {
        std::array<std::unique_ptr<TextPattern>, 4> built;
        const QStringList &sources = LocalWritingAssistant::protectedPatterns();
        for (std::size_t i = 0; i < built.size(); ++i)
            built[i] = std::make_unique<TextPattern>(sources.at(qsizetype(i)), TextPattern::CaseInsensitive);
        return built;
    }();
    return patterns;
}

// Sorting makes order irrelevant but keeps duplicates: "2 cats, 3 dogs" and "3 dogs, 2 cats" both
// give 2 and 3, while "5 and 5" gives two tokens and "5" only one. Lower-casing and composing
// remove differences that are only in spelling form, such as "Not" and "not".
QStringList tokensOf(const QString &text, const TextPattern &pattern)
{
    QStringList tokens;
    if (!pattern.isValid())
        return tokens;
    for (const QRegularExpressionMatch &match : pattern.allMatches(text))
        tokens.append(match.captured().toLower().normalized(QString::NormalizationForm_C));
    tokens.sort();
    return tokens;
}

// One model session: the system prompt, the instruction and the text in its
// wrapper; the answer trimmedText.
QFuture<QString> askModel(OnDeviceModel &model, const QString &text, const QString &instruction,
                          const CancellationToken &cancellation)
{
    const QString prompt =
        instruction + QStringLiteral("\n\nTranscript:\n<transcript>\n") + text + QStringLiteral("\n</transcript>");
    // With Launch::Sync the trimming runs on the thread that finishes the model's future, or at
    // once if it is already finished, so it must not rely on the main thread. If the model fails,
    // this step is skipped and the error passes on to the future returned here.
    return model.respond(LocalWritingAssistant::systemPrompt(), prompt, cancellation)
        .then(QtFuture::Launch::Sync, [](const QString &answer) { return trimmedText(answer); });
}

QString cleanupInstruction(LocalWritingStyle style)
{
    // Only the plain style ever reaches the model.
    return QStringLiteral("Style: ") + style.displayName()
           + QStringLiteral("\nDirection: Fix spacing, grammar, and punctuation while keeping the speaker's "
                            "natural wording and structure.");
}

// Gives the model's answer only if it passes the meaning check; no model and a failed check both
// become exceptions in the future, which clean turns into the offline text.
QFuture<Result> cleanWithOnDeviceModel(OnDeviceModel &model, const QString &text, LocalWritingStyle style,
                                       const CancellationToken &cancellation)
{
    if (!model.isAvailable())
        return failed<Result>(LocalWritingAssistantError::Case::modelUnavailable);
    // The lambda keeps its own copy of the text, because the answer may arrive after this function
    // has returned.
    return askModel(model, text, cleanupInstruction(style), cancellation)
        .then(QtFuture::Launch::Sync, [text](const QString &output) {
            // An exception thrown in a continuation is stored in the resulting future; it does not
            // reach the code that completes the model's answer.
            if (!LocalWritingAssistant::preservesCriticalDetails(text, output))
                throw LocalWritingAssistantError(LocalWritingAssistantError::Case::meaningCheckFailed);
            return Result{output, Engine::onDeviceModel};
        });
}

// What a spoken command asks for, by the first phrase it contains.
enum class EditKind { shorter, longer, friendlier, professional, grammar, bulletList, paraphrase, unsupported };

// The order of the table decides, not the order of words in the command: "make this list shorter"
// is a bulletList, since "list" stands before "shorter" here. Phrases match inside words, so
// "friend" covers both "friendly" and "friendlier". A new phrase must be placed with the earlier
// ones in mind.
EditKind editKind(const QString &command)
{
    static const std::pair<const char *, EditKind> phrases[] = {
        {"bullet", EditKind::bulletList},     {"list", EditKind::bulletList},
        {"shorter", EditKind::shorter},       {"brief", EditKind::shorter},
        {"longer", EditKind::longer},         {"friend", EditKind::friendlier},
        {"professional", EditKind::professional}, {"formal", EditKind::professional},
        {"grammar", EditKind::grammar},       {"spelling", EditKind::grammar},
        {"paraphrase", EditKind::paraphrase}, {"rephrase", EditKind::paraphrase},
    };
    const QString lower = command.toLower();
    for (const auto &[phrase, kind] : phrases) {
        if (lower.contains(QLatin1String(phrase)))
            return kind;
    }
    return EditKind::unsupported;
}

// Only the kinds that need the model have an instruction. The others give an empty string, and
// applySpokenEdit returns for them before it gets here.
QString modelInstruction(EditKind kind)
{
    switch (kind) {
    case EditKind::longer:
        return QStringLiteral("Make this slightly clearer without adding facts that were not in the text.");
    case EditKind::friendlier:
        return QStringLiteral("Make this sound friendlier. Do not add facts.");
    case EditKind::professional:
        return QStringLiteral(
            "Make this sound professional. Do not add a greeting or sign-off unless it was already there.");
    case EditKind::paraphrase:
        return QStringLiteral("Paraphrase this. Keep every fact, name, and number.");
    default:
        return {};
    }
}

// Pieces between the separators, trimmedText, without empty ones.
QStringList splitAt(const QString &text, const TextPattern &separators)
{
    QStringList pieces;
    for (const QString &piece : text.split(separators.regex())) {
        const QString t = trimmedText(piece);
        if (!t.isEmpty())
            pieces.append(t);
    }
    return pieces;
}

// "milk. eggs" becomes "- milk" and "- eggs" on separate lines, without their marks. With fewer
// than two pieces the whole text becomes one item and keeps its punctuation. The joining string
// stands only between items, so the first needs its own dash.
QString bulletList(const QString &text)
{
    static const TextPattern separators(R"([\n.!?])");
    const QStringList items = splitAt(text, separators);
    if (items.size() < 2)
        return QStringLiteral("- ") + text;
    return QStringLiteral("- ") + items.join(QStringLiteral("\n- "));
}

// Two or more sentences are cut to the first: "We ship Monday. Bring snacks." gives "We ship
// Monday." A single sentence is cut to its first 12 words, and one of 12 words or fewer comes back
// unchanged.
QString shorter(const QString &text)
{
    static const TextPattern separators(R"([.!?])");
    constexpr qsizetype keptWords = 12;
    const QStringList sentences = splitAt(text, separators);
    // Splitting removed the mark, so a full stop is put back.
    if (sentences.size() >= 2)
        return sentences.first() + u'.';
    const QStringList words = TextScan::words(text);
    if (words.size() <= keptWords)
        return text;
    return words.first(keptWords).join(u' ');
}

} // namespace

const QStringList &LocalWritingAssistant::protectedPatterns()
{
    // The link pattern runs to the next white space, so punctuation touching a link belongs to its
    // token. The number pattern takes "$1,200" or "10:30" as one token, and its closing word
    // boundary leaves out a full stop that ends the sentence. Negations are compared as words:
    // changing "cannot" to "can't" counts as a lost detail even though the meaning is the same.
    static const QStringList patterns{
        QStringLiteral(R"(https?://[^\s]+)"),
        QStringLiteral(R"([\w.+-]+@[\w.-]+\.[A-Za-z]{2,})"),
        QStringLiteral(R"((?:[$€£₹]\s*)?\b\d[\d,.:/%-]*\b)"),
        QStringLiteral(R"(\b(?:no|not|never|without|cannot|can't|won't|don't|isn't|aren't|didn't)\b)"),
    };
    return patterns;
}

QStringList LocalWritingAssistant::protectedTokens(const QString &text, const QString &pattern)
{
    // The fixed patterns are found by their exact text and use the compiled copies; another
    // pattern is compiled anew on each call.
    const QStringList &fixed = protectedPatterns();
    const qsizetype index = fixed.indexOf(pattern);
    if (index >= 0)
        return tokensOf(text, *fixedPatterns()[std::size_t(index)]);
    const TextPattern other(pattern, TextPattern::CaseInsensitive);
    return tokensOf(text, other);
}

// Equality works both ways, so an added detail fails like a lost one: "call at 5" against "call at
// 5, not 6" compares the numbers 5 with 5 and 6 and stops there.
bool LocalWritingAssistant::preservesCriticalDetails(const QString &source, const QString &candidate)
{
    for (const std::unique_ptr<TextPattern> &pattern : fixedPatterns()) {
        if (tokensOf(source, *pattern) != tokensOf(candidate, *pattern))
            return false;
    }
    return true;
}

QString LocalWritingAssistant::systemPrompt()
{
    // These rules are only a request to the model. For cleanup and spoken edits,
    // preservesCriticalDetails is what rejects an answer that breaks those on links, addresses,
    // numbers and negations.
    return QStringLiteral(
        "You clean dictated text for immediate use. Preserve the speaker's meaning exactly.\n"
        "Never invent facts, names, greetings, closings, commitments, dates, times, amounts, links, or action items.\n"
        "Preserve all names, numbers, dates, URLs, email addresses, technical terms, and negations.\n"
        "Remove filler words and false starts, fix grammar and punctuation, and improve spacing.\n"
        "Return only the cleaned text with no explanation or quotation marks.");
}

QFuture<LocalWritingResult> LocalWritingAssistant::clean(const QString &text, LocalWritingStyle style,
                                                         std::optional<double> maximumWait, OnDeviceModel &model)
{
    // Trimmed once here, so that the model, the meaning check and the offline formatter all work
    // from the same text.
    const QString source = trimmedText(text);
    if (source.isEmpty())
        return failed<Result>(LocalWritingAssistantError::Case::emptyTranscript);
    if (style != LocalWritingStyle::plain)
        return QtFuture::makeReadyFuture(Result{deterministicClean(source, style), Engine::deterministicFallback});

    // The lambda holds the model by reference, so the model must outlive the attempt; the source
    // is copied because this call returns before the answer comes.
    QFuture<std::optional<Result>> attempt = withOptionalDeadline<Result>(
        maximumWait, [&model, source](const CancellationToken &cancellation) {
            return cleanWithOnDeviceModel(model, source, LocalWritingStyle::plain, cancellation);
        });
    // No time, no model, a model error or a changed detail: the offline text.
    return afterFinished<Result>(attempt, [source](FutureOutcome<std::optional<Result>> outcome) {
        // Two levels are tested: the outer value is missing when the attempt failed, the inner one
        // when time ran out. The failure is not rethrown, so both cases reach the fallback below.
        if (outcome.value && *outcome.value)
            return **outcome.value;
        return Result{deterministicClean(source, LocalWritingStyle::plain), Engine::deterministicFallback};
    });
}

QFuture<LocalWritingAssistant::SpokenEditResult>
LocalWritingAssistant::applySpokenEdit(const QString &command, const QString &selection, OnDeviceModel &model)
{
    const QString text = trimmedText(selection);
    // An empty selection counts as done, not as unavailable: the result has empty text and the
    // flag stays false, whatever the command was.
    if (text.isEmpty())
        return QtFuture::makeReadyFuture(SpokenEditResult{});
    const auto done = [](QString edited, bool unavailable) {
        return QtFuture::makeReadyFuture(SpokenEditResult{std::move(edited), unavailable});
    };

    const EditKind kind = editKind(trimmedText(command));
    // The kinds handled by rules return before the model is consulted, so they work the same on a
    // computer without one.
    switch (kind) {
    case EditKind::unsupported:
        return done(text, true);
    case EditKind::bulletList:
        return done(bulletList(text), false);
    case EditKind::shorter:
        return done(shorter(text), false);
    case EditKind::grammar:
        // Grammar commands use the offline formatter even when a model is available.
        return done(deterministicClean(text, LocalWritingStyle::plain), false);
    case EditKind::longer:
    case EditKind::friendlier:
    case EditKind::professional:
    case EditKind::paraphrase:
        break;
    }
    // Asked before the attempt starts, so that a missing model gives the unchanged text at once.
    if (!model.isAvailable())
        return done(text, true);

    const QString instruction = modelInstruction(kind);
    QFuture<std::optional<QString>> attempt = withOptionalDeadline<QString>(
        spokenEditTimeLimit, [&model, text, instruction](const CancellationToken &cancellation) {
            return askModel(model, text, instruction, cancellation);
        });
    return afterFinished<SpokenEditResult>(attempt, [text](FutureOutcome<std::optional<QString>> outcome) {
        // A model error and a passed time limit end alike, in the original text with the flag set;
        // the error itself is dropped.
        if (!outcome.value || !*outcome.value)
            return SpokenEditResult{text, true};
        // An answer that lost a detail is not used; saying so keeps the caller
        // from reporting an update that did not happen.
        if (!preservesCriticalDetails(text, **outcome.value))
            return SpokenEditResult{text, true};
        return SpokenEditResult{**outcome.value, false};
    });
}

QFuture<LocalWritingResult> LocalWritingAssistant::translate(const QString &text, SpeechLanguage target,
                                                             OnDeviceModel &model)
{
    const QString source = trimmedText(text);
    if (source.isEmpty())
        return failed<Result>(LocalWritingAssistantError::Case::emptyTranscript);
    // Comes after the blank test, so a blank text reports emptyTranscript even where there is no
    // model.
    if (!model.isAvailable())
        return failed<Result>(LocalWritingAssistantError::Case::modelUnavailable);

    const QString instruction = QStringLiteral("Translate into ") + target.displayName()
                                + QStringLiteral(". Keep names, numbers, and meaning. Return only the translation.");
    QFuture<std::optional<QString>> attempt = withOptionalDeadline<QString>(
        translationTimeLimit, [&model, source, instruction](const CancellationToken &cancellation) {
            return askModel(model, source, instruction, cancellation);
        });
    return afterFinished<Result>(attempt, [](FutureOutcome<std::optional<QString>> outcome) {
        // The failure must be handled before the value is read, since a failed attempt has no
        // value to dereference. Rethrowing puts the model's own error into the future the caller
        // holds.
        if (outcome.failure)
            std::rethrow_exception(outcome.failure);
        // The attempt finished without an error but also without an answer, which means the time
        // limit passed.
        if (!*outcome.value)
            throw LocalWritingAssistantError(LocalWritingAssistantError::Case::modelUnavailable);
        return Result{**outcome.value, Engine::onDeviceModel};
    });
}
