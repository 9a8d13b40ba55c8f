/*
 * Checks that a spoken correction such as «3 no wait 4» replaces the words it takes back, reports
 * the pair to learn, and leaves ordinary sentences alone. Tables of fixed takes come first, each
 * run through apply() and compared in both text and learned pairs. A slow second implementation in
 * `reference` then works on random takes and must give the same result as the fast one. It borrows
 * the apology test, the count of words taken back and the lesson from the real class, so the
 * comparison covers the search for cues and the rewriting, while the tables cover those borrowed
 * decisions.
 */
#include "TextProcessing/SpokenSelfCorrection.h"

#include "TextProcessing/TextPattern.h"
#include "TextProcessing/TextScan.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

namespace {

// `learned` lists the pairs in the order the cues are handled, which is last cue first, so a take
// with two corrections names the later one first.
struct SelfCorrectionCase {
    const char *name;
    QString input;
    SpeechLanguage language;
    QString text;
    QList<SpokenCorrection> learned;
};

// Uses EXPECT for both values, so a wrong text does not hide a wrong list of learned pairs. The
// name tells which row of a table failed.
void expectApplied(const SelfCorrectionCase &c)
{
    const SpokenSelfCorrection::Result r = SpokenSelfCorrection::apply(c.input, c.language);
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.learned, c.learned) << c.name;
}

} // namespace

// Stays outside the unnamed namespace because GoogleTest finds PrintTo through the namespace of
// the argument's type. Without it a failing comparison would not show the pairs as readable words.
void PrintTo(const SpokenCorrection &correction, std::ostream *out)
{
    *out << '(' << correction.discarded.toStdString() << " -> " << correction.replacement.toStdString() << ')';
}

TEST(SpokenSelfCorrection, ACueReplacesWhatTheWordsAfterItTakeBack)
{
    using L = SpeechLanguage;
    // A learned pair holds only what differs: «the red one» against «the blue one» gives red and
    // blue. The pair is empty when both sides are the same word in another case, when more than
    // four words differ, and when «scratch that» removes a clause without a replacement.
    const SelfCorrectionCase cases[] = {
        {"numbers", "the meeting is at 3 no wait 4", L::english, "the meeting is at 4", {{"3", "4"}}},
        {"a number and its unit", "at 3 pm no wait 4 pm", L::english, "at 4 pm", {{"3", "4"}}},
        {"names", "call Sam no sorry Nora", L::english, "call Nora", {{"Sam", "Nora"}}},
        {"comma after the cue", "send it to Sam, sorry, Nora", L::english, "send it to Nora", {{"Sam", "Nora"}}},
        {"days", "see you monday, I meant tuesday", L::english, "see you tuesday", {{"monday", "tuesday"}}},
        {"restart with the same word", "pick the red one sorry the blue one please", L::english,
         "pick the blue one please", {{"red", "blue"}}},
        {"restart across a sentence end", "I'll be there at 5. No wait, at 6.", L::english, "I'll be there at 6.",
         {{"5", "6"}}},
        {"the same words again", "call Sam no wait sam", L::english, "call sam", {}},
        {"a restart after sorry and a comma", "send it to Sam, sorry, to Nora", L::english, "send it to Nora",
         {{"Sam", "Nora"}}},
        {"near spelling", "install postgress no wait postgres", L::english, "install postgres",
         {{"postgress", "postgres"}}},
        {"Hinglish cue", "2 baje nahi matlab 3 baje", L::hinglish, "3 baje", {{"2", "3"}}},
        {"sorry matlab wins over sorry", "5 baje sorry matlab 6 baje", L::automatic, "6 baje", {{"5", "6"}}},
        {"the smallest correction wins", "one two three four five no wait six seven", L::english,
         "one two three four six seven", {{"five", "six"}}},
        {"more than four differing words are not learned",
         "we go at one two three four five no wait at six seven eight nine ten", L::english,
         "we go at six seven eight nine ten", {}},
        {"runs of spaces collapse after a rewrite", "the  meeting is at 3 no wait 4  pm", L::english,
         "the meeting is at 4 pm", {{"3", "4"}}},
        {"line breaks after the cue stay", "we meet at 3 no wait 4\nok", L::english, "we meet at 4\nok",
         {{"3", "4"}}},
        {"scratch that drops the last clause", "buy milk, eggs scratch that", L::english, "buy milk,", {}},
        {"scratch that drops a lone clause", "buy milk scratch that", L::english, "", {}},
        {"scratch that as its own sentence", "Buy milk, eggs. Scratch that.", L::english, "Buy milk,", {}},
    };
    for (const SelfCorrectionCase &c : cases)
        expectApplied(c);
}

TEST(SpokenSelfCorrection, OrdinarySentencesWithCueWordsStayAsSaid)
{
    // Some rows hold a real cue with nothing to put in place, like «tomorrow no wait», and others
    // hold cue words used as plain speech. The last row has doubled spaces, which must also stay,
    // since spaces are only tidied after a rewrite.
    for (const char *sentence : {
             "I'm sorry about that",
             "well I am sorry you missed it",
             "sorry about the delay",
             "We were sorry to see him go.",
             "We are sorry you were affected by the outage.",
             "So sorry, I forgot to reply.",
             "She said sorry twice.",
             "Thanks Nora, sorry we missed you yesterday.",
             "I can't make it, sorry, I have a dentist appointment.",
             "Sorry to bother you, sorry to ask you this again.",
             "I saw Anna. Sorry, Bob wants to know.",
             "There is no wait time at the clinic.",
             "There was no wait at the bakery today.",
             "That's what I meant to say.",
             "I said what I meant and I meant what I said.",
             "I know that, sorry, what was it?",
             "The cat will scratch that chair.",
             "Please don't scratch that.",
             "Try not to scratch that.",
             "I meant Tuesday",
             "tomorrow no wait",
             "the  meeting   sorry about that",
         }) {
        const QString text = QString::fromUtf8(sentence);
        // The same text serves as input and as expected output, so even a changed space fails the
        // row.
        expectApplied({sentence, text, SpeechLanguage::english, text, {}});
    }
    // Neither the English nor the Hinglish cue may act in these languages, although both act in
    // the tables above under their own language.
    for (const SpeechLanguage language : {SpeechLanguage::french, SpeechLanguage::hindi}) {
        for (const char *sentence : {"the meeting is at 3 no wait 4", "2 baje nahi matlab 3 baje"})
            expectApplied({sentence, QString::fromUtf8(sentence), language, QString::fromUtf8(sentence), {}});
    }
}

TEST(SpokenSelfCorrection, PlaceholdersAreJudgedByWhatTheyStandFor)
{
    const QString time = QStringLiteral("QUILVOLITERALX0END");
    // Tells the rule what a placeholder stands for. With it the word before the cue reads as 3:30,
    // a number that 4 can replace.
    const auto read = [&](const QString &word) { return word == time ? QStringLiteral("3:30") : word; };
    const SpokenSelfCorrection::Result r =
        SpokenSelfCorrection::apply(QStringLiteral("meet at ") + time + QStringLiteral(" no wait 4"),
                                    SpeechLanguage::english, read);
    EXPECT_EQ(r.text, QStringLiteral("meet at 4"));
    // Without the callback the placeholder is just an unknown word, unlike 4, so the same take
    // must come back unchanged.
    EXPECT_EQ(SpokenSelfCorrection::apply(QStringLiteral("meet at ") + time + QStringLiteral(" no wait 4"),
                                          SpeechLanguage::english)
                  .text,
              QStringLiteral("meet at ") + time + QStringLiteral(" no wait 4"));
}

TEST(SpokenSelfCorrection, SeveralCuesAreFoundAgainAfterEachRewrite)
{
    using L = SpeechLanguage;
    const SelfCorrectionCase cases[] = {
        // Two cues in a row act as one.
        {"sorry I meant", "call Sam sorry I meant Nora", L::english, "call Nora", {{"Sam", "Nora"}}},
        {"no wait, sorry", "at 3 no wait, sorry, 4", L::english, "at 4", {{"3", "4"}}},
        {"I'm sorry, I meant", "I'm sorry, I meant to call", L::english, "I'm sorry, I meant to call", {}},
        // Independent cues, last first.
        {"two corrections", "we meet at 3 no wait 4 in room 5 sorry 6", L::english, "we meet at 4 in room 6",
         {{"5", "6"}, {"3", "4"}}},
        // The later rewrite takes the words that held the earlier cue: that
        // cue is gone and nothing points into the shortened text.
        {"a rewrite reaching back past an earlier cue", "x no wait y sorry x no wait z", L::english, "x no wait z",
         {{"y", "z"}}},
        {"an earlier cue far back survives a later rewrite",
         "at 1 no wait at 2 then we talk about the plan for 5 minutes sorry 10 minutes", L::english,
         "at 2 then we talk about the plan for 10 minutes", {{"5", "10"}, {"1", "2"}}},
    };
    for (const SelfCorrectionCase &c : cases)
        expectApplied(c);
}

TEST(SpokenSelfCorrection, ManyCuesStayBoundedAndNeverCrash)
{
    QString text;
    // Each round adds four cue phrases side by side, so the text holds 800 of them in 200 runs
    // with one ordinary word between runs.
    for (int i = 0; i < 200; ++i)
        text += QStringLiteral("word%1 no wait sorry scratch that I meant ").arg(i);
    const SpokenSelfCorrection::Result r = SpokenSelfCorrection::apply(text, SpeechLanguage::english);
    // A correction takes words away and adds none, so the result can never be longer than the
    // input. The exact text is not checked here.
    EXPECT_LE(r.text.size(), text.size());
}

// The rule as first written, searching the whole text before each cue again:
// slow on long texts but plainly right. The fast rule must agree with it.
namespace reference {


const TextPattern &cuePattern()
{
    // «sorry matlab» stands before «sorry» because the first alternative that fits wins; the other
    // way round «matlab» would be left among the replacement words. The tail takes in the comma
    // and white space after a cue, so two cues in a row touch and can be joined. Inside «no wait»
    // only a single space fits, not a line break.
    static const TextPattern pattern(
        "(?i)\\b(?:no\\s*,?\\s*)?(?:sorry matlab|nahi matlab|i meant|scratch that|no wait|sorry)\\b\\s*,?\\s*");
    return pattern;
}

const TextPattern &spaceRuns()
{
    // Line breaks are not in the set, so a rewrite does not pull lines together here.
    static const TextPattern pattern("[\\t ]{2,}");
    return pattern;
}

// What a cue changes: `left` is the text kept in front of it, and `correction` has no value when
// there is nothing to learn.
struct Rewrite {
    QString left;
    std::optional<SpokenCorrection> correction;
    // The marks after a «scratch that» that ended the take go with it.
    bool dropsTheRest = false;
};

// Also true for empty text, so a cue at the very end of a take counts as having no replacement
// after it.
bool onlyMarks(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace() && !QStringLiteral(".!?,;:").contains(c))
            return false;
    }
    return true;
}

// `left` without its last clause (split at ",.!?;"), for "scratch that".
QString withoutLastClause(const QString &left)
{
    // For «buy milk, eggs» the pieces are «buy milk» and « eggs». The last one, trimmed, begins at
    // position 10, and the text before it trims to «buy milk,». A lone clause begins at 0 and
    // leaves nothing.
    static const QString separators = QStringLiteral(",.!?;");
    QStringList pieces;
    QString piece;
    for (const QChar c : left) {
        if (separators.contains(c)) {
            // Marks in a row add no empty piece, so «eggs...» still ends with the clause «eggs».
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
    // The last piece can be blank, as in «a. .»; there is then no clause to cut and the text stays
    // whole.
    const QString clause = TextScan::trimmed(pieces.last());
    if (clause.isEmpty())
        return left;
    // Searches from the end, so in «eggs, eggs» the second word goes and not the first. Marks
    // behind the clause go with it.
    return TextScan::trimmed(QStringView(left).left(left.lastIndexOf(clause)));
}

// Decides what one cue does; no value means that the cue stays in the text as said. `before` is
// handed on untrimmed to the two checks of the real class, while the words are taken from the
// trimmed copy.
std::optional<Rewrite> rewrite(const QString &before, const QString &right, const QString &cue)
{
    const QString lowerCue = cue.toLower();
    const QString left = TextScan::trimmed(before);
    // With no words after the cue only «scratch that» can act, because the other cues need a
    // replacement. This must come before the word comparison, which would have nothing to compare.
    if (onlyMarks(right)) {
        if (lowerCue.contains(QLatin1String("scratch that")) && SpokenSelfCorrection::scratchesTheLastClause(before))
            return Rewrite{withoutLastClause(left), std::nullopt, true};
        return std::nullopt;
    }
    // Asked before any words are compared, so that «sorry we missed you» is not taken as a
    // correction.
    if (SpokenSelfCorrection::isApology(lowerCue, before, right))
        return std::nullopt;
    const QStringList rightWords = TextScan::words(right);
    const QStringList leftWords = TextScan::words(left);
    // At most eight words on each side are compared. The maximum keeps the start at 0 when fewer
    // than eight words came before the cue.
    const QStringList lastEight = leftWords.mid(std::max<qsizetype>(0, leftWords.size() - 8));
    const qsizetype n = SpokenSelfCorrection::takenBack(lastEight, rightWords.mid(0, 8));
    if (n == 0)
        return std::nullopt;
    // The last n words in front of the cue go, and the first n after it are their counterparts.
    // For «pick the red one sorry the blue one please» n is 3: «pick» stays, and «the red one» is
    // set against «the blue one». Joining with single spaces can turn «no», a line break and
    // «wait» into a cue that was not there before.
    return Rewrite{leftWords.mid(0, leftWords.size() - n).join(QLatin1Char(' ')),
                   SpokenSelfCorrection::lesson(leftWords.mid(leftWords.size() - n), rightWords.mid(0, n))};
}

// Line breaks at either end stay, because they belong to the layout of the text that is kept. Text
// made only of blanks gives an empty string, since the two ends stop where they meet.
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


// Works from the last cue to the first. For «at 3 no wait 4» the left part shrinks to «at», the
// rest is «4», and joining them gives «at 4» with the boundary at 2.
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
        // Searches only the part in front of the boundary, so cues that were already left alone or
        // lie in the kept replacement are not met again.
        const QList<QRegularExpressionMatch> cues = cuePattern().allMatches(current.left(boundary));
        if (cues.isEmpty())
            break;
        qsizetype start = cues.last().capturedStart();
        const qsizetype end = cues.last().capturedEnd();
        // Goes back over cues that touch, so «no wait, sorry, » becomes one cue starting at «no».
        // One ordinary word between two cues ends the run.
        for (qsizetype k = cues.size() - 2; k >= 0 && cues.at(k).capturedEnd() == start; --k)
            start = cues.at(k).capturedStart();
        const QString cue = current.mid(start, end - start);

        const QString rightRaw = current.mid(end);
        const std::optional<Rewrite> r = rewrite(current.left(start), TextScan::trimmed(rightRaw), cue);
        // The cue stays in the text, and moving the boundary to its start lets the loop go on to
        // earlier cues. A match is never empty, so the boundary gets smaller.
        if (!r) {
            boundary = start;
            continue;
        }
        const QString rest = r->dropsTheRest ? QString() : trimmedSpacesAndTabs(rightRaw);
        // A space is needed only between two non-empty parts; otherwise a dropped lone clause
        // would leave a stray blank.
        const QString separator = !r->left.isEmpty() && !rest.isEmpty() ? QStringLiteral(" ") : QString();
        current = r->left + separator + rest;
        // If no words are left in front, the boundary is 0 and the loop ends, even when the kept
        // words after the cue hold another cue.
        boundary = r->left.size();
        rewritten = true;
        if (r->correction)
            result.learned.append(*r->correction);
    }

    // Gives back the input itself, so doubled spaces and blanks at the ends survive when no cue
    // acted.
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
    // The single space is listed four times among 13 gaps so that many cues keep their usual form,
    // while the rare gaps split or join them in odd ways.
    static const QStringList gaps = {
        QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("  "),
        QStringLiteral("\t"), QStringLiteral("\n"), QStringLiteral(", "), QStringLiteral(". "),
        QStringLiteral("; "), QStringLiteral("\u00A0"), QStringLiteral(" \n "), QStringLiteral("!"),
    };
    std::uniform_int_distribution<qsizetype> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<qsizetype> gap(0, gaps.size() - 1);
    // About one take in four starts with two spaces, to show whether both versions trim the front
    // at the same point.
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
    // Every run tries new takes. The failing seed is printed, and it gives the same take again
    // with the same standard library, provided the token count is the same too.
    const unsigned firstSeed = std::random_device{}();
    for (unsigned k = 0; k < 40; ++k) {
        const unsigned seed = firstSeed + k;
        std::mt19937 random(seed);
        // The takes with k at 0, 10, 20 and 30 have 3000 tokens and the other 36 have 400, which
        // keeps the slow reference affordable.
        const QString text = generatedTake(random, k % 10 == 0 ? 3000 : 400);
        const SpokenSelfCorrection::Result expected = reference::apply(text);
        const SpokenSelfCorrection::Result actual = SpokenSelfCorrection::apply(text, SpeechLanguage::english);
        // Stops at the first difference, so the printed seed belongs to the first take on which
        // the two versions disagree.
        ASSERT_EQ(actual.text, expected.text) << "seed " << seed;
        ASSERT_EQ(actual.learned, expected.learned) << "seed " << seed;
    }
}
