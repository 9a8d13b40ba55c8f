/*
 * Covers the speech languages and what is derived from them: output languages, the notice after an
 * automatic take, the recognition prompt and the translator's list. Most of it turns on how a
 * detected language code is read: letter case is ignored, the part before the hyphen decides, and
 * some codes stand for another language. Tables of inputs and expected results carry the edge
 * cases, with an empty optional meaning no code or no notice. Stored strings, by contrast, have to
 * match exactly.
 */
#include "SettingsTestSupport.h"

#include "Common/SpeechLanguage.h"
#include "Recognition/AutomaticOutputLanguage.h"
#include "Settings/AutomaticLanguageNotice.h"
#include "Settings/TranslatorLanguages.h"

namespace {

using L = SpeechLanguage;
using Out = AutomaticOutputLanguage;

} // namespace

TEST(SpeechLanguage, CasesCodesAndNamesLineUp)
{
    const QList<SpeechLanguage> all = SpeechLanguage::allCases();
    ASSERT_EQ(all.size(), 28);
    for (qsizetype i = 0; i < all.size(); ++i)
        EXPECT_EQ(qsizetype(all.at(i).value()), i) << "table and case order agree";
    EXPECT_EQ(all.first(), L::automatic);
    EXPECT_EQ(all.last(), L::urdu);

    EXPECT_EQ(L(L::automatic).whisperLanguageCode(), "auto");
    // The code for recognition and the stored string differ here: Hinglish is recognised as "hi"
    // but stored as "hinglish", so neither can replace the other.
    EXPECT_EQ(L(L::hinglish).whisperLanguageCode(), "hi");
    EXPECT_EQ(L(L::hinglish).rawValue(), "hinglish");
    EXPECT_EQ(L(L::indonesian).rawValue(), "id");
    EXPECT_EQ(L(L::vietnamese).displayName(), "Tiếng Việt");
    EXPECT_EQ(L(L::automatic).displayName(), "Automatic");
    // Neither letter case nor surrounding space is forgiven in a stored string, unlike in a
    // detected code.
    EXPECT_FALSE(SpeechLanguage::fromRawValue(u"EN"));
    EXPECT_FALSE(SpeechLanguage::fromRawValue(u" en"));
    EXPECT_EQ(SpeechLanguage::fromRawValue(u"uk"), L::ukrainian);
}

TEST(AutomaticOutputLanguage, FollowsTheSpeechLanguagesAfterEnglishAndSpoken)
{
    const QList<Out> all = Out::allCases();
    ASSERT_EQ(all.size(), 28);
    EXPECT_EQ(Out(Out::english).rawValue(), "en");
    EXPECT_EQ(Out(Out::spoken).rawValue(), "spoken");
    EXPECT_EQ(Out(Out::spoken).displayName(), "Keep the spoken language");
    EXPECT_EQ(Out(Out::spoken).writingLabel(), "the spoken language");
    EXPECT_EQ(Out(Out::german).writingLabel(), "Deutsch");
    EXPECT_FALSE(Out(Out::spoken).speechLanguage());
    // Starts at 2 to pass over English and the spoken language; spoken has no speech language, so
    // it could not be dereferenced below.
    for (qsizetype i = 2; i < all.size(); ++i) {
        const SpeechLanguage language = *all.at(i).speechLanguage();
        EXPECT_EQ(all.at(i).rawValue(), language.rawValue());
        EXPECT_EQ(all.at(i).displayName(), language.displayName());
    }
    EXPECT_EQ(all.last(), Out::urdu);
    // There is no automatic output case; keeping what was said is stored as "spoken".
    EXPECT_FALSE(Out::fromRawValue(u"auto"));
}

TEST(SpeechLanguage, FormattingLanguageFromTheDetectedCode)
{
    // A language the user selected wins over the detected code, as the first row shows. Otherwise
    // the base code decides: "ZH-Hant" becomes zh, and yue and cmn also count as Chinese. Only the
    // hyphen separates parts, so "pt_BR" is unknown and gives English, while the empty parts in
    // "--fr" are skipped. The stored names "hinglish" and "auto" are not language codes here.
    const struct {
        std::optional<QString> code;
        SpeechLanguage selected;
        SpeechLanguage expected;
    } cases[] = {
        {"de", L::french, L::french},       {"ZH-Hant", L::automatic, L::chinese}, {"yue", L::automatic, L::chinese},
        {"cmn", L::automatic, L::chinese},  {"sw", L::automatic, L::english},      {std::nullopt, L::automatic, L::english},
        {"hi-IN", L::automatic, L::hindi},  {"hinglish", L::automatic, L::english}, {"auto", L::automatic, L::english},
        {"pt_BR", L::automatic, L::english}, {"--fr", L::automatic, L::french},     {"", L::automatic, L::english},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SpeechLanguage::formattingLanguage(c.code, c.selected), c.expected) << c.code.value_or("none").toStdString();
}

TEST(AutomaticOutputLanguage, MatchesSpokenCodesByBaseCode)
{
    // Hindi and Hinglish share the base code hi, so the same detected code matches both.
    EXPECT_TRUE(Out(Out::hinglish).matchesSpokenCode("hi-IN"));
    EXPECT_TRUE(Out(Out::hindi).matchesSpokenCode("hi-IN"));
    EXPECT_TRUE(Out(Out::chinese).matchesSpokenCode("cmn"));
    EXPECT_TRUE(Out(Out::chinese).matchesSpokenCode("zh-Hans"));
    EXPECT_TRUE(Out(Out::english).matchesSpokenCode("EN-gb"));
    EXPECT_FALSE(Out(Out::english).matchesSpokenCode("fr"));
    // The stored string is not a spoken code, so even Hinglish does not match its own name.
    EXPECT_FALSE(Out(Out::hinglish).matchesSpokenCode("hinglish"));
    // The spoken language accepts whatever was detected, including nothing and unknown codes.
    for (const char *code : {"", "fr", "xx", "auto"})
        EXPECT_TRUE(Out(Out::spoken).matchesSpokenCode(code)) << code;
}

TEST(AutomaticLanguageNotice, WordsTheNoticeAfterAnAutomaticTake)
{
    // No usable code means no notice, even with translated set, and neither does English that
    // stays English. An unavailable target takes precedence: English output from English speech
    // then still gets a notice. The detected language is named in English and the target by its
    // own name, as in "English detected. Translating to Français."
    const struct {
        std::optional<QString> code;
        Out output;
        bool translated;
        std::optional<QString> unavailable;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, Out::french, true, std::nullopt, std::nullopt},
        {" auto ", Out::french, false, std::nullopt, std::nullopt},
        {"AUTO", Out::french, false, std::nullopt, std::nullopt},
        {"", Out::english, false, std::nullopt, std::nullopt},
        {"en", Out::english, false, std::nullopt, std::nullopt},
        {"en", Out::spoken, false, std::nullopt, std::nullopt},
        {"en", Out::french, true, std::nullopt, "English detected. Translating to Français."},
        {"fr", Out::spoken, false, std::nullopt, "French detected. Written in French."},
        {"fr", Out::french, false, std::nullopt, "French detected. Written in French."},
        {"fr", Out::english, false, std::nullopt, "French detected."},
        {"fr\n", Out::german, true, std::nullopt, "French detected. Translating to Deutsch."},
        {"hi", Out::japanese, false, "日本語",
         "Hindi detected. On-device translation to 日本語 is not available, so Hindi was kept."},
        {"en", Out::english, false, "Deutsch",
         "English detected. On-device translation to Deutsch is not available, so English was kept."},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AutomaticLanguageNotice::message(c.code, c.output, c.translated, c.unavailable), c.expected)
            << c.code.value_or("none").toStdString();
    }
}

TEST(AutomaticLanguageNotice, NamesCodesOutsideTheListThroughTheSystem)
{
    EXPECT_EQ(AutomaticLanguageNotice::spokenName("PT-br"), "Portuguese");
    EXPECT_EQ(AutomaticLanguageNotice::spokenName("yue"), "Chinese");
    EXPECT_EQ(AutomaticLanguageNotice::spokenName("sw"), "Swahili");
    // A code the system has no name for is shown in capitals.
    EXPECT_EQ(AutomaticLanguageNotice::spokenName("xx"), "XX");
    EXPECT_EQ(AutomaticLanguageNotice::spokenName("%1q"), "%1Q") << "outside text is never a format";
    // The name goes into the sentence as plain text; a chained QString::arg() would take its %1
    // for a placeholder.
    EXPECT_EQ(AutomaticLanguageNotice::message("%1q", Out::english, false, std::nullopt), "%1Q detected.");
}

TEST(SpeechLanguage, RecognitionPromptCleansAndDeduplicatesTerms)
{
    const QString builtIn = SpeechLanguage::builtInRecognitionTerms().join(", ");
    EXPECT_EQ(SpeechLanguage::builtInRecognitionTerms().size(), 28);
    // With no vocabulary the prompt is the built-in list alone, without a trailing separator.
    EXPECT_EQ(SpeechLanguage::recognitionPrompt({}), builtIn);

    const QString longest(80, u'a');
    // Terms are trimmed first, then dropped if empty, too long, or holding a control or zero-width
    // character inside. Repeats are found without regard to case and the first spelling stays, so
    // "Kubernetes" is kept and "kubernetes" is not. The limit is 80 code points, not UTF-16 units:
    // 80 emoji take 160 units and still pass, while 81 letters do not.
    const QStringList vocabulary{
        "  openai ", QString(81, u'b'), "two\nlines", "carriage\rreturn", "zero\u200Bwidth", "tab\there",
        "", "   ", "Kubernetes", "kubernetes", longest, "  Émile  ", QString::fromUcs4(U"😀", 1).repeated(80),
    };
    EXPECT_EQ(SpeechLanguage::recognitionPrompt(vocabulary),
              builtIn + ", Kubernetes, " + longest + ", Émile, " + QString::fromUcs4(U"😀", 1).repeated(80));
}

TEST(TranslatorLanguages, NineteenWritableLanguagesAndEnglishForTheRest)
{
    const QList<SpeechLanguage> &writable = TranslatorLanguages::writable();
    ASSERT_EQ(writable.size(), 19);
    EXPECT_EQ(writable.first(), L::english);
    EXPECT_EQ(writable.last(), L::hindi);
    for (const SpeechLanguage language : SpeechLanguage::allCases()) {
        // Nine of the 28 cases are excluded, which leaves the 19 counted above.
        const bool expected = !QList<SpeechLanguage>{L::automatic, L::hinglish, L::marathi, L::bengali, L::tamil,
                                                     L::telugu, L::gujarati, L::punjabi, L::urdu}
                                   .contains(language);
        EXPECT_EQ(TranslatorLanguages::isWritable(language), expected) << language.rawValue().toStdString();
        // A writable language maps to itself and the others to English, so the result can be
        // written in either case.
        EXPECT_EQ(TranslatorLanguages::normalized(language), expected ? language : SpeechLanguage(L::english));
    }
}
