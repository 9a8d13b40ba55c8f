// How long the personal dictionary takes to find its replacements in a
// take: 5,000 entries (one to four words, mixed lengths, some non-ASCII)
// against a transcript of 500 words. Prints the median time of
// protectReplacements and, apart from it, the first call after a change of
// the dictionary, which rebuilds the matcher. Usage:
//   dictionary_match_bench [rounds]
#include "Common/SharedObjectScope.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Mixes plain ASCII, accented Latin, Devanagari with combining signs, CJK and an emoji that takes
// two UTF-16 units. Upper-casing can change the length too: "ße" becomes "SSE".
const QStringList kSyllables = {
    QStringLiteral("ka"), QStringLiteral("lo"), QStringLiteral("mer"), QStringLiteral("ti"), QStringLiteral("van"),
    QStringLiteral("dor"), QStringLiteral("es"), QStringLiteral("qui"), QStringLiteral("ber"), QStringLiteral("no"),
    QStringLiteral("ré"), QStringLiteral("für"), QStringLiteral("ße"), QStringLiteral("ção"), QStringLiteral("नम"),
    QStringLiteral("स्ते"), QStringLiteral("東京"), QStringLiteral("😀"),
};

// Joins one to four random syllables. The result holds no space, which the word count in main
// relies on.
QString word(std::mt19937 &random)
{
    std::uniform_int_distribution<int> syllables(1, 4);
    // Both ends of the distribution are inclusive, hence the size less one.
    std::uniform_int_distribution<int> pick(0, int(kSyllables.size()) - 1);
    QString w;
    for (int i = syllables(random); i > 0; --i)
        w += kSyllables.at(pick(random));
    return w;
}

double milliseconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    // atoi gives 0 for text that is no number, which becomes one round, so the median below has at
    // least one sample.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 200;
    QTemporaryDir folder;
    // The fixed seed repeats the same entries and transcript from run to run with the same
    // standard library.
    std::mt19937 random(7);

    // The entries reach the store through its one-time import of the older
    // file, which writes them in a single transaction.
    QStringList spokenForms;
    QJsonArray entries;
    std::uniform_int_distribution<int> words(1, 4);
    // Counts the entries kept, not the attempts: a spoken form drawn twice is skipped, so the file
    // ends up with 5,000 distinct ones.
    while (entries.size() < 5000) {
        QStringList parts;
        for (int i = words(random); i > 0; --i)
            parts << word(random);
        const QString spoken = parts.join(QLatin1Char(' '));
        if (spokenForms.contains(spoken))
            continue;
        spokenForms << spoken;
        entries.append(QJsonObject{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                                   {"spoken", spoken},
                                   {"replacement", spoken.toUpper()},
                                   {"origin", "manual"},
                                   {"isSnippet", false}});
    }
    const QString legacy = folder.filePath(QStringLiteral("personal-dictionary.json"));
    QFile file(legacy);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(entries).toJson()) < 0)
        return 1;
    // Closing flushes what is still buffered; the store on the next line reads the file by its
    // path.
    file.close();
    PersonalDictionaryStore store(legacy);
    // A short or failed import would time a smaller dictionary, so the run stops here instead of
    // printing a figure.
    if (store.entries().size() != 5000) {
        std::fprintf(stderr, "store holds %lld entries: %s\n", qlonglong(store.entries().size()),
                     qPrintable(store.lastError()));
        return 1;
    }

    // 500 words: about one in five a dictionary form, the rest other words.
    QStringList transcript;
    std::uniform_int_distribution<int> chance(0, 4);
    // Draws an index into the spoken forms, so a form may occur more than once in the transcript.
    std::uniform_int_distribution<int> entry(0, int(spokenForms.size()) - 1);
    int total = 0;
    while (total < 500) {
        const QString next = chance(random) == 0 ? spokenForms.at(entry(random)) : word(random);
        // A form with three spaces counts as four words. The last pick can overshoot: 499 words
        // plus a form of four gives 503.
        total += int(next.count(QLatin1Char(' '))) + 1;
        transcript << next;
    }
    const QString text = transcript.join(QStringLiteral(", "));

    // Taken before the upsert further down, so the report gives the size that the rounds were
    // timed with.
    const qsizetype entryCount = store.entries().size();
    QElapsedTimer timer;
    timer.start();
    // Timed apart from the rounds because this call still has the matcher to build.
    const qsizetype found = store.protectReplacements(text).replacements.size();
    const qint64 firstCall = timer.nsecsElapsed();

    std::vector<qint64> times;
    for (int i = 0; i < rounds; ++i) {
        timer.restart();
        (void)store.protectReplacements(text);
        times.push_back(timer.nsecsElapsed());
    }
    std::sort(times.begin(), times.end());
    // With 200 rounds this is index 100, the upper of the two middle values.
    const double median = milliseconds(times[times.size() / 2]);

    // The change itself stays outside the timing: the timer restarts after it, so just the next
    // call is measured.
    store.upsert(QStringLiteral("zzz new entry"), QStringLiteral("ZZZ"), DictionaryOrigin::manual);
    timer.restart();
    (void)store.protectReplacements(text);
    const double afterChange = milliseconds(timer.nsecsElapsed());

    std::printf("entries: %lld, transcript: %d words, %lld characters, %lld replacements found\n",
                qlonglong(entryCount), total, qlonglong(text.size()), qlonglong(found));
    std::printf("protectReplacements median over %d rounds: %.3f ms (target under 5 ms)\n", rounds, median);
    std::printf("first call after loading: %.3f ms\n", milliseconds(firstCall));
    // The call after a change both rebuilds and matches; taking off the median match leaves the
    // rebuild. For example, 12 ms less a median of 3 ms gives about 9 ms.
    std::printf("first call after a dictionary change: %.3f ms, of which the rebuild is about %.3f ms\n", afterChange,
                afterChange - median);
    return 0;
}
