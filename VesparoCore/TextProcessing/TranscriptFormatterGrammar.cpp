// Spacing around punctuation, common English grammar fixes, product names
// and weekdays, and autocorrection through the spell checker.

#include "TranscriptFormatter.h"

#include "PersonalDictionaryStore.h"
#include "Platform/SpellChecker.h"
#include "ProtectedText.h"
#include "TextPattern.h"
#include "TextScan.h"
#include "TranscriptFormatterLanguages.h"

#include <QSet>

namespace {

using P = TextPattern;
using TextPatternOptions::CI;
constexpr auto EXACT = TextPattern::NoOption;

const P kSpaceRun(R"([\t ]+)");
const P kSpaceBeforeMark(R"([\t ]+([,.!?;:]))");
const P kSpaceBeforeMarkFrench(R"([\t ]+([,.]))");
const P kEllipsis(R"(\s*\.\s*\.\s*\.\s*)");
const P kDoubleStop(R"((?<!\.)\.\s*\.(?!\.)\s*)");
// Closing quotes and brackets stay on their sentence ("it." not "it. "); a
// straight double quote is spaced by the quote pass instead, which knows
// whether it opens or closes.
const P kMarkThenText(R"(([,.!?;:])([^\s,.!?;:\d"'’”)\]}»]))");
const P kMarkThenTextFrench(R"(([,.])([^\s,.!?;:\d"'’”)\]}»]))");
const P kSpaceAfterOpeningQuote(R"(“[\t ]+)");
const P kSpaceBeforeClosingQuote(R"([\t ]+”)");
const P kFrenchHighMark(R"([\t ]*([:;!?]))");

struct Rule {
    P pattern;
    const char16_t *replacement;
};

const Rule kContractions[] = {
    {P(R"(\b[Dd]ont\b)"), u"don't"},
    {P(R"(\b[Cc]ant\b)"), u"can't"},
    {P(R"(\b[Ww]ont\b)"), u"won't"},
    {P(R"(\b[Dd]idnt\b)"), u"didn't"},
    {P(R"(\b[Ii]snt\b)"), u"isn't"},
    {P(R"(\b[Aa]rent\b)"), u"aren't"},
    {P(R"(\b[Ww]asnt\b)"), u"wasn't"},
    {P(R"(\b[Ww]erent\b)"), u"weren't"},
    {P(R"(\b[Cc]ouldnt\b)"), u"couldn't"},
    {P(R"(\b[Ss]houldnt\b)"), u"shouldn't"},
    {P(R"(\b[Ww]ouldnt\b)"), u"wouldn't"},
    {P(R"(\b[Hh]asnt\b)"), u"hasn't"},
    {P(R"(\b[Hh]avent\b)"), u"haven't"},
    {P(R"(\b[Hh]adnt\b)"), u"hadn't"},
    {P(R"(\b[Tt]hats\b)"), u"that's"},
    {P(R"(\b[Ww]hats\b)"), u"what's"},
    {P(R"(\b[Hh]eres\b)"), u"here's"},
    {P(R"(\b[Tt]heres\b)"), u"there's"},
    {P(R"(\b[Ii]m\b)"), u"I'm"},
    {P(R"(\b[Ii]ve\b)"), u"I've"},
    {P(R"(\bcould\s+of\b)"), u"could have"},
    {P(R"(\bshould\s+of\b)"), u"should have"},
    {P(R"(\bwould\s+of\b)"), u"would have"},
    {P(R"(\bmight\s+of\b)"), u"might have"},
    {P(R"(\bmust\s+of\b)"), u"must have"},
};

const Rule kHinglishContractions[] = {
    {P(R"(\b[Dd]ont\b)"), u"don't"},
    {P(R"(\b[Cc]ant\b)"), u"can't"},
    {P(R"(\b[Ww]ont\b)"), u"won't"},
    {P(R"(\b[Dd]idnt\b)"), u"didn't"},
    {P(R"(\b[Ii]m\b)"), u"I'm"},
    {P(R"(\b[Ii]ve\b)"), u"I've"},
};

const Rule kVerbForms[] = {
    {P(R"(\b(?:there\s+is|there's)\s+no\s+any\b)", CI), u"there are no"},
    {P(R"(\b(?:there\s+are)\s+no\s+any\b)", CI), u"there are no"},
    {P(R"(\bno\s+any\b)", CI), u"no"},
    {P(R"(\bhardly\s+no\b)", CI), u"hardly any"},
    {P(R"(\bscarcely\s+no\b)", CI), u"scarcely any"},
    {P(R"(\birregardless\b)", CI), u"regardless"},
    {P(R"(\bdoes\s+not\s+has\b)", CI), u"does not have"},
    {P(R"(\bdoesn't\s+has\b)", CI), u"doesn't have"},
    {P(R"(\bdid\s+not\s+had\b)", CI), u"did not have"},
    {P(R"(\bdid\s+not\s+went\b)", CI), u"did not go"},
    {P(R"(\bdid\s+not\s+saw\b)", CI), u"did not see"},
    {P(R"(\bdid\s+not\s+came\b)", CI), u"did not come"},
    {P(R"(\bhas\s+went\b)", CI), u"has gone"},
    {P(R"(\bhave\s+went\b)", CI), u"have gone"},
};

const Rule kCompounds[] = {
    {P(R"(\bauto\s+spacings?\b)", CI), u"auto-spacing"},
    {P(R"(\bauto\s+capitalizations?\b)", CI), u"auto-capitalization"},
    {P(R"(\bauto\s+correct(?:ion)?s?\b)", CI), u"autocorrect"},
    {P(R"(\bgrammar\s+related\b)", CI), u"grammar-related"},
    {P(R"(\bvoice\s+related\b)", CI), u"voice-related"},
    {P(R"(\bspeech\s+related\b)", CI), u"speech-related"},
    {P(R"(\bstate\s+of\s+the\s+art\b)", CI), u"state-of-the-art"},
    {P(R"(\breal\s+time\b)", CI), u"real-time"},
    {P(R"(\bbuilt\s+in\b)", CI), u"built-in"},
    {P(R"(\bopen\s+source\b)", CI), u"open-source"},
    {P(R"(\buser\s+friendly\b)", CI), u"user-friendly"},
    {P(R"(\bend\s+to\s+end\b)", CI), u"end-to-end"},
    {P(R"(\bpush\s+to\s+talk\b)", CI), u"push-to-talk"},
    {P(R"(\bold\s+school\b)", CI), u"old-school"},
    {P(R"(\btop\s+notch\b)", CI), u"top-notch"},
    {P(R"(\bhigh\s+quality\b)", CI), u"high-quality"},
    {P(R"(\blow\s+quality\b)", CI), u"low-quality"},
    {P(R"(\bai\s+powered\b)", CI), u"AI-powered"},
    {P(R"(\bai\s+based\b)", CI), u"AI-based"},
};

// PCRE2 needs each branch of a look-behind to have one length, so the verbs
// that keep "that's all" inside the sentence are separate branches.
#define QUILVO_NOT_AFTER_VERB \
    R"((?<!\bthink\s|\bknow\s|\bhope\s|\bbelieve\s|\bguess\s|\bsuppose\s|\bassume\s|\bsaid\s|\bsays\s))"
// Each phrase (group 1) starts a sentence of its own, worded as it was
// said: «thank you so much» keeps «so much», «that is all» stays «that is».
const P kClosingPhrases[] = {
    P(R"((?<=[a-zA-Z0-9])\s+)" QUILVO_NOT_AFTER_VERB R"(((?:that's|that\s+is)\s+all\s+for\s+now)\b)", CI),
    P(R"((?<=[a-zA-Z0-9])\s+)" QUILVO_NOT_AFTER_VERB R"(((?:that's|that\s+is)\s+all)\b)", CI),
    P(R"((?<=[a-zA-Z0-9])\s+(by\s+the\s+way)\b)", CI),
    P(R"((?<=[a-zA-Z0-9])\s+((?:many\s+)?thanks\s+for\s+(?:your\s+)?help)\b)", CI),
    P(R"((?<=[a-zA-Z0-9])\s+(thank\s+you\s+(?:very\s+much|so\s+much|for\s+your\s+help))\b)", CI),
    P(R"((?<=[a-zA-Z0-9])\s+(anyways?)\b)", CI),
    P(R"((?<=[a-zA-Z0-9])\s+(first\s+of\s+all)\b)", CI),
    P(R"((?<=[a-zA-Z0-9])\s+(as\s+a\s+matter\s+of\s+fact)\b)", CI),
    // This one closes its sentence too.
    P(R"((?<=[a-zA-Z0-9]),?\s+(let\s+me\s+know\s+(?:what\s+you\s+think|your\s+thoughts))([.!?]?))", CI),
};
#undef QUILVO_NOT_AFTER_VERB

// «20 a month» is a price only where money is spoken of just before it
// («we pay 20 a month»); «we see 20 a month» counts something else.
const P kMoneyBefore(
    R"(\b(?:pay|pays|paid|paying|cost|costs|costing|charge|charges|charged|charging|price|prices|priced|fee|fees|)"
    R"(spend|spends|spent|spending|bill|bills|billed|rent|subscription|salary|budget|earn|earns|earned|)"
    R"(dollars?)\b(?:\s+\S+){0,3}\s*$)",
    CI);

const Rule kPrices[] = {
    {P(R"(\b(\d+)\s+a\s+month\b)", CI), uR"(\$$1/month)"},
    {P(R"(\b(\d+)\s+a\s+year\b)", CI), uR"(\$$1/year)"},
    {P(R"(\b(\d+)\s+per\s+month\b)", CI), uR"(\$$1/month)"},
    {P(R"(\b(\d+)\s+per\s+year\b)", CI), uR"(\$$1/year)"},
};
const P kFiveHundredAMonth(R"(\b(?:five\s+hundred)\s+a\s+month\b)", CI);

const P kPronounI(R"((^|\s)i(\s|[.,!?]|$))");
const P kPronounIContraction(R"(\bi'(m|ve|ll|d)\b)", CI);

const Rule kNames[] = {
    {P(R"(\bquilvo\b)", CI), u"Quilvo"},
    {P(R"(\bchat\s*gpt\b)", CI), u"ChatGPT"},
    {P(R"(\bopen\s*ai\b)", CI), u"OpenAI"},
    {P(R"(\bmac\s*os\b)", CI), u"macOS"},
    {P(R"(\biphone\b)", CI), u"iPhone"},
    {P(R"(\bipad\b)", CI), u"iPad"},
    {P(R"(\bgoogle\b)", CI), u"Google"},
    {P(R"(\bmicrosoft\b)", CI), u"Microsoft"},
    {P(R"(\bwhatsapp\b)", CI), u"WhatsApp"},
    {P(R"(\bsupabase\b)", CI), u"Supabase"},
    {P(R"(\bvercel\b)", CI), u"Vercel"},
    {P(R"(\bgithub\b)", CI), u"GitHub"},
    {P(R"(\byou\s*tube\b)", CI), u"YouTube"},
    {P(R"(\blinked\s*in\b)", CI), u"LinkedIn"},
    {P(R"(\binstagram\b)", CI), u"Instagram"},
    {P(R"(\bfacebook\b)", CI), u"Facebook"},
    {P(R"(\bamazon\b)", CI), u"Amazon"},
    {P(R"(\bshopify\b)", CI), u"Shopify"},
    {P(R"(\btesla\b)", CI), u"Tesla"},
    {P(R"(\bvs\s*code\b)", CI), u"VS Code"},
    {P(R"(\bveyla\b)", CI), u"Veyla"},
    {P(R"(\benglish\b)", CI), u"English"},
    {P(R"(\bhindi\b)", CI), u"Hindi"},
    {P(R"(\bfrench\b)", CI), u"French"},
    {P(R"(\bspanish\b)", CI), u"Spanish"},
    {P(R"(\bgerman\b)", CI), u"German"},
    {P(R"(\bportuguese\b)", CI), u"Portuguese"},
    {P(R"(\bmonday\b)", CI), u"Monday"},
    {P(R"(\btuesday\b)", CI), u"Tuesday"},
    {P(R"(\bwednesday\b)", CI), u"Wednesday"},
    {P(R"(\bthursday\b)", CI), u"Thursday"},
    {P(R"(\bfriday\b)", CI), u"Friday"},
    {P(R"(\bsaturday\b)", CI), u"Saturday"},
    {P(R"(\bsunday\b)", CI), u"Sunday"},
    {P(R"(\bq1\b)", CI), u"Q1"},
    {P(R"(\bq2\b)", CI), u"Q2"},
    {P(R"(\bq3\b)", CI), u"Q3"},
    {P(R"(\bq4\b)", CI), u"Q4"},
};

// Names that are also everyday words («cut me some slack», «move the
// cursor»): capitalised only where the product is clearly meant, after
// «in», «on», «open», «use» … or before «app», «channel», «workspace» …
const P kCommonWordName(R"(\b(slack|notion|stripe|cursor|chrome|safari)\b)", CI);
const P kProductBefore(
    R"(\b(?:in|on|into|onto|via|through|using|use|uses|used|open|opened|opening|launch|launched|install|)"
    R"(installed|restart|restarted|from|to)\s+$)",
    CI);
const P kProductAfter(
    R"(^\s+(?:app|apps|channel|channels|workspace|workspaces|thread|threads|message|messages|dm|dms|account|)"
    R"(accounts|dashboard|api|browser|tab|tabs|window|windows|extension|extensions|page|pages|doc|docs|)"
    R"(database|editor|ide|payment|payments|checkout|invoice|invoices|subscription|integration|bot|team|huddle)\b)",
    CI);

// "you" and "it" after a preposition are objects, and the verb agrees with
// the noun before them: "my advice to you is", "the trouble with it is",
// "which of you is". Each branch of a look-behind has one length.
#define QUILVO_NOT_OBJECT                                                                                       \
    R"((?<!\bto\s|\bfor\s|\bwith\s|\bfrom\s|\bof\s|\bat\s|\bby\s|\babout\s|\bon\s|\bin\s|\binto\s|\bupon\s))"   \
    R"((?<!\bwithout\s|\bbetween\s|\bamong\s|\bbehind\s|\btoward\s|\btowards\s|\bagainst\s|\baround\s))"         \
    R"((?<!\bnear\s|\bthrough\s|\bover\s|\bunder\s|\bthank\s))"
const Rule kAgreement[] = {
    {P(QUILVO_NOT_OBJECT R"(\b(I|i)\s+is\b)"), u"I am"},
    {P(QUILVO_NOT_OBJECT R"(\b([Hh]e|[Ss]he|[Ii]t)\s+are\b)"), u"$1 is"},
    {P(QUILVO_NOT_OBJECT R"(\b([Ww]e|[Tt]hey|[Yy]ou)\s+is\b)"), u"$1 are"},
    {P(QUILVO_NOT_OBJECT R"(\b([Ww]e|[Tt]hey|[Yy]ou)\s+was\b)"), u"$1 were"},
    {P(R"(\b([Tt]here)\s+is\s+(\d+|two|three|four|five|six|seven|eight|nine|ten|many|several|few)\b)"), u"$1 are $2"},
};
#undef QUILVO_NOT_OBJECT

// Articles. A capital "A" or "An" inside a sentence is a name or a letter
// ("Plan A is ready"), not an article; "european" is matched in any case, so
// "a European" comes back as it was. The article and its noun stand on one
// line: "a" ending one line and "of" starting the next are no pair.
const Rule kArticles[] = {
    {P(R"(\b([Aa])[\t ]+([aeioAEIO][a-z]+)\b)"), u"an $2"},
    {P(R"(\b([Aa])[\t ]+(hour|honest|honor(?:able)?|heir)\b)"), u"an $2"},
    {P(R"(\b([Aa]n)[\t ]+(user|university|unique|uniform|universal|unit|useful|useless|(?i:european)|one)\b)"), u"a $2"},
    {P(R"(\b([Aa]n)[\t ]+(?!(?i:hour|honest|honor|honorable|heir)\b)([bcdfghjklmnpqrstvwxyzBCDFGHJKLMNPQRSTVWXYZ][a-z]+)\b)"),
     u"a $2"},
};

QString withCommonWordNames(const QString &text)
{
    const QString subject = TextPattern::withValidUtf16(text);
    return kCommonWordName.replaceAllWith(subject, [&](const QRegularExpressionMatch &m) {
        if (!kProductBefore.matches(subject.left(m.capturedStart()))
            && !kProductAfter.matches(subject.mid(m.capturedEnd(), 32)))
            return m.captured();
        const QString name = m.captured(1).toLower();
        return name.left(1).toUpper() + name.mid(1);
    });
}

QString withClosingPhrasesApart(QString text)
{
    for (const P &phrase : kClosingPhrases) {
        text = phrase.replaceAllWith(text, [](const QRegularExpressionMatch &m) {
            QString closing = QStringLiteral(". ") + TranscriptFormatter::uppercaseFirstLetter(m.captured(1));
            if (m.regularExpression().captureCount() > 1)
                closing += m.captured(2).isEmpty() ? QStringLiteral(".") : m.captured(2);
            return closing;
        });
    }
    return text;
}

QString withPrices(QString text)
{
    const auto priced = [](const QString &current, qsizetype start) {
        return kMoneyBefore.matches(current.left(start));
    };
    for (const Rule &rule : kPrices) {
        const QString current = TextPattern::withValidUtf16(text);
        text = rule.pattern.replaceAllWith(current, [&](const QRegularExpressionMatch &m) {
            return priced(current, m.capturedStart()) ? TextPattern::expandTemplate(rule.replacement, m) : m.captured();
        });
    }
    const QString current = TextPattern::withValidUtf16(text);
    return kFiveHundredAMonth.replaceAllWith(current, [&](const QRegularExpressionMatch &m) {
        return priced(current, m.capturedStart()) ? QStringLiteral("$500/month") : m.captured();
    });
}

QString applyRules(QString text, const Rule *begin, const Rule *end)
{
    for (const Rule *rule = begin; rule != end; ++rule)
        text = rule->pattern.replaceAll(text, rule->replacement);
    return text;
}

template <std::size_t N>
QString applyRules(const QString &text, const Rule (&rules)[N])
{
    return applyRules(text, rules, rules + N);
}

// Whether `position` starts a sentence: only spaces and tabs stand between
// it and the start of the text or a sentence end.
bool startsSentence(const QString &text, qsizetype position)
{
    for (qsizetype i = position - 1; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char(' ') || c == QLatin1Char('\t'))
            continue;
        return c == QLatin1Char('.') || c == QLatin1Char('!') || c == QLatin1Char('?') || c == QChar(0x0964)
            || TextScan::isLineBreak(c.unicode());
    }
    return true;
}

QString fixArticles(QString text)
{
    for (const Rule &rule : kArticles) {
        const QString current = TextPattern::withValidUtf16(text);
        text = rule.pattern.replaceAllWith(current, [&](const QRegularExpressionMatch &m) {
            if (m.captured(1).front() == QLatin1Char('A') && !startsSentence(current, m.capturedStart()))
                return m.captured();
            return TextPattern::expandTemplate(rule.replacement, m);
        });
    }
    return text;
}

// Every word of the personal dictionary's entries, spoken and written, in
// lower case: the user's own words are never autocorrected.
QSet<QString> wordsOf(const QList<DictionaryEntry> &entries)
{
    static const P wordPattern(R"([\p{L}\p{M}]+)");
    QSet<QString> words;
    for (const DictionaryEntry &entry : entries) {
        for (const QString &text : {entry.spoken, entry.replacement}) {
            for (const QRegularExpressionMatch &m : wordPattern.allMatches(text))
                words.insert(m.captured().toLower());
        }
    }
    return words;
}

bool isLettersOnly(const QString &word)
{
    for (qsizetype i = 0; i < word.size();) {
        const TextScan::CodePoint cp = TextScan::codePointAt(word, i);
        if (!TextScan::isLetter(cp.value) && !QChar::isMark(cp.value))
            return false;
        i += cp.size;
    }
    return true;
}

// Straight double quotes in pairs: no space inside a pair (say " hi " →
// say "hi"), one after a mark before an opening quote (said:"go" → said:
// "go") and one between a closing quote and a word. With an odd number of them nothing tells opening from
// closing, and the text is left alone.
QString spaceStraightQuotes(const QString &text)
{
    if (text.count(QLatin1Char('"')) % 2 != 0)
        return text;
    QString out;
    out.reserve(text.size() + 4);
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('"')) {
            out.append(c);
            continue;
        }
        open = !open;
        if (open) {
            if (!out.isEmpty() && QStringView(u",.!?;:").contains(out.back()))
                out.append(QLatin1Char(' '));
            out.append(c);
            while (i + 1 < text.size() && (text.at(i + 1) == QLatin1Char(' ') || text.at(i + 1) == QLatin1Char('\t')))
                ++i;
        } else {
            while (!out.isEmpty() && (out.back() == QLatin1Char(' ') || out.back() == QLatin1Char('\t')))
                out.chop(1);
            out.append(c);
            if (i + 1 < text.size() && text.at(i + 1).isLetterOrNumber())
                out.append(QLatin1Char(' '));
        }
    }
    return out;
}

} // namespace

QString TranscriptFormatter::normalizeSpacingAroundPunctuation(const QString &input, SpeechLanguage language)
{
    const bool french = language == SpeechLanguage::french;
    const ProtectedText literal = LiteralProtection::protect(input);
    QString text = kSpaceRun.replaceAll(literal.text, u" ");
    text = (french ? kSpaceBeforeMarkFrench : kSpaceBeforeMark).replaceAll(text, u"$1");
    if (french) {
        text = kMarkThenTextFrench.replaceAll(text, u"$1 $2");
        text = kFrenchHighMark.replaceAll(text, u" $1");
    } else {
        text = kEllipsis.replaceAll(text, u"... ");
        text = kDoubleStop.replaceAll(text, u". ");
        text = kMarkThenText.replaceAll(text, u"$1 $2");
    }
    text = kSpaceAfterOpeningQuote.replaceAllLiteral(text, u"“");
    text = kSpaceBeforeClosingQuote.replaceAllLiteral(text, u"”");
    text = spaceStraightQuotes(text);
    text = kSpaceRun.replaceAll(text, u" ");
    return literal.restore(text);
}

QString TranscriptFormatter::refineGrammarAndAutocorrect(const QString &input, SpeechLanguage language,
                                                         EnglishSpellingVariant spelling) const
{
    if (language == SpeechLanguage::hinglish) {
        const QString text = applyRules(input, kHinglishContractions);
        return kPronounI.replaceAll(text, u"$1I$2");
    }
    if (!isEnglishGroup(language))
        return input;
    QString text = applyRules(input, kContractions);
    text = applyRules(text, kVerbForms);
    text = applyRules(text, kCompounds);
    text = withClosingPhrasesApart(text);
    text = withPrices(text);
    text = kPronounI.replaceAll(text, u"$1I$2");
    text = kPronounIContraction.replaceAll(text, u"I'$1");
    text = applyRules(text, kNames);
    text = withCommonWordNames(text);
    text = applyRules(text, kAgreement);
    text = fixArticles(text);
    return autocorrect(text, spelling);
}

QString TranscriptFormatter::autocorrect(const QString &input, EnglishSpellingVariant spelling) const
{
    const std::shared_ptr<SpellChecker> checker = m_desktopSpellChecker ? desktopSpellChecker(spelling) : m_spellChecker;
    if (!checker || !checker->hasDictionary())
        return input;
    std::optional<QSet<QString>> personalWords; // read once, when a first correction is due
    QString text = input;
    qsizetype position = 0;
    while (position < text.size()) {
        const std::optional<SpellChecker::WordRange> found = checker->nextMisspelledWord(text, position);
        if (!found || found->offset < position)
            break;
        const QString word = text.mid(found->offset, found->length);
        std::optional<QString> correction;
        if (!word.startsWith(QLatin1String("__")) && !word.startsWith(QLatin1String(ProtectedText::tokenPrefix))
            && isLettersOnly(word))
            correction = checker->correction(word);
        if (correction && correction->toLower() != word.toLower()) {
            if (!personalWords)
                personalWords = wordsOf(m_dictionaryStore ? m_dictionaryStore->entries() : QList<DictionaryEntry>());
            if (personalWords->contains(word.toLower()))
                correction.reset();
        }
        if (!correction || correction->toLower() == word.toLower()) {
            position = found->offset + std::max<qsizetype>(found->length, 1);
            continue;
        }
        text.replace(found->offset, found->length, *correction);
        position = found->offset + std::max<qsizetype>(correction->size(), 1);
    }
    return text;
}
