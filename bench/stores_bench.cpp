// How fast the history store searches and the insights are computed with a
// large history: 100,000 entries of about 30 words over two years. Prints the
// median of several rounds of
//   - search() (one page and the count) for a common and a rare query,
//   - loadAll() (100,000 entries decoded),
//   - DictationInsights::compute over all of them.
// Usage:
//   stores_bench [rounds]
#include "Common/SharedObjectScope.h"
#include "Stores/DictationInsights.h"
#include "Stores/TranscriptHistoryStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Fills a temporary history with generated entries, then times searching, loading and computing
// insights on it. word() and sentence() produce the text from one seeded generator, and main()
// writes it through a first store that is closed before a second one opens the same file for the
// measurements. The template median() runs and times whatever action it is given. The steps in
// main() depend on their order: a match count is read right after its search, and the insights
// work on the entries taken after loading.
constexpr int kEntries = 100000;

const QStringList kSyllables = {
    QStringLiteral("ka"), QStringLiteral("lo"), QStringLiteral("mer"), QStringLiteral("ti"), QStringLiteral("van"),
    QStringLiteral("dor"), QStringLiteral("es"), QStringLiteral("qui"), QStringLiteral("ber"), QStringLiteral("no"),
    QStringLiteral("ré"), QStringLiteral("für"), QStringLiteral("sa"), QStringLiteral("pen"), QStringLiteral("tu"),
};
const QStringList kCommon = {
    QStringLiteral("the"), QStringLiteral("and"), QStringLiteral("meeting"), QStringLiteral("please"),
    QStringLiteral("tomorrow"), QStringLiteral("send"), QStringLiteral("report"), QStringLiteral("with"),
};

// One word in three comes from the common list, the others are 1 to 3 syllables run together. A
// given common word thus has a 1 in 24 chance per word, so about 72% of entries of 30 words
// contain "meeting".
QString word(std::mt19937 &random)
{
    std::uniform_int_distribution<int> common(0, 2);
    if (common(random) == 0)
        return kCommon.at(std::uniform_int_distribution<int>(0, int(kCommon.size()) - 1)(random));
    QString w;
    for (int i = std::uniform_int_distribution<int>(1, 3)(random); i > 0; --i)
        w += kSyllables.at(std::uniform_int_distribution<int>(0, int(kSyllables.size()) - 1)(random));
    return w;
}

QString sentence(std::mt19937 &random, int index)
{
    QStringList words;
    for (int i = std::uniform_int_distribution<int>(25, 35)(random); i > 0; --i)
        words << word(random);
    // A word that only a handful of entries hold.
    if (index % 40000 == 7)
        words << QStringLiteral("Zanzibar");
    return words.join(QLatin1Char(' ')) + QLatin1Char('.');
}

double milliseconds(qint64 nanoseconds)
{
    return double(nanoseconds) / 1e6;
}

// Times only the call to body, not the bookkeeping. Needs at least one round; the default of 15
// takes index 7, the exact middle.
template <typename F>
double median(int rounds, F &&body)
{
    std::vector<double> times;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer timer;
        timer.start();
        body();
        times.push_back(milliseconds(timer.nsecsElapsed()));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    SharedObjectScope sharedObjects;
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 15;
    // Declared before the stores, so it is destroyed after them and the folder is still there
    // while they close.
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("transcript-history.json"));
    const HistoryAudioArchive archive(folder.filePath(QStringLiteral("HistoryAudio")));
    // A fixed time zone keeps the day boundaries used by the insights independent of the machine's
    // own setting.
    const UserCalendar calendar(QTimeZone("Europe/Berlin"), Qt::Monday);
    // Read once and used both for the entry dates and for the insights, so the newest entry lies
    // exactly at the reference time.
    const QDateTime now = QDateTime::currentDateTimeUtc();

    {
        // The inner block ends this store's life before the measured one is opened on the same
        // file.
        TranscriptHistoryStore seeding(file, calendar, archive);
        std::mt19937 random(17);
        LocalDatabase &db = seeding.persistence().usableDatabase();
        QElapsedTimer timer;
        timer.start();
        // One transaction spans all the inserts, so they are committed together instead of one at
        // a time.
        db.transaction([&] {
            for (int n = 0; n < kEntries; ++n) {
                // Spread over two years, a few takes a day.
                const QDateTime created = now.addSecs(-qint64(n) * 630);
                const TranscriptHistoryEntry entry{QUuid::createUuid(), created, sentence(random, n), std::nullopt};
                db.put(entry, QStringLiteral("history"), entry.id, created, created, entry.text);
            }
        });
        std::printf("seeded %d entries in %.0f ms\n", kEntries, milliseconds(timer.nsecsElapsed()));
    }

    TranscriptHistoryStore store(file, calendar, archive);
    const double common = median(rounds, [&] { store.search(QStringLiteral("meeting")); });
    // The count belongs to the latest search, so it has to be read before the next query replaces
    // it.
    const qint64 commonCount = store.totalCount();
    const double rare = median(rounds, [&] { store.search(QStringLiteral("zanzibar")); });
    const qint64 rareCount = store.totalCount();
    const double missing = median(rounds, [&] { store.search(QStringLiteral("no such words here")); });
    store.search(QString());
    // Runs a third of the rounds, 5 for the default 15, and at least one so the median has a
    // value.
    const double loadAll = median(std::max(1, rounds / 3), [&] { store.loadAll(); });
    const QList<TranscriptHistoryEntry> entries = store.entries();
    DictationInsights insights;
    const double compute =
        median(rounds, [&] { insights = DictationInsights::compute(entries, calendar, now, 130); });

    std::printf("search common (%lld matches): %.1f ms (target < 50)\n", static_cast<long long>(commonCount), common);
    std::printf("search rare (%lld matches):   %.1f ms (target < 50)\n", static_cast<long long>(rareCount), rare);
    std::printf("search without match:        %.1f ms\n", missing);
    std::printf("loadAll (%lld entries):     %.1f ms\n", static_cast<long long>(entries.size()), loadAll);
    std::printf("insights compute:            %.1f ms (target < 100; %lld words, %lld active days)\n", compute,
                static_cast<long long>(insights.totalWords), static_cast<long long>(insights.activeDays));
    // Checked after the figures are printed. A store error makes the run fail, whereas a missed
    // speed target does not change the exit code.
    if (!store.lastError().isNull()) {
        std::fprintf(stderr, "store error: %s\n", qPrintable(store.lastError()));
        return 1;
    }
    return 0;
}
