// Dictated e-mail addresses, clock times, punctuation words and numbers.

#include "TranscriptFormatter.h"

#include "SpokenCommandContext.h"
#include "TextPattern.h"
#include "TextScan.h"
#include "TranscriptFormatterLanguages.h"

#include <QHash>
#include <QSet>

namespace {

using P = TextPattern;
using TextPatternOptions::CI;

// Groups: the command, a local part of one to four words, a domain of one to three words, and the
// ending. The leading command is what allows several words to be glued together as one address.
const P kCommandEmail(
    R"(\b(send(?:\s+it)?\s+to|email)\s+([a-z]+(?:\s+(?:[a-z]+|\d+)){0,3})\s+at\s+([a-z]+(?:\s+[a-z]+){0,2})\s+dot\s+(com|org|net|io|co)\b)",
    CI);
// Here the local part is a single token and the domain must already contain a dot. Ordinary prose
// fits this too, so formatExplicitSpokenEmail asks for further evidence before it rewrites a
// match.
const P kGeneralEmail(R"(\b([a-z][a-z0-9._-]*)\s+at(?:\s+the\s+(?:rate|red))?\s+([a-z][a-z0-9-]*(?:\.[a-z0-9-]+)+)\b)", CI);
// What shows that an address is being spoken, not a place or a page: «at
// the rate», a local part that no word has («j.smith», «sam_lee», «ops24»),
// or an address word a few words before it («my email is sam at …»).
const P kSaidAtTheRate(R"(\s+at\s+the\s+(?:rate|red)\s+)", CI);
const P kAddressLikeLocalPart(R"([._\d])");
// Tested against the text before a match; the closing anchor allows at most two words between the
// address word and the local part.
const P kAddressWordBefore(
    R"(\b(?:e-?mail(?:ed|ing)?|mail|address|addresses|send(?:\s+it)?\s+to|write\s+to|forward(?:\s+it)?\s+to|)"
    R"(cc|bcc|contact|reach)\b(?:\s+\S+){0,2}\s*$)",
    CI);

// "oh five" is a minute too ("twelve oh five am" is 12:05 AM).
const P kClockTime(
    R"(\b(\d{1,2}|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve))"
    R"((?:[.: ]+(\d{1,2}|zero|oh (?:one|two|three|four|five|six|seven|eight|nine)|oh|one|two|three|four|five|six|seven|eight|nine|ten|fifteen|twenty|twenty five|thirty|thirty five|forty|forty five|fifty|fifty five))?)"
    R"(\s*(a\.?m\.?|p\.?m\.?)\b)",
    CI);

const P kFullStop(R"(\b(?:full stop|period)\b)", CI);
const P kComma(R"(\bcomma\b)", CI);
const P kQuestionMark(R"(\b(?:question mark)\b)", CI);
const P kExclamationMark(R"(\b(?:exclamation mark|exclamation point)\b)", CI);
// The word boundary keeps this from matching inside «semicolon», so it can run before kSemicolon.
const P kColon(R"(\bcolon\b)", CI);
const P kSemicolon(R"(\bsemicolon\b)", CI);

// Words that make a compound with a punctuation word when they follow it
// ("period pain", "comma separated", "colon cancer"): then it is no command.
const QSet<QString> kNoHeads;
const QSet<QString> kFullStopHeads{"pain", "pains", "cramp", "cramps", "tracker", "drama", "dramas", "piece",
                                   "pieces", "costume", "costumes", "poverty", "products"};
const QSet<QString> kCommaHeads{"separated", "delimited", "splice", "splices", "key"};
const QSet<QString> kColonHeads{"cancer", "surgery", "screening", "health", "polyp", "polyps", "cleanse", "wall",
                                "lining", "cells"};

// Takes only the full form with hundreds, tens and units and without «and»; the other forms are
// left to kCompoundNumber.
const P kHundredsTensUnits(
    R"(\b(one|two|three|four|five|six|seven|eight|nine)\s+hundred\s+(twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety)\s+(one|two|three|four|five|six|seven|eight|nine)\b)",
    CI);
// Both alternatives sit inside one group, so the word boundaries hold for each.
const P kCompoundNumber(
    R"(\b(?:(?:(?:one|two|three|four|five|six|seven|eight|nine)\s+hundred)"
    R"((?:\s+(?:and\s+)?(?:one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety))?)"
    R"((?:\s+(?:one|two|three|four|five|six|seven|eight|nine))?))"
    R"(|(?:(?:twenty|thirty|forty|fifty|sixty|seventy|eighty|ninety)\s+(?:one|two|three|four|five|six|seven|eight|nine)))\b)",
    CI);

// Used for the local part of an address, where digits are strung together and not added up; «ten»
// is absent and stays a word.
const QHash<QString, QString> kDigitWords{
    {"zero", "0"}, {"one", "1"}, {"two", "2"}, {"three", "3"}, {"four", "4"},
    {"five", "5"}, {"six", "6"}, {"seven", "7"}, {"eight", "8"}, {"nine", "9"},
};

const QHash<QString, int> kHourWords{
    {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5}, {"six", 6},
    {"seven", 7}, {"eight", 8}, {"nine", 9}, {"ten", 10}, {"eleven", 11}, {"twelve", 12},
};

// The keys mirror the minute words in kClockTime, including the single space in «oh five». A word
// added to the pattern but not here would read as no minute, and the time would stay as spoken.
const QHash<QString, int> kMinuteWords{
    {"zero", 0}, {"oh", 0}, {"oh one", 1}, {"oh two", 2}, {"oh three", 3}, {"oh four", 4}, {"oh five", 5},
    {"oh six", 6}, {"oh seven", 7}, {"oh eight", 8}, {"oh nine", 9}, {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5},
    {"six", 6}, {"seven", 7}, {"eight", 8}, {"nine", 9}, {"ten", 10}, {"fifteen", 15},
    {"twenty", 20}, {"twenty five", 25}, {"thirty", 30}, {"thirty five", 35}, {"forty", 40},
    {"forty five", 45}, {"fifty", 50}, {"fifty five", 55},
};

// These values are added as they stand, which is why ten to nineteen belong here and not with the
// tens.
const QHash<QString, int> kUnitWords{
    {"zero", 0}, {"one", 1}, {"two", 2}, {"three", 3}, {"four", 4}, {"five", 5}, {"six", 6},
    {"seven", 7}, {"eight", 8}, {"nine", 9}, {"ten", 10}, {"eleven", 11}, {"twelve", 12},
    {"thirteen", 13}, {"fourteen", 14}, {"fifteen", 15}, {"sixteen", 16}, {"seventeen", 17},
    {"eighteen", 18}, {"nineteen", 19},
};

const QHash<QString, int> kTensWords{
    {"twenty", 20}, {"thirty", 30}, {"forty", 40}, {"fifty", 50},
    {"sixty", 60}, {"seventy", 70}, {"eighty", 80}, {"ninety", 90},
};

QString withoutWhiteSpace(const QString &text)
{
    return TextScan::words(text).join(QString());
}

// Reads ASCII decimal digits only ("٣" is not a minute).
std::optional<int> decimal(const QString &text)
{
    // Nine digits at most, so the value cannot overflow an int.
    if (text.isEmpty() || text.size() > 9)
        return std::nullopt;
    int value = 0;
    for (QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// Each dictated punctuation word replaced by its mark, except where the word
// is used as a noun.
QString punctuationCommands(const QString &text, const P &pattern, const QString &mark, const QSet<QString> &heads)
{
    // The match offsets refer to `subject`, so the noun test has to read that same string and not
    // `text`.
    const QString subject = TextPattern::withValidUtf16(text);
    return pattern.replaceAllWith(subject, [&](const QRegularExpressionMatch &m) {
        if (SpokenCommandContext::isOrdinaryNoun(subject, m.capturedStart(), m.capturedEnd(), heads))
            return m.captured();
        return mark;
    });
}

// Writes one matched time as «7:05 PM», or gives the matched words back when they turn out not to
// be a time. `text` must be the string that was matched, since the words after the match are read
// from it.
QString clockTime(const QRegularExpressionMatch &m, const QString &text)
{
    const QString hourWord = m.captured(1).toLower();
    const int hour = kHourWords.contains(hourWord) ? kHourWords.value(hourWord) : decimal(hourWord).value_or(0);
    // Kept apart from 0, because «oh» and «zero» are real minutes: without a minute the result is
    // «9 PM», with «oh» it is «9:00 PM».
    int minute = -1; // none
    if (m.capturedStart(2) >= 0) {
        const QString minuteWord = m.captured(2).toLower();
        minute = kMinuteWords.contains(minuteWord) ? kMinuteWords.value(minuteWord) : decimal(minuteWord).value_or(-1);
        // «five 75 pm» is no time: writing «5 PM» would drop a number.
        if (minute < 0 || minute >= 60)
            return m.captured();
    }
    // «which one am I» asks a question; «one am» is a time only before
    // anything but the pronoun.
    static const P verbAm(R"(^\s+I\b)");
    // All the conditions must hold: no minute, a lower-case «am» without dots, an hour given as a
    // word, and a capital «I» next. «9 am I» therefore still becomes «9 AM I».
    if (m.capturedStart(2) < 0 && m.captured(3) == QLatin1String("am") && kHourWords.contains(hourWord)
        && verbAm.matches(text.mid(m.capturedEnd())))
        return m.captured();
    const QString suffix = m.captured(3).toLower().contains(QLatin1Char('p')) ? QStringLiteral("PM") : QStringLiteral("AM");
    QString out = QString::number(hour);
    // Padded to two digits: «seven five pm» gives hour 7 and minute 5, written «7:05 PM».
    if (minute >= 0)
        out += QStringLiteral(":%1").arg(minute, 2, 10, QLatin1Char('0'));
    return out + QLatin1Char(' ') + suffix;
}

} // namespace

// Works in two passes: first commands with a spoken «dot com», then single-token local parts
// before a domain that already has its dot.
QString TranscriptFormatter::formatExplicitSpokenEmail(const QString &input, SpeechLanguage language)
{
    if (!isEnglishGroup(language))
        return input;
    const QString text = kCommandEmail.replaceAllWith(input, [](const QRegularExpressionMatch &m) {
        QString local;
        for (const QString &piece : TextScan::words(m.captured(2)))
            local += kDigitWords.value(piece.toLower(), piece);
        return m.captured(1) + QLatin1Char(' ') + local + QLatin1Char('@') + withoutWhiteSpace(m.captured(3))
            + QLatin1Char('.') + m.captured(4).toLower();
    });
    const QString subject = TextPattern::withValidUtf16(text);
    return kGeneralEmail.replaceAllWith(subject, [&](const QRegularExpressionMatch &m) {
        // «contact us at help.example.com» names a page.
        static const P notALocalPart(R"(^(?:me|us|him|her|them|you|it|out|in|up|back|here|there)$)", CI);
        // One sign is enough. The pronoun list limits only the third, since an address word nearby
        // is the weakest evidence. «j.smith at example.com» is joined, while «meet sam at
        // example.com» stays as it is.
        const bool spokenAddress = kSaidAtTheRate.matches(m.captured()) || kAddressLikeLocalPart.matches(m.captured(1))
            || (kAddressWordBefore.matches(subject.left(m.capturedStart())) && !notALocalPart.matches(m.captured(1)));
        if (!spokenAddress)
            return m.captured();
        // Only the domain is lowered; the local part keeps the case it came with.
        return m.captured(1) + QLatin1Char('@') + m.captured(2).toLower();
    });
}

QString TranscriptFormatter::formatExplicitSpokenTimes(const QString &text, SpeechLanguage language)
{
    if (!isEnglishGroup(language))
        return text;
    // clockTime looks past the match, so the pattern and the callback must share this one string.
    const QString subject = TextPattern::withValidUtf16(text);
    return kClockTime.replaceAllWith(subject, [&](const QRegularExpressionMatch &m) { return clockTime(m, subject); });
}

QString TranscriptFormatter::applySpokenPunctuation(const QString &input, SpeechLanguage language)
{
    // Hinglish is admitted here by name; the e-mail, time and number steps test isEnglishGroup
    // alone.
    if (!isEnglishGroup(language) && language != SpeechLanguage::hinglish)
        return input;
    // Each pass works on the result of the one before. Only the word itself is replaced, so the
    // space in front of it remains.
    QString text = punctuationCommands(input, kFullStop, QStringLiteral("."), kFullStopHeads);
    text = punctuationCommands(text, kComma, QStringLiteral(","), kCommaHeads);
    text = punctuationCommands(text, kQuestionMark, QStringLiteral("?"), kNoHeads);
    text = punctuationCommands(text, kExclamationMark, QStringLiteral("!"), kNoHeads);
    text = punctuationCommands(text, kColon, QStringLiteral(":"), kColonHeads);
    return punctuationCommands(text, kSemicolon, QStringLiteral(";"), kNoHeads);
}

QString TranscriptFormatter::formatSpokenCardinalNumbers(const QString &input, SpeechLanguage language)
{
    if (!isEnglishGroup(language))
        return input;
    const QString text = TextPattern::withValidUtf16(input);
    const QString hundreds = kHundredsTensUnits.replaceAllWith(text, [](const QRegularExpressionMatch &m) {
        // «three hundred twenty five» is 100 * 3 + 20 + 5, written 325.
        return QString::number(100 * kUnitWords.value(m.captured(1).toLower()) + kTensWords.value(m.captured(2).toLower())
                               + kUnitWords.value(m.captured(3).toLower()));
    });
    // The second pattern runs only on text in which the first changed nothing.
    if (hundreds != text)
        return hundreds;
    return kCompoundNumber.replaceAllWith(text, [](const QRegularExpressionMatch &m) {
        int total = 0;
        // Adds words from left to right and multiplies at «hundred»: «two hundred and five» goes
        // 2, 200, 205. «and» is in none of the tables and adds nothing.
        for (const QString &word : TextScan::words(m.captured().toLower())) {
            if (kUnitWords.contains(word))
                total += kUnitWords.value(word);
            else if (kTensWords.contains(word))
                total += kTensWords.value(word);
            else if (word == QLatin1String("hundred"))
                total = std::max(total, 1) * 100;
        }
        return total >= 1 ? QString::number(total) : m.captured();
    });
}
