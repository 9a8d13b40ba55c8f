// How long the offline style formatter takes on a long dictation: 1,000
// words in 60 sentences, some of them spoken lists, formatted in each style.
// Prints the median time per call against a budget of 5 ms. Usage:
//   local_writing_bench [rounds]
#include "Common/SharedObjectScope.h"
#include "TextProcessing/TextScan.h"
#include "Writing/LocalWritingAssistant.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Builds one long dictation from fixed word lists and times the formatter on it, style by style.
// The lists feed dictation(), which draws from them with a seeded generator and returns a single
// string that main() reuses for each style and round. For each style main() makes one untimed
// call, then times the rest one by one and compares their median with the budget. The exit code is
// 1 as soon as one style is over, so a script can use the result.
const QStringList kWords = {
    QStringLiteral("project"), QStringLiteral("budget"), QStringLiteral("meeting"), QStringLiteral("review"),
    QStringLiteral("the"), QStringLiteral("team"), QStringLiteral("will"), QStringLiteral("send"),
    QStringLiteral("report"), QStringLiteral("friday"), QStringLiteral("we"), QStringLiteral("need"),
    QStringLiteral("customer"), QStringLiteral("launch"), QStringLiteral("about"), QStringLiteral("schedule"),
    QStringLiteral("design"), QStringLiteral("notes"), QStringLiteral("quickly"), QStringLiteral("café"),
};
const QStringList kItems = {
    QStringLiteral("milk"), QStringLiteral("eggs"), QStringLiteral("bread"), QStringLiteral("coffee beans"),
    QStringLiteral("charger"), QStringLiteral("passport"), QStringLiteral("olive oil"), QStringLiteral("apples"),
};
const QStringList kCues = {
    QStringLiteral("thanks for waiting"), QStringLiteral("however the plan changed"),
    QStringLiteral("can you confirm"), QStringLiteral("please review it"),
};

// 60 sentences of about 1,000 words: plain talk with cue phrases, and a list
// every sixth sentence.
QString dictation()
{
    // The fixed seed repeats the same draws from run to run with the same standard library, so
    // timings of two builds compare like with like.
    std::mt19937 random(11);
    std::uniform_int_distribution<int> pickWord(0, int(kWords.size()) - 1);
    std::uniform_int_distribution<int> pickItem(0, int(kItems.size()) - 1);
    std::uniform_int_distribution<int> pickCue(0, int(kCues.size()) - 1);
    QStringList sentences;
    sentences << QStringLiteral("hey sam i need the numbers");
    // Starts at 1 because the greeting is already in the list. Multiples of 6 up to 54 give 9 list
    // sentences, and the other 50 are plain talk of 14 words plus a cue of 3 or 4.
    for (int i = 1; i < 60; ++i) {
        QStringList words;
        if (i % 6 == 0) {
            words << QStringLiteral("make me a grocery list of");
            for (int n = 0; n < 5; ++n)
                words << kItems.at(pickItem(random)) + u',';
            words << QStringLiteral("and") << kItems.at(pickItem(random));
        } else {
            for (int n = 0; n < 14; ++n)
                words << kWords.at(pickWord(random));
            words << kCues.at(pickCue(random));
        }
        sentences << words.join(u' ');
    }
    sentences << QStringLiteral("thanks john");
    // The separator goes between sentences, so the closing thanks ends without a full stop.
    return sentences.join(QStringLiteral(". "));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    // Text that is not a number becomes 0 and is raised to 1, which keeps the median below from
    // indexing an empty vector.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 100;
    const QString text = dictation();
    std::printf("Dictation: %lld words, %d rounds per style, budget 5.000 ms per call\n",
                static_cast<long long>(TextScan::wordCount(text)), rounds);

    bool withinBudget = true;
    for (const LocalWritingStyle &style : LocalWritingStyle::allCases()) {
        LocalWritingAssistant::deterministicClean(text, style); // compiles the expressions
        std::vector<qint64> times;
        times.reserve(size_t(rounds));
        // Adds up the output lengths so that each result is used; divided by the rounds at the
        // end, it gives the characters of one call.
        qsizetype sink = 0;
        for (int i = 0; i < rounds; ++i) {
            QElapsedTimer timer;
            timer.start();
            sink += LocalWritingAssistant::deterministicClean(text, style).size();
            times.push_back(timer.nsecsElapsed());
        }
        std::sort(times.begin(), times.end());
        // With 100 rounds this takes index 50, the upper of the two middle values, and turns
        // nanoseconds into milliseconds.
        const double median = double(times[times.size() / 2]) / 1e6;
        withinBudget = withinBudget && median <= 5.0;
        std::printf("%-8s median %7.3f ms  %s  (%lld characters out)\n", qPrintable(style.rawValue()), median,
                    median <= 5.0 ? "ok  " : "OVER", static_cast<long long>(sink / rounds));
    }
    return withinBudget ? 0 : 1;
}
