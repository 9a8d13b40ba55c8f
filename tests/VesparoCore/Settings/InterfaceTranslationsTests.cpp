/*
 * Holds the six translated interface tables to a key rule, to formatting rules and to sample
 * texts. The expected key set is computed from the English table's order, so moving English keys
 * can fail these tests even when no translation changed. Lookups go through LocalizedStrings::tr,
 * which falls back to English, so which keys a table really holds is checked through tableEntries
 * and tableHolds instead. The last test writes a side-by-side review file into the build directory
 * and reads it back.
 */
#include "SettingsTestSupport.h"

#include "InterfaceTextReview.h"
#include "Localization/LocalizedStrings.h"
#include "OtherSystemWords.h"
#include "TestConfig.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

using Lang = AppInterfaceLanguage;

// Leaves out two of the eight interface languages: english, which is the source of the keys, and
// system, which stands for whichever language the desktop prefers.
const Lang translatedLanguages[] = {Lang::french, Lang::spanish, Lang::german,
                                    Lang::portuguese, Lang::hindi, Lang::hinglish};

QStringList englishKeys()
{
    QStringList keys;
    for (const LocalizedStrings::TableEntry &entry : LocalizedStrings::englishTable())
        keys << QString::fromLatin1(entry.key);
    // The order of the table is kept, because keysByCoverageRule cuts out the account page by
    // position.
    return keys;
}

// The keys a translated table must hold, derived from the English list: French
// has all but the automatic output language and the account page (whose
// sign-out button and its question it keeps); four tables drop five more keys;
// Hinglish also shows `insights` in English.
QSet<QString> keysByCoverageRule(const QString &code)
{
    const QStringList english = englishKeys();
    const qsizetype accountFrom = english.indexOf("yourAccount");
    const qsizetype accountTo = english.indexOf("deleteAccountFailed");
    // Both ends are included, hence the + 1. A key added inside the stretch or moved out of it
    // changes the 50 and fails here, before the rule quietly covers other keys.
    EXPECT_EQ(accountTo - accountFrom + 1, 50) << "the account stretch moved";
    QSet<QString> keys;
    for (qsizetype i = 0; i < english.size(); ++i) {
        const QString &key = english.at(i);
        // Of the 50 account keys 48 are dropped, as the two sign-out keys stay. With the two
        // automatic output keys also gone, 189 English keys leave 189 - 48 - 2 = 139 for French.
        const bool accountPage = i >= accountFrom && i <= accountTo && key != "signOut" && key != "signOutConfirm";
        if (!accountPage && key != "automaticOutputLanguage" && key != "automaticOutputLanguageDesc")
            keys.insert(key);
    }
    if (code == "fr")
        return keys;
    // Taking these five away turns 139 into 134, and dropping insights below leaves 133 for
    // Hinglish.
    for (const char *key : {"holdShortcutToDictate", "activationMode", "proudlyCanadian", "madeInCanada", "modelOptionalUpgrade"})
        keys.remove(key);
    if (code == "hinglish")
        keys.remove("insights");
    return keys;
}

// A QSet has no stable order, so the keys are sorted to make failure messages comparable between
// runs. An empty set gives an empty string, which is how the callers test for no difference.
std::string sorted(const QSet<QString> &keys)
{
    QStringList list = keys.values();
    list.sort();
    return list.join(", ").toStdString();
}

bool holdsDevanagari(const QString &text)
{
    // The range is the Unicode Devanagari block. One such character is enough, so a Hindi text may
    // still contain Latin words or digits.
    return std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() >= 0x0900 && c.unicode() <= 0x097F; });
}

} // namespace

TEST(InterfaceTranslations, EachTableHoldsExactlyTheKeysOfTheCoverageRule)
{
    // These totals are written out separately from the rule, so a change that shifts the rule and
    // the tables together still shows up.
    const QHash<QString, qsizetype> counts{{"fr", 139}, {"es", 134}, {"de", 134}, {"pt", 134}, {"hi", 134}, {"hinglish", 133}};
    for (const Lang language : translatedLanguages) {
        const QString code = language.rawValue();
        SCOPED_TRACE(code.toStdString());
        const std::span<const LocalizedStrings::TableEntry> entries = LocalizedStrings::tableEntries(code);
        QSet<QString> keys;
        for (const LocalizedStrings::TableEntry &entry : entries) {
            const QString key = QString::fromLatin1(entry.key);
            // Checked before inserting, since the set would swallow a duplicate.
            EXPECT_FALSE(keys.contains(key)) << "listed twice: " << entry.key;
            keys.insert(key);
        }
        const QSet<QString> expected = keysByCoverageRule(code);
        // The difference is taken in both directions, so a failure names the keys concerned and
        // not just a wrong total.
        EXPECT_EQ(sorted(expected - keys), "") << "missing";
        EXPECT_EQ(sorted(keys - expected), "") << "beyond the rule";
        EXPECT_EQ(qsizetype(entries.size()), counts.value(code));
        // tableHolds must answer false for a key the table leaves out, even though tr would still
        // return the English text for it.
        for (const QString &key : englishKeys())
            EXPECT_EQ(LocalizedStrings::tableHolds(code, key), expected.contains(key)) << key.toStdString();
    }
    EXPECT_TRUE(LocalizedStrings::tableEntries("xx").empty());
}

TEST(InterfaceTranslations, EveryTextKeepsPlaceholdersTailsAndLinuxWording)
{
    for (const Lang language : translatedLanguages) {
        const QString code = language.rawValue();
        for (const LocalizedStrings::TableEntry &entry : LocalizedStrings::tableEntries(code)) {
            SCOPED_TRACE(code.toStdString() + " " + entry.key);
            // Without arguments tr leaves the placeholders in place, so they can be counted
            // against the English text.
            const QString text = LocalizedStrings::tr(entry.key, language);
            const QString english = LocalizedStrings::tr(entry.key, Lang::english);
            EXPECT_EQ(text.count("%@"), english.count("%@"));
            // Once the %@ marks are gone no percent sign may remain, which catches a damaged mark
            // such as "% @" or a foreign one such as "%1".
            EXPECT_FALSE(QString(text).remove("%@").contains('%'));
            // An assertion, because front() and back() below need at least one character.
            ASSERT_FALSE(text.isEmpty());
            EXPECT_FALSE(text.front().isSpace() || text.back().isSpace());
            // Qt puts this character where bytes are not valid UTF-8, so finding it points to a
            // broken literal.
            EXPECT_FALSE(text.contains(QChar::ReplacementCharacter));
            // Tabs and line breaks are below 0x20 as well; the review file test splits its rows
            // and cells on them.
            EXPECT_FALSE(std::any_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x20; }));
            // In this form é is one code point, while Hindi letters with a nukta, such as फ़, stay
            // as base letter plus nukta, because Unicode excludes them from composition.
            EXPECT_EQ(text, text.normalized(QString::NormalizationForm_C));
            EXPECT_EQ(firstOtherSystemWord(text), QString()) << text.toStdString();
            if (language == Lang::hindi || language == Lang::hinglish) {
                // The equality works both ways: Hindi must contain Devanagari and Hinglish must
                // not.
                EXPECT_EQ(holdsDevanagari(text), language == Lang::hindi) << text.toStdString();
            }
        }
        // The publisher and the feed address end these sentences, as in English.
        for (const char *key : {"developerTitle", "updatePrivacyBody", "updatePrivacyPackageManager", "updatesNotConfigured"}) {
            const QString english = LocalizedStrings::tr(key, Lang::english);
            // Takes what follows the last space, including a closing full stop. The check below
            // puts the space back, so a tail glued to the word before it fails.
            const QString tail = english.section(' ', -1);
            EXPECT_TRUE(LocalizedStrings::tr(key, language).endsWith(" " + tail))
                << code.toStdString() << " " << key << ": " << LocalizedStrings::tr(key, language).toStdString();
        }
    }
}

TEST(InterfaceTranslations, TellingRowsAndFallbacks)
{
    // The last four rows cover the fallbacks: three keys that their table leaves out come back in
    // English, and an unknown key comes back as itself.
    const struct {
        const char *key;
        Lang language;
        const char *expected;
    } cases[] = {
        {"ready", Lang::french, "Prêt à dicter"},
        {"ready", Lang::spanish, "Listo para dictar"},
        {"ready", Lang::german, "Bereit zum Diktieren"},
        {"ready", Lang::portuguese, "Pronto para ditar"},
        {"ready", Lang::hindi, "डिक्टेट करने के लिए तैयार"},
        {"ready", Lang::hinglish, "Dictate karne ke liye ready"},
        {"menuToggleDictation", Lang::french, "Démarrer / Arrêter la dictée"},
        {"menuToggleDictation", Lang::spanish, "Iniciar / Detener dictado"},
        {"menuToggleDictation", Lang::german, "Diktat starten / stoppen"},
        {"menuToggleDictation", Lang::portuguese, "Iniciar / Parar ditado"},
        {"menuToggleDictation", Lang::hindi, "डिक्टेशन शुरू / बंद करें"},
        {"menuToggleDictation", Lang::hinglish, "Dictation start / stop karein"},
        {"interfaceLanguage", Lang::french, "Langue de l'interface"},
        {"interfaceLanguage", Lang::spanish, "Idioma de la interfaz"},
        {"interfaceLanguage", Lang::german, "Benutzeroberflächensprache"},
        {"interfaceLanguage", Lang::portuguese, "Idioma da interface"},
        {"interfaceLanguage", Lang::hindi, "इंटरफ़ेस भाषा"},
        {"interfaceLanguage", Lang::hinglish, "Interface language"},
        {"insights", Lang::hinglish, "Insights"},
        {"yourAccount", Lang::german, "Profile & sign-in"},
        {"automaticOutputLanguage", Lang::french, "Write Automatic dictation as"},
        {"noSuchKey", Lang::hindi, "noSuchKey"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(LocalizedStrings::tr(c.key, c.language), QString::fromUtf8(c.expected))
            << c.key << " in " << c.language.rawValue().toStdString();
    }
}

TEST(InterfaceTranslations, FillingLeavesTheArgumentOnceAndUnchanged)
{
    // The argument itself contains %@ and two other format marks, so filling that scans its own
    // output again would change it.
    const QString argument = QStringLiteral("%@ %1 %s");
    for (const Lang language : Lang::allCases()) {
        // Walking the English keys also covers the texts that a translated table leaves to the
        // fallback.
        for (const LocalizedStrings::TableEntry &entry : LocalizedStrings::englishTable()) {
            const QString text = LocalizedStrings::tr(entry.key, language);
            if (!text.contains("%@"))
                continue;
            const QString filled = LocalizedStrings::tr(entry.key, language, {argument});
            // One occurrence also means that the text has a single placeholder; a second one would
            // need a second argument.
            EXPECT_EQ(filled.count(argument), 1) << language.rawValue().toStdString() << " " << entry.key;
            EXPECT_EQ(filled, QString(text).replace("%@", argument)) << language.rawValue().toStdString() << " " << entry.key;
        }
    }
}

// The screenshots of the tray menu and the Updates pane in each table go to
// the same folder once those exist; the texts can be reviewed already.
TEST(InterfaceTranslations, ReviewFileShowsEachKeyInEveryTableSideBySide)
{
    const QString file = QStringLiteral(QUILVO_TEST_BUILD_DIR "/screenshots/InterfaceTexts/interface-texts.tsv");
    QString error;
    ASSERT_TRUE(writeInterfaceTextReview(file, &error)) << error.toStdString();

    QFile written(file);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    // Skipping empty parts keeps a closing line break from counting as a row. Empty cells survive,
    // because the split by tab below does not skip them.
    const QStringList lines = QString::fromUtf8(written.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), qsizetype(LocalizedStrings::englishTable().size()) + 1);
    EXPECT_EQ(lines.first(), "key\ten\tfr\tes\tde\tpt\thi\thinglish");
    QHash<QString, QStringList> rows;
    for (const QString &line : lines.mid(1)) {
        const QStringList cells = line.split('\t');
        // One key and seven languages. The key is then cut off, so index 0 is English, 1 is French
        // and 6 is Hinglish.
        ASSERT_EQ(cells.size(), 8) << line.toStdString();
        rows.insert(cells.first(), cells.mid(1));
    }
    EXPECT_EQ(rows.value("ready"), QStringList({"Ready to dictate", "Prêt à dicter", "Listo para dictar", "Bereit zum Diktieren",
                                                "Pronto para ditar", "डिक्टेट करने के लिए तैयार", "Dictate karne ke liye ready"}));
    // A key left to English has an empty cell, not the fallback text, so a reviewer can tell the
    // two apart.
    EXPECT_EQ(rows.value("yourAccount"), QStringList({"Profile & sign-in", "", "", "", "", "", ""}));
    EXPECT_EQ(rows.value("insights").last(), "") << "left to English";
    EXPECT_EQ(rows.value("developerTitle").at(1), "Publié par " + LocalizedStrings::publisherName());
}
