// Hesitations, fillers, stutters, non-speech tags and words addressed to the
// assistant.

#include "TranscriptFormatter.h"

#include "TextPattern.h"
#include "TextScan.h"
#include "TranscriptFormatterLanguages.h"

namespace {

using P = TextPattern;
constexpr auto CI = TextPattern::CaseInsensitive;

const P kNonSpeech(R"(\[(?:blank[_ ]audio|music|noise|silence|inaudible)\]|\((?:inaudible|mumbling)\))", CI);
const P kFiller(R"((?:,[\t ]*)?\b(?:u+m+|u+h+|e+r+m+|a+h+|h+m+|m+h+m+|m{2,}|mm[- ]?hmm+|huh+)\b[,\t ]*)", CI);
const P kConversationalOpener(R"((^|[.!?\n])[\t ]*(?:(?:yeah+|yep)[,;]?[\t ]+|(?:okay|ok|well)[,;][\t ]+))", CI);
const P kHesitationRepeat(R"(\b(i|we|you|the|a|an|to|and|but|so|it|is|are|this|that)\b(?:[\t ,]+\1\b)+)", CI);
const P kPolishedRepeat(R"(\b([\p{L}][\p{L}']+)\b(?:[\t ,]+\1\b)+)", CI);
const P kPolishedFiller(R"((?:,[\t ]*)?\b(?:you know|i mean|basically)\b(?:,[\t ]*|[\t ]+))", CI);

const P kAndLikeHonestly(R"((?:,\s*)?\band\s+like\s+honestly,?\s*)", CI);
const P kLikeHonestly(R"((?:,\s*)?\blike\s+honestly,?\s*)", CI);
const P kGreetingSo(R"(\b(hey|hi|hello)\s+([a-zA-Z]+)(?:,)?\s+so\s+(?=(?:we|i|they|he|she|you)\b))", CI);
const P kSoAfterComma(R"((?<=,\s)\bso\s+(?=(?:we|i|they|he|she|you)\b))", CI);
const P kYouKnowIMean(R"((?:,[\t ]*)?\b(?:you know|i mean)\b(?:,[\t ]*|[\t ]+))", CI);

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

const P kDoubledWord(R"(\b([\p{L}]{2,})\b(?:[\t ,]+\1\b)+)", CI);
const P kSpaceRuns(R"([\t ]{2,})");

const P kDirectiveListening(R"(\bnow\s+(?:\w+\s+){0,3}is\s+listening(?:\s+to\s+me)?\b[.,!]?\s*)", CI);
const P kDirectiveNamedListening(R"(\bquilvo\s+is\s+listening(?:\s+to\s+me)?\b[.,!]?\s*)", CI);
const P kDirectiveNamedNotes(R"(\b(?:hey\s+)?quilvo[,.]?\s+(?:please\s+)?take\s+notes(?:\s+(?:for\s+me|please))?\b[.,!]?\s*)", CI);
const P kDirectiveNotes(R"(\b(?:please\s+)?take\s+notes(?:\s+(?:for\s+me|please))?\b[.,!]?\s*)", CI);
const P kSpaceBeforeSentenceMark(R"(\s+([.!?]))");

QString englishFillers(QString text, bool polished)
{
    text = kFiller.replaceAll(text, u" ");
    text = kConversationalOpener.replaceAll(text, u"$1");
    text = kHesitationRepeat.replaceAll(text, u"$1");
    text = kAndLikeHonestly.replaceAll(text, u", ");
    text = kLikeHonestly.replaceAll(text, u" ");
    text = kGreetingSo.replaceAll(text, u"$1 $2, ");
    text = kSoAfterComma.replaceAll(text, u"");
    text = kYouKnowIMean.replaceAll(text, u" ");
    if (polished) {
        text = kPolishedFiller.replaceAll(text, u" ");
        text = kPolishedRepeat.replaceAll(text, u"$1");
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
