/*
 * Decides what text a finished take delivers and which messages go with it. resolve() picks one of
 * three routes: text that is or should be English, a system translation to a writable target, or
 * the automatic route. Only the automatic route goes on to resolveTake(), so spoken edits and
 * writing styles do not apply on the first two. The steps are coroutines that take their input by
 * value, because the values must survive each suspension. Failed translations and edits come back
 * as ordinary text with an explaining message.
 */
#include "Coordinator/TakeResolver.h"

#include "Integration/TextInserting.h"
#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "Settings/AutomaticLanguageNotice.h"
#include "Settings/TranslationGlossary.h"
#include "Settings/TranslatorLanguages.h"

namespace {

bool isBlankText(const QString &text)
{
    return text.trimmed().isEmpty();
}

// The texts that name the machine are reworded for Linux in one place.
QString onThisComputer(const QString &text)
{
    return LocalizedStrings::linuxWording(text);
}

// Contexts with a style of their own ignore the apply-everywhere setting, and an AI tool gets no
// style even when it is on. Forms and unknown contexts follow the setting. No style and plain both
// leave the wording alone, but the caller remembers plain for the application and does not
// remember an absent style.
std::optional<LocalWritingStyle> styleForContext(WritingContext context, const AppSettings &settings)
{
    switch (context.value()) {
    case WritingContext::email:
        return LocalWritingStyle::email;
    case WritingContext::personalMessage:
        return LocalWritingStyle::message;
    case WritingContext::workMessage:
        return LocalWritingStyle::work;
    case WritingContext::notes:
        return LocalWritingStyle::notes;
    case WritingContext::aiTool:
        return std::nullopt;
    case WritingContext::form:
    case WritingContext::unknown:
        break;
    }
    if (!settings.applyWritingStyleEverywhere())
        return std::nullopt;
    return settings.contextAwareWritingStyle() ? LocalWritingStyle(LocalWritingStyle::plain)
                                               : settings.globalWritingStyle();
}

// Gives nothing for a value that names no language or one the translator cannot write; resolve()
// then takes the automatic route.
std::optional<SpeechLanguage> writableTarget(const QString &rawValue)
{
    const std::optional<SpeechLanguage> language = SpeechLanguage::fromRawValue(QStringView(rawValue));
    if (language && TranslatorLanguages::isWritable(*language))
        return language;
    return std::nullopt;
}

} // namespace

TakeResolver::TakeResolver(Services services, TaskRunner &runner) : m_services(services), m_runner(runner) {}

// The restyled text is compared with the original pattern by pattern. For example, "$1,200.50" is
// a single token of the amount pattern, so losing the cents shows up as a difference. "cannot"
// needs its own entry because the word boundaries stop "not" from matching inside it.
const QStringList &TakeResolver::protectedPatterns()
{
    static const QStringList patterns{
        QStringLiteral(R"(https?://[^\s]+)"),
        QStringLiteral(R"([\w.+-]+@[\w.-]+\.[A-Za-z]{2,})"),
        QStringLiteral(R"((?:[$€£₹]\s*)?\b\d[\d,.:/%-]*\b)"),
        QStringLiteral(R"(\b(?:no|not|never|without|cannot|can't|won't|don't|isn't|aren't|didn't)\b)"),
    };
    return patterns;
}

QString TakeResolver::englishNotice(const std::optional<QString> &code) const
{
    const QString fallback = onThisComputer(QStringLiteral("Translated to English on this Mac."));
    if (!code)
        return fallback;
    // A speaker of English gets a notice that claims no translation. Other codes get a message
    // naming the language, or the general text when none is available.
    if (AutomaticOutputLanguage(AutomaticOutputLanguage::english).matchesSpokenCode(*code))
        return QStringLiteral("English detected. Written in English.");
    return AutomaticLanguageNotice::message(code, AutomaticOutputLanguage::english, true, std::nullopt)
        .value_or(fallback);
}

Task<TakeResolution> TakeResolver::resolve(TakeResolutionInput input)
{
    // Tested before the target, so text already translated to English is not translated again:
    // with the flag set and another target chosen, the cleaned text is still delivered with the
    // English notice.
    if (input.translatedToEnglish || input.translatorTarget == QLatin1String("en")) {
        const QString notice = englishNotice(input.detectedCode);
        co_return TakeResolution{input.cleaned, notice, notice};
    }
    if (const std::optional<SpeechLanguage> target = writableTarget(input.translatorTarget)) {
        Task<Shaped> translation = resolveSystemTranslation(input.cleaned, input.detectedCode, *target);
        const Shaped shaped = co_await translation;
        co_return TakeResolution{shaped.text, shaped.message, shaped.message};
    }
    Task<TakeResolution> automatic = resolveAutomaticTake(input);
    co_return co_await automatic;
}

Task<TakeResolver::Shaped> TakeResolver::resolveSystemTranslation(QString cleaned, std::optional<QString> code,
                                                                  SpeechLanguage target)
{
    if (!code || code->isEmpty())
        co_return Shaped{cleaned, QStringLiteral("The spoken language was not named, so the wording was kept.")};

    const QString name = AutomaticLanguageNotice::spokenName(*code);
    // Speech already in the target language skips the translator, and the notice says written
    // instead of translated.
    if (SpeechLanguage::formattingLanguage(code, SpeechLanguage::automatic) == target)
        co_return Shaped{cleaned, name + QStringLiteral(" detected. Written in ") + target.displayName() + u'.'};

    // The words to keep are shielded before the translator sees the text, and restore() needs the
    // tokens of this same shield to put them back.
    const QStringList terms = TranslationGlossary::terms(m_services.settings.translationKeepWords());
    const TranslationGlossary::Shield shield = TranslationGlossary::protect(cleaned, terms);
    std::optional<QString> translated;
    if (m_systemTranslation) {
        try {
            translated = co_await m_runner.wait(m_systemTranslation(shield.text, *code, target));
        } catch (const std::exception &) {
            translated.reset();
        }
    }
    // A missing translator, an exception and an empty result all end here. The answer is the
    // cleaned text, not the shielded one, so no shield tokens reach the user.
    if (!translated || translated->isEmpty()) {
        co_return Shaped{cleaned, name + QStringLiteral(" detected. ") + target.displayName()
                                      + onThisComputer(QStringLiteral(
                                          " is not installed on this Mac, so the spoken wording was kept."))};
    }
    co_return Shaped{TranslationGlossary::restore(*translated, shield.tokens),
                     name + QStringLiteral(" detected. Translated to ") + target.displayName()
                         + onThisComputer(QStringLiteral(" on this Mac."))};
}

Task<TakeResolution> TakeResolver::resolveAutomaticTake(TakeResolutionInput input)
{
    const AppSettings &settings = m_services.settings;
    // Refers to the coroutine's own copy of the input, so it stays valid across the co_await
    // below.
    const std::optional<QString> &code = input.detectedCode;

    // The automatic output language applies only to takes dictated with
    // automatic detection.
    QString text = input.cleaned;
    std::optional<QString> notice;
    if (settings.selectedLanguage() == SpeechLanguage::automatic) {
        const AutomaticOutputLanguage out = settings.automaticOutputLanguage();
        const std::optional<SpeechLanguage> outLanguage = out.speechLanguage();
        if (out == AutomaticOutputLanguage::english) {
            // This branch only works out the notice and leaves the text as it came. A detected
            // language other than English sets the flag; a missing code leaves it false.
            const bool translated =
                code && !AutomaticOutputLanguage(AutomaticOutputLanguage::english).matchesSpokenCode(*code);
            notice = AutomaticLanguageNotice::message(code, out, translated, std::nullopt);
        } else if (out == AutomaticOutputLanguage::spoken || (code && out.matchesSpokenCode(*code)) || !outLanguage) {
            notice = AutomaticLanguageNotice::message(code, out, false, std::nullopt);
        } else {
            // Reached only with a concrete output language that the detected code does not match.
            // A take with no detected code comes here too and is translated.
            try {
                text = co_await m_runner.wait(m_services.writing.translate(input.cleaned, *outLanguage));
                notice = AutomaticLanguageNotice::message(code, out, true, std::nullopt);
            } catch (const std::exception &) {
                text = input.cleaned;
                // The failure notice is the only one given the name of the wanted language; the
                // spoken wording is delivered.
                notice = AutomaticLanguageNotice::message(code, out, false, outLanguage->displayName());
            }
        }
    }

    TakeResolution resolution;
    resolution.languageNotice = notice.value_or(QString());
    // Runs on the text after translation, so an edit command or a writing style works on the
    // output language.
    Task<Shaped> taken = resolveTake(input, text);
    const Shaped shaped = co_await taken;
    resolution.text = shaped.text;
    // The ready message adds nothing to a language notice and is dropped: notice N alone gives
    // "N", while N with "Formatted for Mail." gives "N Formatted for Mail." Without a notice the
    // take's own message stands.
    if (!notice || notice->isEmpty())
        resolution.message = shaped.message;
    else if (shaped.message == readyMessage)
        resolution.message = *notice;
    else
        resolution.message = *notice + u' ' + shaped.message;
    // A translate take that ends here shows the English notice instead.
    if (input.takeMode == DictationTakeMode::translate)
        resolution.languageNotice = shaped.message;
    co_return resolution;
}

Task<TakeResolver::Shaped> TakeResolver::resolveTake(TakeResolutionInput input, QString cleaned)
{
    switch (input.takeMode.value()) {
    case DictationTakeMode::dictate: {
        const WritingContext context = m_services.inserter.capturedWritingContext();
        const QString text = applyGlobalWritingStyle(cleaned, context, input);
        // The message follows the captured context only. An unknown one gives the ready message
        // even when a style was found through the context detected for the take.
        if (context == WritingContext::unknown || context == WritingContext::form)
            co_return Shaped{text, readyMessage};
        const QString target = input.detectedAppName.isEmpty() ? context.displayName() : input.detectedAppName;
        co_return Shaped{text, QStringLiteral("Formatted for ") + target + u'.'};
    }
    case DictationTakeMode::edit: {
        // A take with no spoken words falls back to the prefilled phrase as its instruction.
        // Without a selection or an instruction there is nothing to edit, and the cleaned text is
        // delivered.
        const QString instruction = isBlankText(cleaned) ? input.prefilledPhrase : cleaned;
        if (input.editSelection.isEmpty() || isBlankText(instruction))
            co_return Shaped{cleaned, readyMessage};
        SpokenEditOutcome edited;
        try {
            edited = co_await m_runner.wait(m_services.writing.applySpokenEdit(instruction, input.editSelection));
        } catch (const std::exception &) {
            // An exception counts as an unavailable edit, so both failures share the answer below.
            edited.unavailable = true;
        }
        if (edited.unavailable) {
            // Delivers the selection and not the spoken command, so a failed edit does not replace
            // the user's text with the instruction.
            co_return Shaped{input.editSelection,
                             QStringLiteral("On-device rewriting is unavailable for that command. "
                                            "The original selection was kept.")};
        }
        co_return Shaped{edited.text, QStringLiteral("The selection was updated.")};
    }
    case DictationTakeMode::translate:
        break;
    }
    co_return Shaped{cleaned, englishNotice(input.detectedCode)};
}

QString TakeResolver::applyGlobalWritingStyle(const QString &text, WritingContext context,
                                              const TakeResolutionInput &input)
{
    // The context captured by the inserter wins; the one detected for the take fills in only when
    // that is unknown.
    const WritingContext effective = context == WritingContext::unknown ? input.detectedContext : context;
    const QString bundle = m_services.inserter.detectedBundleIdentifier().value_or(QString()).trimmed();

    std::optional<LocalWritingStyle> style;
    // A style stored for the application goes before the one derived from the context. Without a
    // bundle identifier nothing is looked up or remembered.
    if (!bundle.isEmpty())
        style = m_services.appStyles.style(bundle);
    if (!style)
        style = styleForContext(effective, m_services.settings);
    if (!style)
        return text;

    if (!bundle.isEmpty()) {
        // The name to store comes from the take, then from the inserter, and at last from the
        // bundle identifier, so it is never empty.
        QString appName = input.detectedAppName;
        if (appName.isEmpty())
            appName = m_services.inserter.detectedAppName().value_or(QString());
        if (appName.isEmpty())
            appName = bundle;
        // Done before the early return and the token check below, so the style is remembered even
        // when it leaves this text unchanged.
        m_services.appStyles.rememberIfAbsent(bundle, appName, *style);
    }
    if (*style == LocalWritingStyle::plain || *style == LocalWritingStyle::prompt)
        return text;

    const QString candidate = m_services.writing.deterministicClean(text, *style);
    // One differing token list rejects the whole candidate. If the text has "$1,200.50" and the
    // candidate "$1,200", the lists differ and the unstyled text is returned; a dropped "not" has
    // the same effect.
    for (const QString &pattern : protectedPatterns()) {
        if (m_services.writing.protectedTokens(text, pattern) != m_services.writing.protectedTokens(candidate, pattern))
            return text;
    }
    return candidate;
}
