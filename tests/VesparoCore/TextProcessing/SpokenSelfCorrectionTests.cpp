#include "TextProcessing/SpokenSelfCorrection.h"

#include "TextProcessing/TextPattern.h"
#include "TextProcessing/TextScan.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

struct Case {
    const char *name;
    QString input;
    SpeechLanguage language;
    QString text;
    QList<SpokenCorrection> learned;
};

} // namespace

TEST(SpokenSelfCorrection, RewritesTheWordsBeforeEachCue)
{
    using L = SpeechLanguage;
    const Case cases[] = {
        {"no wait", "the meeting is at 3 no wait 4", L::english, "the meeting is at 4", {{"3", "4"}}},
        {"only as many words as follow", "at 3 no wait 4 pm", L::english, "4 pm", {{"at 3", "4 pm"}}},
        {"no before sorry is no apology", "call Sam no sorry Nora", L::english, "call Nora", {{"Sam", "Nora"}}},
        {"Hinglish cue", "2 baje nahi matlab 3 baje", L::hinglish, "3 baje", {{"2 baje", "3 baje"}}},
        {"sorry matlab wins over sorry", "5 baje sorry matlab 6 baje", L::automatic, "6 baje",
         {{"5 baje", "6 baje"}}},
        {"comma after the cue", "send it to Sam, sorry, Nora", L::english, "send it to Nora", {{"Sam,", "Nora"}}},
        {"I'm sorry is an apology", "I'm sorry about that", L::english, "I'm sorry about that", {}},
        {"I am sorry is an apology", "well I am sorry you missed it", L::english, "well I am sorry you missed it",
         {}},
        {"sorry about is an apology", "sorry about the delay", L::english, "sorry about the delay", {}},
        {"scratch that drops the last clause", "buy milk, eggs scratch that", L::english, "buy milk,", {}},
        {"scratch that drops a lone clause", "buy milk scratch that", L::english, "", {}},
        {"no words before the cue", "I meant Tuesday", L::english, "I meant Tuesday", {}},
        {"four words on each side", "pick the red one sorry the blue one please", L::english,
         "the blue one please", {{"pick the red one", "the blue one please"}}},
        {"more than four words is not learned", "one two three four five no wait six seven eight nine ten",
         L::english, "six seven eight nine ten", {}},
        {"at most eight words go", "a b c d e f g h i j no wait k l m n o p q r s t", L::english,
         "a b k l m n o p q r s t", {}},
        {"same words in another case are not learned", "call Sam no wait sam", L::english, "call sam", {}},
        {"a cue at the very end without scratch that", "tomorrow no wait", L::english, "tomorrow no wait", {}},
        {"runs of spaces collapse after a rewrite", "the  meeting is at 3 no wait 4  pm", L::english,
         "the meeting is 4 pm", {{"at 3", "4 pm"}}},
        {"spacing stays when nothing is rewritten", "the  meeting   sorry about that", L::english,
         "the  meeting   sorry about that", {}},
        {"line breaks after the cue stay", "we meet at 3 no wait 4\nok", L::english, "we meet 4\nok",
         {{"at 3", "4 ok"}}},
        {"other languages pass through", "the meeting is at 3 no wait 4", L::french,
         "the meeting is at 3 no wait 4", {}},
        {"Hindi passes through", "2 baje nahi matlab 3 baje", L::hindi, "2 baje nahi matlab 3 baje", {}},
    };
    for (const Case &c : cases) {
        const SpokenSelfCorrection::Result r = SpokenSelfCorrection::apply(c.input, c.language);
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.learned, c.learned) << c.name;
    }
}

TEST(SpokenSelfCorrection, SeveralCuesAreFoundAgainAfterEachRewrite)
{
    using L = SpeechLanguage;
    const Case cases[] = {
        // Two cues in a row act as one.
        {"sorry I meant", "call Sam sorry I meant Nora", L::english, "call Nora", {{"Sam", "Nora"}}},
        {"no wait, sorry", "at 3 no wait, sorry, 4", L::english, "at 4", {{"3", "4"}}},
        {"I'm sorry, I meant", "I'm sorry, I meant to call", L::english, "I'm sorry, I meant to call", {}},
        // Independent cues, last first.
        {"two corrections", "we meet at 3 no wait 4 in room 5 sorry 6", L::english, "4 in room 6",
         {{"5", "6"}, {"we meet at 3", "4 in room 6"}}},
        // The later rewrite takes the words that held the earlier cue: that
        // cue is gone and nothing points into the shortened text.
        {"a rewrite reaching back past an earlier cue", "x no wait y z sorry a b c d", L::english, "x a b c d",
         {{"no wait y z", "a b c d"}}},
        {"an earlier cue far back survives a later rewrite",
         "tea no wait coffee then we talk about the plan sorry the budget", L::english,
         "coffee then we talk about the budget", {{"the plan", "the budget"}, {"tea", "coffee"}}},
    };
    for (const Case &c : cases) {
        const SpokenSelfCorrection::Result r = SpokenSelfCorrection::apply(c.input, c.language);
        EXPECT_EQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.learned, c.learned) << c.name;
    }
}

TEST(SpokenSelfCorrection, ManyCuesStayBoundedAndNeverCrash)
{
    QString text;
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("word%1 no wait sorry scratch that I meant ").arg(i);
    const SpokenSelfCorrection::Result r = SpokenSelfCorrection::apply(text, SpeechLanguage::english);
    EXPECT_LE(r.text.size(), text.size());
}

// The rule as first written, searching the whole text before each cue again:
// slow on long texts but plainly right. The fast rule must agree with it.
namespace reference {


const TextPattern &cuePattern()
{
    static const TextPattern pattern(
        "(?i)\\b(?:no\\s*,?\\s*)?(?:sorry matlab|nahi matlab|i meant|scratch that|no wait|sorry)\\b\\s*,?\\s*");
    return pattern;
}

const TextPattern &spaceRuns()
{
    static const TextPattern pattern("[\\t ]{2,}");
    return pattern;
}

struct Rewrite {
    QString left;
    std::optional<SpokenCorrection> correction;
};

bool learnable(const QStringList &discarded, const QStringList &replacement)
{
    const auto fits = [](const QStringList &words) { return words.size() >= 1 && words.size() <= 4; };
    return fits(discarded) && fits(replacement)
        && discarded.join(QLatin1Char(' ')).compare(replacement.join(QLatin1Char(' ')), Qt::CaseInsensitive) != 0;
}

// «sorry about the delay» is an apology, not a correction.
bool isApologyContinuation(const QString &cue, const QString &right)
{
    const QString c = cue.toLower();
    if (!c.contains(QLatin1String("sorry")) || c.contains(QLatin1String("no")) || c.contains(QLatin1String("matlab")))
        return false;
    const QString r = right.toLower();
    for (const char *start : {"about ", "for ", "that ", "but "}) {
        if (r.startsWith(QLatin1String(start)))
            return true;
    }
    return false;
}

// `left` without its last clause (split at ",.!?;"), for "scratch that".
QString withoutLastClause(const QString &left)
{
    static const QString separators = QStringLiteral(",.!?;");
    QStringList pieces;
    QString piece;
    for (const QChar c : left) {
        if (separators.contains(c)) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    if (pieces.isEmpty())
        return QString();
    const QString clause = TextScan::trimmed(pieces.last());
    if (clause.isEmpty())
        return left;
    return TextScan::trimmed(QStringView(left).left(left.lastIndexOf(clause)));
}

std::optional<Rewrite> rewrite(const QString &left, const QString &right, const QString &cue)
{
    if (right.isEmpty()) {
        if (cue.toLower().contains(QLatin1String("scratch that")))
            return Rewrite{withoutLastClause(left), std::nullopt};
        return std::nullopt;
    }
    if (isApologyContinuation(cue, right))
        return std::nullopt;
    const QStringList rightWords = TextScan::words(right);
    const QStringList leftWords = TextScan::words(left);
    const qsizetype n = std::min({rightWords.size(), leftWords.size(), qsizetype(8)});
    if (n == 0)
        return std::nullopt;
    const QStringList discarded = leftWords.mid(leftWords.size() - n);
    const QStringList replacement = rightWords.mid(0, n);
    Rewrite r{leftWords.mid(0, leftWords.size() - n).join(QLatin1Char(' ')), std::nullopt};
    if (learnable(discarded, replacement))
        r.correction = SpokenCorrection{discarded.join(QLatin1Char(' ')), replacement.join(QLatin1Char(' '))};
    return r;
}

bool endsAnApology(QStringView before)
{
    const QString tail = before.right(8).toString().toLower();
    return tail.endsWith(QLatin1String("i'm ")) || tail.endsWith(QLatin1String("im "))
        || tail.endsWith(QLatin1String("i am "));
}

QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start).toString();
}


SpokenSelfCorrection::Result apply(const QString &text)
{
    SpokenSelfCorrection::Result result{text, {}};
    bool rewritten = false;
    // Cues before `boundary` are still to be handled. After a rewrite the
    // text in front of it has changed, so the cues are searched again there
    // instead of trusting positions found before.
    qsizetype boundary = text.size();
    while (boundary > 0) {
        QString &current = result.text;
        const QList<QRegularExpressionMatch> cues = cuePattern().allMatches(current.left(boundary));
        if (cues.isEmpty())
            break;
        qsizetype start = cues.last().capturedStart();
        const qsizetype end = cues.last().capturedEnd();
        for (qsizetype k = cues.size() - 2; k >= 0 && cues.at(k).capturedEnd() == start; --k)
            start = cues.at(k).capturedStart();
        const QString cue = current.mid(start, end - start);

        const QString lowerCue = cue.toLower();
        if (lowerCue.contains(QLatin1String("sorry")) && !lowerCue.contains(QLatin1String("matlab"))
            && endsAnApology(QStringView(current).left(start))) {
            boundary = start;
            continue;
        }

        const QString left = TextScan::trimmed(QStringView(current).left(start));
        const QString rightRaw = current.mid(end);
        const std::optional<Rewrite> r = rewrite(left, TextScan::trimmed(rightRaw), cue);
        if (!r) {
            boundary = start;
            continue;
        }
        const QString rest = trimmedSpacesAndTabs(rightRaw);
        const QString separator = !r->left.isEmpty() && !rest.isEmpty() ? QStringLiteral(" ") : QString();
        current = r->left + separator + rest;
        boundary = r->left.size();
        rewritten = true;
        if (r->correction)
            result.learned.append(*r->correction);
    }

    if (!rewritten)
        return {text, {}};
    result.text = TextScan::trimmed(spaceRuns().replaceAllLiteral(result.text, u" "));
    return result;
}

} // namespace reference

namespace {

// Words, cues (some split by a line break or doubled spaces, which only count
// once a rewrite has joined the words), apologies, clause marks, non-BMP
// letters and an unpaired surrogate.
QString generatedTake(std::mt19937 &random, int tokens)
{
    static const QStringList pieces = {
        QStringLiteral("the"), QStringLiteral("meeting"), QStringLiteral("at"), QStringLiteral("3"),
        QStringLiteral("Nora"), QStringLiteral("about"), QStringLiteral("for"), QStringLiteral("but"),
        QStringLiteral("that"), QStringLiteral("I'm"), QStringLiteral("I am"), QStringLiteral("im"),
        QStringLiteral("no wait"), QStringLiteral("No, wait"), QStringLiteral("no\nwait"),
        QStringLiteral("no  wait"), QStringLiteral("sorry"), QStringLiteral("Sorry,"), QStringLiteral("no sorry"),
        QStringLiteral("sorry matlab"), QStringLiteral("sorry\nmatlab"), QStringLiteral("nahi matlab"),
        QStringLiteral("I meant"), QStringLiteral("scratch that"), QStringLiteral("scratch that."),
        QStringLiteral("sorryx"), QStringLiteral("x,sorry"), QStringLiteral("no"), QStringLiteral("baje"),
        QStringLiteral("\U0001F600"), QStringLiteral("\U0001D400bc"), QString(QChar(0xD800)),
        QStringLiteral("caf\u00E9"), QStringLiteral("\u05E9\u05DC\u05D5\u05DD"),
    };
    static const QStringList gaps = {
        QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("  "),
        QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral(", "), QStringLiteral(". "),
        QStringLiteral("; "), QStringLiteral("\u00A0"), QStringLiteral(" \n "), QStringLiteral("!"),
    };
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<qsizetype> gap(0, gaps.size() - 1);
    QString text = random() % 4 == 0 ? QStringLiteral("  ") : QString();
    for (int i = 0; i < tokens; ++i) {
        text += pieces.at(piece(random));
        text += gaps.at(gap(random));
    }
    return text;
}

} // namespace

TEST(SpokenSelfCorrection, LongTakesWithManyCuesGiveWhatTheSimpleRuleGives)
{
    const unsigned firstSeed = std::random_device{}();
    for (unsigned k = 0; k < 40; ++k) {
        const unsigned seed = firstSeed + k;
        std::mt19937 random(seed);
        const QString text = generatedTake(random, k % 10 == 0 ? 3000 : 400);
        const SpokenSelfCorrection::Result expected = reference::apply(text);
        const SpokenSelfCorrection::Result actual = SpokenSelfCorrection::apply(text, SpeechLanguage::english);
        ASSERT_EQ(actual.text, expected.text) << "seed " << seed;
        ASSERT_EQ(actual.learned, expected.learned) << "seed " << seed;
    }
}
