/*
 * The glossary tests send text through protect, which swaps listed terms for numbered tokens, and
 * then through restore, which uses the returned token map to put the terms back. The settings
 * tests load AppSettings over an in-memory store, drive the translation setters and cycling calls,
 * and compare both the getters and the ordered list of writes. Values seeded into the store have
 * to be there before load builds the settings.
 */
#include "SettingsTestSupport.h"

#include "Settings/TranslationGlossary.h"

namespace {

using L = SpeechLanguage;
using Write = InMemoryPreferencesStore::Write;
using Tokens = QMap<QString, QString>;

} // namespace

TEST(TranslationGlossary, TermsAreSplitTrimmedAndDeduplicated)
{
    // Comma, semicolon and newline all separate. The duplicate check ignores case and keeps the
    // first spelling, so "openai" goes, and "X" goes because a single character is too short to be
    // a term.
    EXPECT_EQ(TranslationGlossary::terms("OpenAI, openai; Quilvo\nX"), (QStringList{"OpenAI", "Quilvo"}));
    EXPECT_EQ(TranslationGlossary::terms(""), QStringList());
    EXPECT_EQ(TranslationGlossary::terms(" ,;\n ,"), QStringList());
    // The space inside New York stays, as trimming touches only the ends of a term.
    EXPECT_EQ(TranslationGlossary::terms("  New York  ,É́,  é "), (QStringList{"New York"}))
        << "a letter with combining marks is one character";
    EXPECT_EQ(TranslationGlossary::terms("Ab\r\nCd;Ef"), (QStringList{"Ab\r\nCd", "Ef"}))
        << "a CR LF pair does not separate";
}

TEST(TranslationGlossary, ProtectReplacesEveryOccurrenceIgnoringCaseAndDiacritics)
{
    const auto shield = TranslationGlossary::protect("Café au lait at the CAFE and cafés", {"cafe"});
    // Matching does not stop at word boundaries: "cafés" becomes the token followed by its plural
    // s. Restoring inserts the glossary spelling, so "Café" and "CAFE" both come back as "cafe".
    EXPECT_EQ(shield.text, "ZPX0X au lait at the ZPX0X and ZPX0Xs");
    EXPECT_EQ(shield.tokens, (Tokens{{"ZPX0X", "cafe"}}));
    EXPECT_EQ(TranslationGlossary::restore(shield.text, shield.tokens), "cafe au lait at the cafe and cafes");

    const QString decomposed = QStringLiteral("Cafe\u0301 noir");
    EXPECT_EQ(TranslationGlossary::protect(decomposed, {"café"}).text, "ZPX0X noir")
        << "the combining accent goes with its letter";
}

TEST(TranslationGlossary, TermsThatDoNotOccurKeepTheirNumber)
{
    // A token carries the term's position in the list, so Beta at index 1 is ZPX1X although Alpha
    // at index 0 never occurs. Restoring accepts a token in another case, but not one split by a
    // space.
    const auto shield = TranslationGlossary::protect("only beta here", {"Alpha", "Beta"});
    EXPECT_EQ(shield.text, "only ZPX1X here");
    EXPECT_EQ(shield.tokens, (Tokens{{"ZPX1X", "Beta"}}));
    EXPECT_EQ(TranslationGlossary::restore("solo zpx1x aquí", shield.tokens), "solo Beta aquí");
    EXPECT_EQ(TranslationGlossary::restore("solo ZPX 1X aquí", shield.tokens), "solo ZPX 1X aquí");
    EXPECT_EQ(TranslationGlossary::restore("ZPX1X, ZPX1X", shield.tokens), "Beta, Beta");
}

TEST(TranslationGlossary, EarlierTermsShieldTheTermsTheyContain)
{
    // Terms are replaced in list order. With New York first the whole phrase is taken before York
    // is tried; with York first the phrase no longer occurs, so New York gets no token.
    const auto shield = TranslationGlossary::protect("New York and York", {"New York", "York"});
    EXPECT_EQ(shield.text, "ZPX0X and ZPX1X");
    EXPECT_EQ(TranslationGlossary::restore(shield.text, shield.tokens), "New York and York");

    const auto reversed = TranslationGlossary::protect("New York and York", {"York", "New York"});
    EXPECT_EQ(reversed.text, "New ZPX0X and ZPX0X");
    EXPECT_EQ(reversed.tokens, (Tokens{{"ZPX0X", "York"}}));
}

TEST(TranslationGlossary, LaterTermsNeverMatchInsideTokens)
{
    // The eleven words take numbers 0 to 10, which makes zpx 11, PX10 12 and 0X 13. Once word10x
    // has become ZPX10X, that token contains all three later terms, and matching inside it would
    // corrupt it. PX10 occurs nowhere else, so no token 12 appears.
    QStringList terms;
    for (int i = 0; i < 11; ++i)
        terms.append(QStringLiteral("word%1x").arg(i));
    terms += QStringList{"zpx", "PX10", "0X"};
    const auto shield = TranslationGlossary::protect("word10x and zpx and 0x", terms);
    EXPECT_EQ(shield.text, "ZPX10X and ZPX11X and ZPX13X");
    EXPECT_EQ(TranslationGlossary::restore(shield.text, shield.tokens), "word10x and zpx and 0X");
}

TEST(TranslationGlossary, KeepWordsThatLookLikeTokensRestoreInAnyOrder)
{
    // Here the value restored for ZPX0X looks exactly like the token of Beta. Restore must not
    // look again at text it has just inserted, or ZPX1X would end up as Beta.
    const auto shield = TranslationGlossary::protect("ZPX1X beside beta", {"ZPX1X", "Beta"});
    EXPECT_EQ(shield.text, "ZPX0X beside ZPX1X");
    EXPECT_EQ(shield.tokens, (Tokens{{"ZPX0X", "ZPX1X"}, {"ZPX1X", "Beta"}}));
    EXPECT_EQ(TranslationGlossary::restore("ZPX0X à côté de ZPX1X", shield.tokens), "ZPX1X à côté de Beta");
}

TEST(TranslationGlossary, NoTermsLeaveTheTextAlone)
{
    const auto shield = TranslationGlossary::protect("Hello", {});
    EXPECT_EQ(shield.text, "Hello");
    EXPECT_TRUE(shield.tokens.isEmpty());
    EXPECT_EQ(TranslationGlossary::restore("ZPX0X", {}), "ZPX0X");
}

TEST(AppSettingsTranslation, TheOutputLanguageIsForcedIntoTheWritableLanguages)
{
    SettingsHarness h;
    AppSettings &s = h.load();
    QList<SpeechLanguage> seen;
    QObject::connect(&s, &AppSettings::translatorOutputLanguageChanged, [&](const SpeechLanguage &l) { seen.append(l); });

    // Urdu is not a writable language, so English takes its place. Listeners hear both values in
    // turn, while the store receives only the corrected one.
    s.setTranslatorOutputLanguage(L::urdu);
    EXPECT_EQ(s.translatorOutputLanguage(), L::english);
    EXPECT_EQ(h.store.writes(), (QList<Write>{{"translatorOutputLanguage", "en"}}));
    EXPECT_EQ(seen, (QList<SpeechLanguage>{L::urdu, L::english}));

    s.setTranslatorOutputLanguage(L::hindi);
    s.cycleTranslatorOutput();
    EXPECT_EQ(s.translatorOutputLanguage(), L::english) << "hindi wraps to english";
    s.cycleTranslatorOutput();
    EXPECT_EQ(s.translatorOutputLanguage(), L::french);
    EXPECT_EQ(h.store.value("translatorOutputLanguage"), PreferenceValue("fr"));
}

TEST(AppSettingsTranslation, ActiveTargetClampsTheIndex)
{
    const struct {
        const char *targets;
        qint64 index;
        SpeechLanguage expected;
    } cases[] = {{"fr,de", 7, L::german}, {"fr,de", -2, L::french}, {"fr,de", 1, L::german}, {"fr", 0, L::french}};
    // An index past the end picks the last target and a negative one the first: with "fr,de", 7
    // gives German and -2 gives French.
    for (const auto &c : cases) {
        SettingsHarness h;
        h.store.seed("translationTargets", c.targets);
        h.store.seed("translationTargetIndex", c.index);
        EXPECT_EQ(h.load().activeTranslationTarget(), c.expected) << c.index;
    }
    // With no targets there is nothing to index, and English is the answer.
    SettingsHarness empty;
    empty.load().setTranslationTargets({});
    EXPECT_EQ(empty.settings->activeTranslationTarget(), L::english);
}

TEST(AppSettingsTranslation, CyclingTheTargetWrapsAndWritesTheIndex)
{
    SettingsHarness h;
    AppSettings &s = h.load();
    // The unseeded list has three targets, so the index runs 1, 2 and back to 0.
    s.cycleTranslationTarget();
    s.cycleTranslationTarget();
    s.cycleTranslationTarget();
    EXPECT_EQ(h.store.writes(), (QList<Write>{{"translationTargetIndex", qint64(1)},
                                              {"translationTargetIndex", qint64(2)},
                                              {"translationTargetIndex", qint64(0)}}));
    // The largest qint64 leaves remainder 1 when divided by 3, so the next index is 2. Adding one
    // before taking the remainder would overflow.
    s.setTranslationTargetIndex(std::numeric_limits<qint64>::max());
    s.cycleTranslationTarget();
    EXPECT_EQ(s.translationTargetIndex(), 2) << "the largest index wraps without overflowing";
    s.setTranslationTargets({});
    s.cycleTranslationTarget();
    EXPECT_EQ(s.translationTargetIndex(), 0);
}

TEST(AppSettingsTranslation, IncludingAndExcludingTargetsNeverEmptiesTheList)
{
    SettingsHarness h;
    h.store.seed("translationTargets", "en");
    AppSettings &s = h.load();
    // Excluding the only target leaves English in the list, and the list is still written.
    s.setTranslationTarget(L::english, false);
    EXPECT_EQ(s.translationTargets(), QList<SpeechLanguage>{L::english});
    EXPECT_EQ(h.store.writes(), (QList<Write>{{"translationTargets", "en"}}));

    s.setTranslationTarget(L::french, true);
    s.setTranslationTarget(L::french, true);
    EXPECT_EQ(s.translationTargets(), (QList<SpeechLanguage>{L::english, L::french}));
    s.setTranslationTargetIndex(1);
    h.store.clearWrites();
    // French sat at index 1, which no longer exists after the removal, so the index is set to 0 in
    // a second write after the list.
    s.setTranslationTarget(L::french, false);
    EXPECT_EQ(s.translationTargets(), QList<SpeechLanguage>{L::english});
    EXPECT_EQ(h.store.writes(), (QList<Write>{{"translationTargets", "en"}, {"translationTargetIndex", qint64(0)}}));
}
