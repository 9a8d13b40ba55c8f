// Hesitations, fillers, stutters, non-speech tags and words addressed to the
// assistant.

#include "TranscriptFormatter.h"

#include "SpokenCommandContext.h"
#include "TextPattern.h"
#include "TextScan.h"
#include "TranscriptFormatterLanguages.h"

#include <QSet>

namespace {

using P = TextPattern;
using TextPatternOptions::CI;

const P kNonSpeech(R"(\[(?:blank[_ ]audio|music|noise|silence|inaudible)\]|\((?:inaudible|mumbling)\))", CI);
const P kFiller(R"((?:,[\t ]*)?\b(?:u+m+|u+h+|e+r+m+|a+h+|h+m+|m+h+m+|m{2,}|mm[- ]?hmm+|huh+)\b[,\t ]*)", CI);
const P kConversationalOpener(R"((^|[.!?\n])[\t ]*(?:(?:yeah+|yep)[,;]?[\t ]+|(?:okay|ok|well)[,;][\t ]+))", CI);
// A repeat is the same word again: "you you've" is two words. Group 2 holds
// what separates the last two copies.
const P kHesitationRepeat(
    R"((?<!['’-])\b(i|we|you|the|a|an|to|and|but|so|it|is|are|this|that)\b(?:([\t ,]+)\1\b(?!['’-]\p{L}))+)", CI);
const P kPolishedRepeat(R"((?<!['’-])\b([\p{L}][\p{L}']+)\b(?:([\t ,]+)\1\b(?!['’-]\p{L}))+)", CI);
const P kPolishedFiller(R"((?:,[\t ]*)?\bbasically\b(?:,[\t ]*|[\t ]+))", CI);

const P kAndLikeHonestly(R"((?:,\s*)?\band\s+like\s+honestly,?\s*)", CI);
const P kLikeHonestly(R"((?:,\s*)?\blike\s+honestly,?\s*)", CI);
const P kGreetingSo(R"(\b(hey|hi|hello)\s+([a-zA-Z]+)(?:,)?\s+so\s+(?=(?:we|i|they|he|she|you)\b))", CI);
// "so" is a filler only after an opening word or greeting ("Okay, so we
// start"); after any other clause it means "therefore" ("it broke, so we
// fixed it").
const P kSoAfterOpener(
    R"(((?:^|[.!?\n])[\t ]*(?:okay|ok|well|yeah|yep|right|alright|hey|hi|hello)(?:[\t ]+\p{L}+)?,[\t ]+)so[\t ]+(?=(?:we|i|they|he|she|you)\b))",
    CI);
// "you know" and "I mean" are fillers only where they stand apart from the
// clause: between commas, opening a sentence before a comma, or closing one
// after a comma. "Do you know the way", "I mean it" and "what I mean is"
// keep them.
const P kAsideBetweenCommas(R"(,[\t ]*\b(?:you know|i mean)\b[\t ]*,[\t ]*)", CI);
const P kAsideOpening(R"((^|[.!?\n])[\t ]*\b(?:you know|i mean)\b[\t ]*,[\t ]*)", CI);
const P kAsideClosing(R"(,[\t ]*\b(?:you know|i mean)\b(?=[\t ]*(?:[.!?\n]|$)))", CI);

const P kFrenchFiller(R"((?:,[\t ]*)?\b(?:e+u+h+|b+e+n+|b+a+h+|h+e+u+)\b[,\t ]*)", CI);
const P kFrenchPolished(R"((?:,[\t ]*)?\b(?:tu sais|tu vois|en fait|du coup|genre)\b(?:,[\t ]*|[\t ]+))", CI);
const P kSpanishFiller(R"((?:,[\t ]*)?\b(?:e+h+|e+s+t+e+|a+h+)\b[,\t ]*)", CI);
const P kSpanishPolished(R"((?:,[\t ]*)?\b(?:o sea|sabes|es decir|en plan)\b(?:,[\t ]*|[\t ]+))", CI);
const P kGermanFiller(R"((?:,[\t ]*)?\b(?:ä+h+|ä+h+m+|e+h+|ö+h+)\b[,\t ]*)", CI);
const P kGermanPolished(R"((?:,[\t ]*)?\b(?:sozusagen|quasi|weißt du|halt)\b(?:,[\t ]*|[\t ]+))", CI);
const P kPortugueseFiller(R"((?:,[\t ]*)?\b(?:é+|é+h+|ã+h+)\b[,\t ]*)", CI);
const P kPortuguesePolished(R"((?:,[\t ]*)?\b(?:tipo|sabe|quer dizer|né)\b(?:,[\t ]*|[\t ]+))", CI);
const P kHindiFiller(R"((?:,[\t ]*)?(?:अं+|उ+म+|ह+म्म*|मतलब(?: कि)?|जैसे कि)[,\t ]*)");
const P kHindiPolished(R"((?:,[\t ]*)?(?:वगैरह|यानी)[,\t ]*)");
const P kHinglishFiller(R"((?:,[\t ]*)?(?:\b(?:matlab ki|matlab|yaar)\b|मतलब|जैसे कि|यार)[,\t ]*)", CI);
const P kHinglishPolished(R"((?:,[\t ]*)?(?:\b(?:you know|i mean|basically|waise)\b|वगैरह|यानी)(?:,[\t ]*|[\t ]+))", CI);

const P kDoubledWord(R"((?<!['’-])\b([\p{L}]{2,})\b(?:[\t ,]+\1\b(?!['’-]\p{L}))+)", CI);
const P kSpaceRuns(R"([\t ]{2,})");

const P kDirectiveListening(R"(\bnow\s+(?:\w+\s+){0,3}is\s+listening(?:\s+to\s+me)?\b[.,!]?\s*)", CI);
const P kDirectiveNamedListening(R"(\bquilvo\s+is\s+listening(?:\s+to\s+me)?\b[.,!]?\s*)", CI);
const P kDirectiveNamedNotes(R"(\b(?:hey\s+)?quilvo[,.]?\s+(?:please\s+)?take\s+notes(?:\s+(?:for\s+me|please))?\b[.,!]?\s*)", CI);
const P kDirectiveNotes(R"(\b(?:please\s+)?take\s+notes(?:\s+(?:for\s+me|please))?\b[.,!]?\s*)", CI);
const P kSpaceBeforeSentenceMark(R"(\s+([.!?]))");

// What a removed word at the start of a sentence leaves: the sentence mark
// before it and a space, so two sentences never run together.
QString keepSentenceStart(const QRegularExpressionMatch &m)
{
    const QString mark = m.captured(1);
    if (mark.isEmpty() || TextScan::isLineBreak(mark.front().unicode()))
        return mark;
    return mark + QLatin1Char(' ');
}

// Words that never end a clause, so a comma between two of them is no
// clause boundary ("I, I think").
const QSet<QString> kNeverLast{"i", "we", "the", "a", "an", "and", "but"};
// Verbs after which "you you" is object and subject ("I told you you were
// right").
const QSet<QString> kTellVerbs{
    "tell", "tells", "told", "telling", "show", "showed", "shown", "remind", "reminded", "ask", "asked",
    "promise", "promised", "warn", "warned", "bet", "assure", "assured", "convince", "convinced", "teach",
    "taught", "give", "gave", "send", "sent", "owe", "owed", "thank", "thanked", "see", "saw", "bring", "brought",
};

// A word said twice or more collapses to one, unless grammar asks for both:
// a comma after a word that can end a clause ("Thank you, you were great",
// "I love it, it works"), "that that", "had had", an emphatic "so so", or
// "you you" after a verb like "told".
QString collapseRepeat(const QString &text, const QRegularExpressionMatch &m)
{
    const QString word = m.captured(1).toLower();
    if (m.captured(2).contains(QLatin1Char(',')) && !kNeverLast.contains(word))
        return m.captured();
    const bool twice = TextScan::words(QString(m.captured()).replace(QLatin1Char(','), QLatin1Char(' '))).size() == 2;
    if (twice) {
        if (word == QLatin1String("that") || word == QLatin1String("had") || word == QLatin1String("so"))
            return m.captured();
        if (word == QLatin1String("you") && kTellVerbs.contains(SpokenCommandContext::wordBefore(text, m.capturedStart())))
            return m.captured();
    }
    return m.captured(1);
}

QString collapseRepeats(const QString &input, const P &pattern)
{
    const QString text = TextPattern::withValidUtf16(input);
    return pattern.replaceAllWith(text, [&text](const QRegularExpressionMatch &m) { return collapseRepeat(text, m); });
}

QString englishFillers(QString text, bool polished)
{
    text = kFiller.replaceAll(text, u" ");
    // Sentence openers ("Well,", "Yeah,", "Okay,") carry meaning in a reply;
    // only the stronger cleanup drops them.
    if (polished)
        text = kConversationalOpener.replaceAllWith(text, keepSentenceStart);
    text = collapseRepeats(text, kHesitationRepeat);
    text = kAndLikeHonestly.replaceAll(text, u", ");
    text = kLikeHonestly.replaceAll(text, u" ");
    text = kGreetingSo.replaceAll(text, u"$1 $2, ");
    text = kSoAfterOpener.replaceAll(text, u"$1");
    text = kAsideBetweenCommas.replaceAll(text, u" ");
    text = kAsideOpening.replaceAllWith(text, keepSentenceStart);
    text = kAsideClosing.replaceAll(text, u"");
    if (polished) {
        text = kPolishedFiller.replaceAll(text, u" ");
        text = collapseRepeats(text, kPolishedRepeat);
    }
    return text;
}

QString languageFillers(QString text, const P &filler, const P &polishedFiller, bool polished)
{
    text = filler.replaceAll(text, u" ");
    if (polished)
        text = polishedFiller.replaceAll(text, u" ");
    return text;
}

} // namespace

QString TranscriptFormatter::removeNonSpeechTags(const QString &text)
{
    return kNonSpeech.replaceAll(text, u"");
}

QString TranscriptFormatter::removeDisfluencies(const QString &input, TranscriptCleanupLevel level,
                                                SpeechLanguage language)
{
    QString text = removeNonSpeechTags(input);
    if (level == TranscriptCleanupLevel::literal)
        return text;
    const bool polished = level == TranscriptCleanupLevel::polished;

    switch (language.value()) {
    case SpeechLanguage::automatic:
    case SpeechLanguage::english:
        text = englishFillers(text, polished);
        break;
    case SpeechLanguage::french:
        text = languageFillers(text, kFrenchFiller, kFrenchPolished, polished);
        break;
    case SpeechLanguage::spanish:
        text = languageFillers(text, kSpanishFiller, kSpanishPolished, polished);
        break;
    case SpeechLanguage::german:
        text = languageFillers(text, kGermanFiller, kGermanPolished, polished);
        break;
    case SpeechLanguage::portuguese:
        text = languageFillers(text, kPortugueseFiller, kPortuguesePolished, polished);
        break;
    case SpeechLanguage::hindi:
    case SpeechLanguage::marathi:
        text = languageFillers(text, kHindiFiller, kHindiPolished, polished);
        break;
    case SpeechLanguage::hinglish:
        text = kFiller.replaceAll(text, u" ");
        text = languageFillers(text, kHinglishFiller, kHinglishPolished, polished);
        break;
    default:
        break;
    }

    if (!isEnglishGroup(language))
        text = kDoubledWord.replaceAll(text, u"$1");
    return kSpaceRuns.replaceAll(text, u" ");
}

QString TranscriptFormatter::stripAssistantDirectives(const QString &input, SpeechLanguage language)
{
    if (!isEnglishGroup(language))
        return input;
    QString text = input;
    for (const P *directive : {&kDirectiveListening, &kDirectiveNamedListening, &kDirectiveNamedNotes, &kDirectiveNotes})
        text = directive->replaceAll(text, u" ");
    text = kSpaceRuns.replaceAll(text, u" ");
    text = kSpaceBeforeSentenceMark.replaceAll(text, u"$1");
    return TextScan::trimmed(text);
}
