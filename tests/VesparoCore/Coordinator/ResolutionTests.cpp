/*
 * Runs whole takes through a coordinator built on test doubles and checks what is delivered: the
 * text, the completion message and the language notice. The large table arranges settings, front
 * application and translation or styling hooks, feeds in one scripted recognition result and lets
 * the take finish. A second table does the same for takes that rewrite the selection, and the last
 * test runs the resolver's protected patterns directly on a sentence. Each table row gets its own
 * rig; the static log of system translation calls outlives them, so the loop clears it for each
 * row.
 */
#include "CoordinatorHarness.h"

#include "Coordinator/TakeResolver.h"
#include "Settings/TranslationGlossary.h"

namespace {

// The table fills these members by position, so a field added in the middle shifts the values of
// the rows. verify stays last because its default lets rows without extra checks leave it out.
struct ResolutionRow {
    const char *name;
    // Runs before the take begins, so that settings, front application and hooks are in place when
    // the coordinator reads them.
    std::function<void(CoordinatorRig &)> arrange;
    bool translateTake;
    TranscriptionOutput heard;
    QString text;
    // message and notice are compared separately because they can differ: style news such as
    // "Formatted for Mail." is added to the message only.
    QString message;
    QString notice;
    std::function<void(CoordinatorRig &)> verify = [](CoordinatorRig &) {};
};

// The language and its code are set independently. A row can pass English with nullopt to play a
// recogniser that named no language, or English with "fr" to make the two disagree.
TranscriptionOutput heard(const QString &text, SpeechLanguage language, std::optional<QString> code)
{
    return TranscriptionOutput{text, language, std::move(code)};
}

void translateInto(CoordinatorRig &t, SpeechLanguage target)
{
    t.settings().setTranslatorOutputLanguage(target);
}

// A system translation that swaps a few words and keeps everything else.
void installSystemTranslation(CoordinatorRig &t, QStringList *seen)
{
    // The hook keeps the raw pointer, so the list must outlive the coordinator. The text is logged
    // before the words are swapped, which makes the log show exactly what the coordinator sent.
    t.c().setSystemTranslation([seen](const QString &text, const QString &, SpeechLanguage) {
        *seen << text;
        QString translated = text;
        // Anything outside the two pairs passes through, so a placeholder put in the text comes
        // back intact: "we ship X today" becomes "wir liefern X heute".
        translated.replace(QStringLiteral("we ship"), QStringLiteral("wir liefern"))
            .replace(QStringLiteral("today"), QStringLiteral("heute"));
        return QtFuture::makeReadyFuture(std::optional<QString>(translated));
    });
}

void frontApp(CoordinatorRig &t, const QString &name, const QString &bundle, WritingContext context)
{
    t.inserter.appName = name;
    t.inserter.bundleIdentifier = bundle;
    t.inserter.context = context;
}

TEST_F(CoordinatorTest, ResolutionTurnsTheCleanedTextIntoTheDeliveredText)
{
    // Static storage lets the captureless lambdas in the table name the list, and keeps it alive
    // longer than the rigs whose hooks point to it.
    static QStringList systemCalls;
    const QString ready = QStringLiteral("Your text is ready below.");
    const QList<ResolutionRow> table{
        {"translated to English, French spoken", [](CoordinatorRig &t) { translateInto(t, SpeechLanguage::english); },
         true, heard("bonjour", SpeechLanguage::french, "fr"), "bonjour", "French detected. Translating to English.",
         "French detected. Translating to English."},
        {"translated to English, English spoken", [](CoordinatorRig &t) { translateInto(t, SpeechLanguage::english); },
         true, heard("hello", SpeechLanguage::english, "en-US"), "hello", "English detected. Written in English.",
         "English detected. Written in English."},
        {"translated to English, no language named",
         [](CoordinatorRig &t) { translateInto(t, SpeechLanguage::english); }, true,
         heard("hello", SpeechLanguage::english, std::nullopt), "hello", "Translated to English on this computer.",
         "Translated to English on this computer."},
        {"fr-CA into French needs no translation",
         [](CoordinatorRig &t) {
             // The region does not count: fr-CA into French is the same language. The translation
             // is installed all the same, so an empty log proves it was passed over and not merely
             // absent.
             translateInto(t, SpeechLanguage::french);
             installSystemTranslation(t, &systemCalls);
         },
         true, heard("bonjour", SpeechLanguage::french, "fr-CA"), "bonjour", "French detected. Written in Français.",
         "French detected. Written in Français.",
         [](CoordinatorRig &) { EXPECT_TRUE(systemCalls.isEmpty()); }},
        {"the keep-word Acme survives a translation into German",
         [](CoordinatorRig &t) {
             translateInto(t, SpeechLanguage::german);
             // The keep-word is stored as "Acme" but spoken as "acme". It is matched without
             // regard to case, and the delivered text carries the stored spelling.
             t.settings().setTranslationKeepWords(QStringLiteral("Acme"));
             installSystemTranslation(t, &systemCalls);
         },
         true, heard("we ship acme today", SpeechLanguage::english, "en"), "wir liefern Acme heute",
         "English detected. Translated to Deutsch on this computer.",
         "English detected. Translated to Deutsch on this computer.",
         [](CoordinatorRig &) {
             // ASSERT leaves the lambda here when nothing was logged, before first() would read an
             // empty list.
             ASSERT_EQ(systemCalls.size(), 1);
             EXPECT_FALSE(systemCalls.first().contains(QStringLiteral("acme"), Qt::CaseInsensitive));
             // The keep-word travels as a token: the system sees token 0 in place of "acme", and
             // the token is turned back into "Acme" after the translation.
             EXPECT_TRUE(systemCalls.first().contains(TranslationGlossary::token(0)));
         }},
        {"no language named for Japanese",
         [](CoordinatorRig &t) {
             // A missing language code keeps the wording for Japanese although a system
             // translation is installed, whereas the row into English above reports a translation
             // for the same input.
             translateInto(t, SpeechLanguage::japanese);
             installSystemTranslation(t, &systemCalls);
         },
         true, heard("hello", SpeechLanguage::english, std::nullopt), "hello",
         "The spoken language was not named, so the wording was kept.",
         "The spoken language was not named, so the wording was kept.",
         [](CoordinatorRig &) { EXPECT_TRUE(systemCalls.isEmpty()); }},
        {"no system translation on this computer", [](CoordinatorRig &t) { translateInto(t, SpeechLanguage::german); },
         true, heard("bonjour", SpeechLanguage::french, "fr"), "bonjour",
         "French detected. Deutsch is not installed on this computer, so the spoken wording was kept.",
         "French detected. Deutsch is not installed on this computer, so the spoken wording was kept."},
        {"a stored email style with an unknown context",
         [](CoordinatorRig &t) {
             // The bundle is written with a capital M and the style is stored under lower case, so
             // the row passes only if the case is folded on the way. The writing double marks the
             // style it was given, here as " [email]".
             frontApp(t, "Mail", "org.example.Mail", WritingContext::unknown);
             t.appStyles.stored.insert("org.example.mail", LocalWritingStyle::email);
         },
         false, heard("hello world", SpeechLanguage::english, "en"), "hello world [email]", ready, ""},
        {"an AI tool is not remembered",
         [](CoordinatorRig &t) { frontApp(t, "Chat", "org.example.chat", WritingContext::aiTool); }, false,
         heard("hello world", SpeechLanguage::english, "en"), "hello world", "Formatted for Chat.", "",
         [](CoordinatorRig &t) { EXPECT_TRUE(t.appStyles.remembered.isEmpty()); }},
        {"a styled 2,500 that changed form is dropped",
         [](CoordinatorRig &t) {
             frontApp(t, "Mail", "org.example.mail", WritingContext::email);
             // The hook turns 2,500 into 2500 and adds an exclamation mark. The changed amount
             // makes the resolver drop the styled text as a whole, so the mark is gone too, while
             // the message still names the application.
             t.writing.shape = [](const QString &text, LocalWritingStyle) {
                 return QString(text).replace(QStringLiteral("2,500"), QStringLiteral("2500")) + QStringLiteral("!");
             };
         },
         false, heard("we owe 2,500 dollars", SpeechLanguage::english, "en"), "we owe 2,500 dollars",
         "Formatted for Mail.", "",
         [](CoordinatorRig &t) {
             // The application still gets its style for next time.
             EXPECT_EQ(t.appStyles.style("org.example.mail"), LocalWritingStyle::email);
         }},
        {"a dropped negation is dropped too",
         [](CoordinatorRig &t) {
             frontApp(t, "Slack", "slack", WritingContext::workMessage);
             // Without "not ", the text "do not merge" would be delivered as "do merge", its
             // opposite. The lost negation makes the resolver fall back to the unstyled wording.
             t.writing.shape = [](const QString &text, LocalWritingStyle) {
                 return QString(text).replace(QStringLiteral("not "), QString());
             };
         },
         false, heard("do not merge", SpeechLanguage::english, "en"), "do not merge", "Formatted for Slack.", ""},
        {"the global style of a new application, stored for it",
         [](CoordinatorRig &t) {
             frontApp(t, "Editor", "org.example.editor", WritingContext::unknown);
             // With the context-aware style off, the global style applies to an application that
             // has none stored. It is then stored under that bundle, which verify reads back.
             t.settings().setApplyWritingStyleEverywhere(true);
             t.settings().setContextAwareWritingStyle(false);
             t.settings().setGlobalWritingStyle(LocalWritingStyle::notes);
         },
         false, heard("hello world", SpeechLanguage::english, "en"), "hello world [notes]", ready, "",
         [](CoordinatorRig &t) { EXPECT_EQ(t.appStyles.style("org.example.editor"), LocalWritingStyle::notes); }},
        {"automatic output in German",
         [](CoordinatorRig &t) {
             // The automatic output language takes effect with automatic as the selected language.
             // The last row sets German output without this line and gets neither a translation
             // nor a notice.
             t.settings().setSelectedLanguage(SpeechLanguage::automatic);
             t.settings().setAutomaticOutputLanguage(AutomaticOutputLanguage::german);
             // This path uses the writing double's translation, not the system translation hook.
             // The fixed answer shows that the delivered text came from here.
             t.writing.translation = [](const QString &, SpeechLanguage) {
                 return std::optional<QString>(QStringLiteral("hallo welt"));
             };
         },
         false, heard("salut le monde", SpeechLanguage::french, "fr"), "hallo welt",
         "French detected. Translating to Deutsch.", "French detected. Translating to Deutsch."},
        {"automatic output without an on-device translation",
         [](CoordinatorRig &t) {
             t.settings().setSelectedLanguage(SpeechLanguage::automatic);
             t.settings().setAutomaticOutputLanguage(AutomaticOutputLanguage::german);
             frontApp(t, "Mail", "org.example.mail", WritingContext::email);
             // An unchanged shape keeps a style mark out of the expected text. The message joins
             // the language notice and the style sentence, while the notice holds the first part
             // alone.
             t.writing.shape = [](const QString &text, LocalWritingStyle) { return text; };
         },
         false, heard("salut", SpeechLanguage::french, "fr"), "salut",
         "French detected. On-device translation to Deutsch is not available, so French was kept. Formatted for Mail.",
         "French detected. On-device translation to Deutsch is not available, so French was kept."},
        {"a fixed spoken language gives no notice",
         [](CoordinatorRig &t) { t.settings().setAutomaticOutputLanguage(AutomaticOutputLanguage::german); }, false,
         heard("hello", SpeechLanguage::english, "fr"), "hello", ready, ""},
    };

    for (const ResolutionRow &row : table) {
        SCOPED_TRACE(row.name);
        // The log survives from row to row. Left uncleared, the one call of the keep-word row
        // would break the empty check of the Japanese row.
        systemCalls.clear();
        CoordinatorRig t;
        // With insertion off, the message is about language and style instead of the insertion
        // into a field.
        t.settings().setInsertAutomatically(false);
        row.arrange(t);
        const TranscriptionOutput output = row.heard;
        t.transcriber.answer = [output](const QString &) { return output; };
        if (row.translateTake)
            t.c().beginTranslateDictation();
        else
            t.c().beginDictation();
        // Lets the start-up reach a running capture before a segment is written to it.
        settle();
        t.recorder.writeSegment(Audio::tone(1));
        t.finish();
        EXPECT_EQ(t.c().status(), DictationStatus::completed());
        EXPECT_EQ(t.c().lastTranscript(), row.text);
        EXPECT_EQ(t.c().completionMessage(), row.message);
        EXPECT_EQ(t.c().languageNotice(), row.notice);
        row.verify(t);
    }
}

TEST_F(CoordinatorTest, AnEditTakeRewritesTheSelectionOrSaysWhyNot)
{
    struct Row {
        const char *name;
        QString selection;
        bool unavailable;
        QString text;
        QString message;
    };
    const QList<Row> table{
        {"edited", "teh draft", false, "edited", "The selection was updated."},
        {"the model cannot", "teh draft", true, "teh draft",
         "On-device rewriting is unavailable for that command. The original selection was kept."},
        {"nothing selected", "", false, "make it short", "Your text is ready below."},
    };
    for (const Row &row : table) {
        SCOPED_TRACE(row.name);
        CoordinatorRig t;
        t.settings().setInsertAutomatically(false);
        // The selection has to be in place before the take begins, because a dictate take reads it
        // at that moment.
        t.inserter.selection = row.selection;
        // The outcome carries "edited" even when it is marked unavailable, so the second row
        // proves that the flag outranks the text and the original selection is kept.
        t.writing.editOutcome = SpokenEditOutcome{QStringLiteral("edited"), row.unavailable};
        t.transcriber.answer = [](const QString &) {
            return TranscriptionOutput{QStringLiteral("make it short"), SpeechLanguage::english, {}};
        };
        t.c().beginDictation();
        settle();
        // The explicit promotion matters for the row without a selection: it asks for an edit,
        // finds nothing to edit and delivers the spoken words as plain dictation.
        t.c().promoteListeningTake(DictationTakeMode::edit);
        t.recorder.writeSegment(Audio::tone(1));
        t.finish();
        EXPECT_EQ(t.c().lastTranscript(), row.text);
        EXPECT_EQ(t.c().completionMessage(), row.message);
        if (!row.selection.isEmpty()) {
            // Each logged edit pairs the spoken instruction with the selection it was applied to,
            // in that order.
            EXPECT_EQ(t.writing.edits, (QList<std::pair<QString, QString>>{{"make it short", row.selection}}));
        }
    }
}

TEST(TakeResolverPatterns, KeepLinksAddressesAmountsAndNegations)
{
    FakeWriting writing;
    const QStringList patterns = TakeResolver::protectedPatterns();
    // The checks below index patterns 0 to 3, so a shorter list has to stop the test here. Their
    // order is fixed too: links, addresses, amounts, negations.
    ASSERT_EQ(patterns.size(), 4);
    const QString text =
        QStringLiteral("Send €2,500 to ana@example.com by 10:30, see https://example.com/a?b=1 and don't wait");
    EXPECT_EQ(writing.protectedTokens(text, patterns[0]), QStringList{"https://example.com/a?b=1"});
    EXPECT_EQ(writing.protectedTokens(text, patterns[1]), QStringList{"ana@example.com"});
    // Each pattern runs over the whole sentence, so the "1" from the link's b=1 counts as an
    // amount as well. The expected list is not in text order, where €2,500 comes first.
    EXPECT_EQ(writing.protectedTokens(text, patterns[2]), (QStringList{"1", "10:30", "€2,500"}));
    EXPECT_EQ(writing.protectedTokens(text, patterns[3]), QStringList{"don't"});
}

} // namespace
