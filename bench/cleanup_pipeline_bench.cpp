// Time of the whole transcript cleanup per word, for takes of 100, 1,000 and
// 10,000 words, at "balanced" with smart formatting and capitalisation on,
// once without and once with the desktop spell checker. A ratio near 1
// between the time per word of the longest and the shortest take means the
// cleanup grows linearly. Usage:
//   cleanup_pipeline_bench [seconds per measurement]
#include "Platform/EnchantSpellChecker.h"
#include "TextProcessing/PersonalDictionaryStore.h"
#include "TextProcessing/SpokenSelfCorrection.h"
#include "TextProcessing/TranscriptFormatter.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Dictated sentences as a recogniser writes them: fillers, repeats, spoken
// punctuation and numbers, times, names, a link, an address, corrections.
const char *const kSentences[] = {
    "um so I think we should, uh, move the the launch to next monday",
    "the budget is about twenty five thousand comma maybe thirty",
    "can you send the deck to jane.doe@example.org before three thirty pm",
    "you know the real time sync still fails on the iphone app",
    "I I mean it works in chrome but not in safari period",
    "dont forget the review at 10:30 with the open ai team",
    "new paragraph the docs are at https://example.com/docs/setup for now",
    "we was going to ship on friday no wait on thursday",
    "there is three options and a apple a day keeps the doctor away",
    "thanks for your help with the acme corp contract question mark",
    "yeah the github issue is definately fixed in version 2.4.1",
    "so basically the user friendly flow needs one hundred and five steps",
    "well, let me know what you think",
};

QString take(int words, std::mt19937 &random)
{
    QStringList out;
    int count = 0;
    while (count < words) {
        const QStringList sentence =
            QString::fromUtf8(kSentences[random() % std::size(kSentences)]).split(QLatin1Char(' '));
        for (const QString &word : sentence) {
            if (count++ == words)
                break;
            out << word;
        }
    }
    return out.join(QLatin1Char(' '));
}

// Median seconds of one call.
template <typename Call>
double secondsPerCall(Call call, double budget)
{
    std::vector<double> samples;
    QElapsedTimer total;
    total.start();
    while (samples.size() < 5 || (total.nsecsElapsed() < budget * 1e9 && samples.size() < 1000)) {
        QElapsedTimer one;
        one.start();
        if (call().isEmpty())
            std::fprintf(stderr, "empty result\n");
        samples.push_back(double(one.nsecsElapsed()) / 1e9);
    }
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

void run(const char *label, const TranscriptFormatter &formatter, double budget)
{
    std::printf("%s\n", label);
    std::mt19937 random(7);
    double perWordShort = 0;
    for (int words : {100, 1000, 10000}) {
        const QString text = take(words, random);
        const double perCall = secondsPerCall(
            [&] {
                return formatter.clean(text, true, TranscriptCleanupLevel::balanced, true, SpeechLanguage::english,
                                       EnglishSpellingVariant::us);
            },
            budget);
        // Where quadratic growth would show: the repeat windows and the cue
        // rewrites (each runs once or twice per take).
        const double repeats = secondsPerCall([&] { return TranscriptFormatter::collapseRepeatedPhrases(text); }, budget / 4);
        const double cues =
            secondsPerCall([&] { return SpokenSelfCorrection::apply(text, SpeechLanguage::english).text; }, budget / 4);
        const double perWord = perCall / words;
        if (words == 100)
            perWordShort = perWord;
        std::printf("  %6d words: %8.2f ms per take, %6.2f us per word, %6.3f ms per 100 words%s\n", words,
                    perCall * 1e3, perWord * 1e6, perWord * 100 * 1e3,
                    perWord * 100 * 1e3 < 1.0 ? "" : "  (over the 1 ms target)");
        std::printf("                  repeat windows %.2f ms, cue rewrites %.2f ms (once each)\n", repeats * 1e3,
                    cues * 1e3);
        if (words == 10000)
            std::printf("  ratio 10,000 : 100 words (time per word): %.2f\n", perWord / perWordShort);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double budget = argc > 1 ? std::max(0.1, QString::fromLocal8Bit(argv[1]).toDouble()) : 2.0;

    QTemporaryDir folder;
    qputenv("XDG_DATA_HOME", folder.path().toLocal8Bit());
    PersonalDictionaryStore store(QDir(folder.path()).filePath(QStringLiteral("personal-dictionary.json")));
    store.upsert(QStringLiteral("acme corp"), QStringLiteral("ACME Corp."), DictionaryOrigin::manual);
    store.upsert(QStringLiteral("kay eight ess"), QStringLiteral("k8s"), DictionaryOrigin::manual);
    for (int i = 0; i < 50; ++i)
        store.upsert(QStringLiteral("term number %1").arg(i), QStringLiteral("Term%1").arg(i), DictionaryOrigin::manual);

    const TranscriptFormatter plain(store, nullptr);
    run("Without the spell checker", plain, budget);

    // The US dictionary for corrections, knowing the words of the others.
    const std::shared_ptr<SpellChecker> checker = EnchantSpellChecker::sharedEnglish();
    if (!checker->hasDictionary()) {
        std::printf("With the spell checker: no en_US dictionary for Enchant (install hunspell-en-us); skipped.\n");
        return 0;
    }
    const TranscriptFormatter checked(store, checker);
    run("With the spell checker (Enchant, en_US)", checked, budget);
    return 0;
}
