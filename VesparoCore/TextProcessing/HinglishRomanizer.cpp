/*
 * Transliterates Devanagari to Latin letters syllable by syllable. The text is decomposed into
 * code points, and a single left-to-right walk hands each consonant or independent vowel to the
 * syllable reader, which appends the Latin and returns where to go on. Joiners are dropped and
 * other code points are copied. The reader looks ahead past joiners to decide whether a
 * consonant's unwritten "a" is spelled out.
 */
#include "HinglishRomanizer.h"

#include <QHash>

#include <utility>
#include <vector>

namespace {

constexpr char32_t kCandrabindu = 0x0901;
constexpr char32_t kAnusvara = 0x0902;
constexpr char32_t kVisarga = 0x0903;
constexpr char32_t kNukta = 0x093C;
// Takes away a consonant's inherent vowel, so the next consonant's Latin follows directly.
constexpr char32_t kVirama = 0x094D;
constexpr char32_t kZeroWidthNonJoiner = 0x200C;
constexpr char32_t kZeroWidthJoiner = 0x200D;

// The field order matters: tables() fills this aggregate by position.
struct Tables {
    QHash<char32_t, QString> independentVowels;
    QHash<char32_t, QString> vowelSigns;
    QHash<char32_t, QString> consonants;
    // Keyed by the base consonant written before the nukta sign.
    QHash<char32_t, QString> nuktaConsonants;
};

using GlyphPair = std::pair<char32_t, const char *>;

QHash<char32_t, QString> table(std::initializer_list<GlyphPair> pairs)
{
    QHash<char32_t, QString> built;
    built.reserve(qsizetype(pairs.size()));
    for (const auto &[scalar, latin] : pairs)
        built.insert(scalar, QString::fromLatin1(latin));
    return built;
}

const Tables &tables()
{
    static const Tables built{
        table({{0x0905, "a"}, {0x0906, "aa"}, {0x0907, "i"}, {0x0908, "ee"}, {0x0909, "u"}, {0x090A, "oo"},
               {0x090B, "ri"}, {0x090F, "e"}, {0x0910, "ai"}, {0x0913, "o"}, {0x0914, "au"}, {0x0911, "o"}}),
        table({{0x093E, "aa"}, {0x093F, "i"}, {0x0940, "ee"}, {0x0941, "u"}, {0x0942, "oo"}, {0x0943, "ri"},
               {0x0947, "e"}, {0x0948, "ai"}, {0x094B, "o"}, {0x094C, "au"}, {0x0949, "o"}}),
        table({{0x0915, "k"},  {0x0916, "kh"}, {0x0917, "g"},  {0x0918, "gh"}, {0x0919, "ng"}, {0x091A, "ch"},
               {0x091B, "chh"}, {0x091C, "j"}, {0x091D, "jh"}, {0x091E, "ny"}, {0x091F, "t"},  {0x0920, "th"},
               {0x0921, "d"},  {0x0922, "dh"}, {0x0923, "n"},  {0x0924, "t"},  {0x0925, "th"}, {0x0926, "d"},
               {0x0927, "dh"}, {0x0928, "n"},  {0x092A, "p"},  {0x092B, "f"},  {0x092C, "b"},  {0x092D, "bh"},
               {0x092E, "m"},  {0x092F, "y"},  {0x0930, "r"},  {0x0932, "l"},  {0x0935, "v"},  {0x0936, "sh"},
               {0x0937, "sh"}, {0x0938, "s"},  {0x0939, "h"},  {0x0933, "l"}}),
        table({{0x0915, "q"}, {0x0916, "kh"}, {0x0917, "g"}, {0x091C, "z"}, {0x0921, "d"}, {0x0922, "dh"},
               {0x092B, "f"}, {0x092F, "y"}}),
    };
    return built;
}

using Scalars = std::vector<char32_t>;

// Joiners only steer how letters are shaped and stand for no sound, so lookahead has to step over
// them.
bool isJoiner(char32_t c)
{
    return c == kZeroWidthNonJoiner || c == kZeroWidthJoiner;
}

std::size_t skipJoiners(const Scalars &s, std::size_t i)
{
    while (i < s.size() && isJoiner(s[i]))
        ++i;
    return i;
}

// The inherent "a" is written only inside a word.
bool shouldKeepSchwa(const Scalars &s, std::size_t i)
{
    // With "कमल" the first two consonants are followed by another consonant and get their "a", the
    // last meets the end and does not: "kamal". A space or punctuation mark ends the word in the
    // same way.
    i = skipJoiners(s, i);
    if (i >= s.size())
        return false;
    const char32_t c = s[i];
    const Tables &t = tables();
    return t.consonants.contains(c) || t.independentVowels.contains(c) || t.vowelSigns.contains(c);
}

// Appends the Latin of the syllable that starts at `a` (a consonant or an
// independent vowel) and returns the index after it, always past `a`.
std::size_t readSyllable(const Scalars &s, std::size_t a, QString &out)
{
    const Tables &t = tables();
    const std::size_t n = s.size();

    if (const auto vowel = t.independentVowels.constFind(s[a]); vowel != t.independentVowels.constEnd()) {
        out += *vowel;
        if (a + 1 < n && (s[a + 1] == kCandrabindu || s[a + 1] == kAnusvara)) {
            out += QLatin1Char('n');
            return a + 2;
        }
        return a + 1;
    }

    // The consonant cluster: consonants joined by viramas.
    std::size_t i = a;
    std::size_t j = a;
    // True while the last consonant read still carries its unwritten "a"; a virama or a vowel sign
    // leaves it false.
    bool vowelPending = false;
    while (true) {
        const char32_t consonant = s[i];
        QString latin = t.consonants.value(consonant);
        j = skipJoiners(s, i + 1);
        // The nukta changes the consonant before it: "ज" alone gives "j", with the nukta "z".
        if (j < n && s[j] == kNukta) {
            if (const auto nukta = t.nuktaConsonants.constFind(consonant); nukta != t.nuktaConsonants.constEnd()) {
                latin = *nukta;
                j = skipJoiners(s, j + 1);
            }
        }
        out += latin;
        if (j >= n)
            return j; // no inherent vowel at the end of the text
        if (s[j] != kVirama) {
            vowelPending = true;
            break;
        }
        // In "नमस्ते" the virama after "स" leads on to "त", so the loop writes "s" and "t" with
        // nothing between them, and the vowel sign then adds "e": "namaste".
        i = skipJoiners(s, j + 1);
        if (i >= n)
            return i;
        // A virama with no consonant after it closes the cluster without a vowel, and j moves to
        // the code point still to be read.
        if (!t.consonants.contains(s[i])) {
            j = i;
            break;
        }
    }

    // A written vowel sign takes the place of the inherent "a". Each path to this point has
    // checked that j is inside the text.
    if (const auto sign = t.vowelSigns.constFind(s[j]); sign != t.vowelSigns.constEnd()) {
        out += *sign;
        vowelPending = false;
        j = skipJoiners(s, j + 1);
        if (j >= n)
            return j;
    }
    const char32_t next = s[j];
    if (next == kCandrabindu || next == kAnusvara) {
        // The nasal is sounded after the vowel, so a pending "a" has to be written first: "संग"
        // gives "sang", while "हिंदी" already has its "i" and gives "hindee".
        if (vowelPending)
            out += QLatin1Char('a');
        out += QLatin1Char('n');
        return j + 1;
    }
    // In "दुःख" the sign has supplied "u", so only "h" is added before the next syllable: "duhkh".
    if (next == kVisarga) {
        out += QLatin1Char('h');
        ++j;
        if (vowelPending && shouldKeepSchwa(s, j))
            out += QLatin1Char('a');
        return j;
    }
    if (vowelPending && shouldKeepSchwa(s, j))
        out += QLatin1Char('a');
    return j;
}

} // namespace

QString HinglishRomanizer::romanize(const QString &text)
{
    // Decomposed, so precomposed nukta letters arrive as consonant + nukta.
    const QList<uint> ucs4 = text.normalized(QString::NormalizationForm_D).toUcs4();
    const Scalars scalars(ucs4.cbegin(), ucs4.cend());
    if (scalars.empty())
        return QString();

    const Tables &t = tables();
    QString out;
    out.reserve(text.size() * 2);
    std::size_t i = 0;
    while (i < scalars.size()) {
        const char32_t c = scalars[i];
        if (isJoiner(c)) {
            ++i;
        } else if (t.consonants.contains(c) || t.independentVowels.contains(c)) {
            i = readSyllable(scalars, i, out);
        } else {
            // Copied as a whole code point, so a character outside the basic plane comes out as a
            // proper surrogate pair.
            out += QString::fromUcs4(&c, 1);
            ++i;
        }
    }
    // Puts copied letters that the decomposition split, such as "é", back into one code point.
    return out.normalized(QString::NormalizationForm_C);
}
