#include "TextProcessing/HinglishRomanizer.h"

#include <QtConcurrent>

#include <gtest/gtest.h>

namespace {

struct RomanizationCase {
    const char *devanagari;
    const char *latin;
};

} // namespace

TEST(HinglishRomanizer, WritesDevanagariInChatSpelling)
{
    const RomanizationCase cases[] = {
        {"हिंदी", "hindee"},
        {"मैं", "main"},
        {"क्या", "kyaa"},
        {"दिल्ली", "dillee"},
        {"नमस्ते", "namaste"},
        {"मैं ठीक हूँ", "main theek hoon"},
        // Inherent vowels inside a word are written, at its end dropped.
        {"कमल", "kamal"},
        {"कमल है", "kamal hai"},
        {"कमल, है.", "kamal, hai."},
        // Nukta letters, precomposed (U+095B) or with a separate nukta sign.
        {"\u095Bरूर", "zaroor"},
        {"ज\u093Cरूर", "zaroor"},
        {"फ़ोन", "fon"},
        // A nukta after a consonant without a nukta form stays as it is.
        {"म\u093C", "m\u093C"},
        {"हँस", "hans"},
        {"अंतःकरण", "anthakaran"},
        {"क्", "k"},
        // Zero-width joiners inside a cluster change nothing.
        {"क\u200D्\u200Dया", "kyaa"},
        {"न\u200Cम\u200Cस्\u200Cते", "namaste"},
        {"Hi, दुनिया!", "Hi, duniyaa!"},
        {"", ""},
        {"plain text, 42", "plain text, 42"},
    };
    for (const RomanizationCase &c : cases) {
        EXPECT_EQ(HinglishRomanizer::romanize(QString::fromUtf8(c.devanagari)), QString::fromUtf8(c.latin))
            << c.devanagari;
    }
}

TEST(HinglishRomanizer, LatinTextComesBackComposed)
{
    // Decomposed on the way in, composed again on the way out.
    const QString composed = QStringLiteral("café naïve");
    EXPECT_EQ(HinglishRomanizer::romanize(composed), composed);
    EXPECT_EQ(HinglishRomanizer::romanize(composed.normalized(QString::NormalizationForm_D)), composed);
    EXPECT_EQ(HinglishRomanizer::romanize(QStringLiteral("नमस्ते café")), QStringLiteral("namaste café"));
}

TEST(HinglishRomanizer, StrayMarksNeverStallTheWalk)
{
    // Signs without a consonant, a virama before a non-consonant and
    // trailing marks all move the walk forward.
    const QString odd = QString::fromUtf8("ा्ं कः क्ा क्ं अँ ः");
    EXPECT_EQ(HinglishRomanizer::romanize(odd), QString::fromUtf8("ा्ं kh kaa kn an ः"));
}

TEST(HinglishRomanizer, SafeFromManyThreadsAtOnce)
{
    QList<int> inputs(64);
    const QList<QString> results = QtConcurrent::blockingMapped(inputs, [](int) {
        return HinglishRomanizer::romanize(QStringLiteral("मैं ठीक हूँ, दिल्ली"));
    });
    for (const QString &r : results)
        EXPECT_EQ(r, QStringLiteral("main theek hoon, dillee"));
}
