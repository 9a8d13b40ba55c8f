/*
 * Compares each English interface text with its expected wording and pins how lookup, placeholder
 * filling and the choice of language behave. The expected rows come from a shared header; texts
 * that need other words on Linux are replaced from a map here, and then a publisher, feed or
 * support tail is added. Lookup goes from the language's table to English and finally to the key
 * itself. For the system language, the preferred languages are tried before the locale.
 */
#include "SettingsTestSupport.h"

#include "ExpectedEnglishTexts.h"
#include "Localization/LocalizedStrings.h"
#include "OtherSystemWords.h"

#include <QHash>
#include <QSet>

namespace {

using Lang = AppInterfaceLanguage;

// The English texts whose words would be wrong on Linux, as the app shows them.
const QHash<QString, QString> &linuxTexts()
{
    // Built once and handed out by reference. The entries for updatesNotConfigured and
    // updatePrivacyBody end in a space, because expectedText appends the tail directly to them.
    static const QHash<QString, QString> texts{
        {"subtitle", "Private speech-to-text that runs entirely on this computer."},
        {"pressRightOption", "Press Alt"},
        {"pressRightOptionToStartOrStop", "Press Alt to start or stop"},
        {"quickTestPrompt", "Press Alt or click below to test dictation"},
        {"windowChangedCopied", "Window changed — text copied to clipboard. Press Ctrl+V to paste."},
        {"recoverableAudioDesc", "Audio is deleted after successful processing. Interrupted or unsaved recordings "
                                 "remain on this computer until you retry or discard them."},
        {"privateNotesDesc", "Notes are saved only on this computer with access restricted to your user account."},
        {"welcomeDesc", "Your private, unlimited speech-to-text assistant. Press your shortcut anywhere on your "
                        "desktop to dictate with zero cloud latency."},
        {"offlineGuaranteeDesc", "Dictation audio and transcripts are not uploaded for speech recognition. All "
                                 "Whisper inference runs on your computer. Optional dictionary backup is off by "
                                 "default and never uploads audio."},
        {"updatesNotConfigured", "Updates are not configured for this build. A signed release checks "},
        {"updatePrivacyBody", "An automatic check is an HTTPS request to the update feed. It can reveal this "
                              "computer’s IP address, the Quilvo version, and the operating system version. It does "
                              "not send your email, user id, or voice. You can turn off automatic checks and "
                              "automatic downloads. A download is installed only when you restart, and only if it "
                              "is EdDSA signed. Published by "},
        {"accountPageSubtitle", "Update your name, email, and password here. Email changes need inbox "
                                "confirmation. Dictation audio stays on this computer."},
        {"profilePrivacyHint", "Name and email sync to your Quilvo account. Dictation audio never leaves this computer."},
        {"passwordCardHint", "Use a password for email sign-in on the web and in the app. If you forget it, use "
                             "Forgot password — reset completes in your browser, not inside this app."},
        {"signedInDevicesHint", "Computers where this account is signed in. You can sign out another computer anytime."},
        {"thisMac", "This computer"},
        {"signOutOtherDevicesConfirm", "Sign out every other computer? This computer stays signed in."},
        {"tokensInKeychain", "Tokens stored in your desktop keyring."},
        {"deleteAccountBody", "This permanently deletes your cloud account and synced dictionary snippets. History, "
                              "Notes, and Dictionary on this computer stay until you clear them here. Type your "
                              "email to confirm."},
        {"deleteAccountAcknowledge", "I understand local History, Notes, and Dictionary stay on this computer"},
    };
    return texts;
}

QString expectedText(const ExpectedEnglishText &row)
{
    // The Linux wording wins if there is one; otherwise the text of the row is used.
    QString text = linuxTexts().value(row.key, QString::fromUtf8(row.text));
    // A row without a tail gives an empty string, which matches none of the names below, so its
    // text stays as it is.
    const QString tail = row.tail ? QString::fromLatin1(row.tail) : QString();
    // The publisher's name is added bare, while the two addresses are followed by a full stop.
    if (tail == "publisher")
        text += LocalizedStrings::publisherName();
    else if (tail == "feed")
        text += LocalizedStrings::updateFeedAddress() + ".";
    else if (tail == "support")
        text += LocalizedStrings::supportEmailAddress() + ".";
    return text;
}

} // namespace

TEST(LocalizedStrings, EveryEnglishKeyHasItsExactText)
{
    ASSERT_EQ(std::size(expectedEnglishTexts), 189u);
    QSet<QString> keys;
    for (const ExpectedEnglishText &row : expectedEnglishTexts) {
        keys.insert(row.key);
        EXPECT_TRUE(LocalizedStrings::tableHolds("en", row.key)) << row.key;
        EXPECT_EQ(LocalizedStrings::tr(row.key, Lang::english), expectedText(row)) << row.key;
    }
    // A key listed twice would make the set smaller than the 189 rows.
    EXPECT_EQ(keys.size(), 189);
    // Each of the 189 different keys was found in the table, so an equal size means that the table
    // holds those keys and no others.
    EXPECT_EQ(LocalizedStrings::englishTable().size(), 189u) << "no key beyond the expected ones";
    // A misspelt key in the map would never be looked up, and its Linux text would go unused
    // without a failure above.
    for (auto it = linuxTexts().constBegin(); it != linuxTexts().constEnd(); ++it)
        EXPECT_TRUE(keys.contains(it.key())) << it.key().toStdString();
}

TEST(LocalizedStrings, NoMacWordsReachTheLinuxTexts)
{
    for (const LocalizedStrings::TableEntry &entry : LocalizedStrings::englishTable()) {
        const QString text = LocalizedStrings::tr(entry.key, Lang::english);
        // An empty result means that no such word was found; otherwise the message shows the word
        // beside the whole text.
        EXPECT_EQ(firstOtherSystemWord(text), QString()) << entry.key << ": " << text.toStdString();
    }
}

TEST(LocalizedStrings, LookupFallsBackToEnglishThenToTheKey)
{
    EXPECT_EQ(LocalizedStrings::tr("ready", Lang::english), "Ready to dictate");
    EXPECT_EQ(LocalizedStrings::tr("ready", Lang::french), "Prêt à dicter");
    // Keys a translated table leaves out come from English.
    EXPECT_EQ(LocalizedStrings::tr("yourAccount", Lang::german), "Profile & sign-in");
    EXPECT_EQ(LocalizedStrings::tr("insights", Lang::hinglish), "Insights");
    // The fallback uses the Linux wording too, so a translated interface does not bring back the
    // name in the key.
    EXPECT_EQ(LocalizedStrings::tr("tokensInKeychain", Lang::hindi), "Tokens stored in your desktop keyring.");
    for (const Lang language : Lang::allCases())
        EXPECT_EQ(LocalizedStrings::tr("noSuchKey", language), "noSuchKey") << language.rawValue().toStdString();
    EXPECT_EQ(LocalizedStrings::tr("", Lang::english), "");
    // No key is spelt with a capital R, so the lookup fails and returns the key unchanged instead
    // of the text for "ready".
    EXPECT_EQ(LocalizedStrings::tr("Ready", Lang::english), "Ready") << "keys match exactly";
    // This overload takes a table code; a code without a table goes straight to English.
    EXPECT_EQ(LocalizedStrings::tr("ready", QStringLiteral("xx")), "Ready to dictate");
}

TEST(LocalizedStrings, FillsPlaceholdersInOnePassWithoutReadingArgumentsAsFormats)
{
    EXPECT_EQ(LocalizedStrings::tr("holdShortcutToDictate", Lang::english, {"Right Alt"}), "Hold Right Alt to dictate");
    // The %@ inside the argument has to survive. Filling again from the start would find it and
    // treat it as a placeholder.
    EXPECT_EQ(LocalizedStrings::tr("buildNumber", Lang::english, {"%@ 42 %1 %s"}), "Build %@ 42 %1 %s");
    // With too few arguments the remaining placeholders stay visible, and with too many, as in the
    // next check, the surplus is ignored.
    EXPECT_EQ(LocalizedStrings::fill("%@ and %@", {"a"}), "a and %@");
    EXPECT_EQ(LocalizedStrings::fill("no placeholder", {"x"}), "no placeholder");
    // A percent sign without the @ is ordinary text.
    EXPECT_EQ(LocalizedStrings::fill("100% sure, %@", {"ok"}), "100% sure, ok");
    // Each of these takes one argument, so a second placeholder would stay unfilled on screen.
    for (const char *key : {"pressShortcutToStartOrStop", "holdShortcutToDictate", "buildNumber", "updateAvailableVersion",
                            "lastUpdateCheck", "lastSeen", "emailChangePending"})
        EXPECT_EQ(LocalizedStrings::tr(key, Lang::english).count("%@"), 1) << key;
}

TEST(AppInterfaceLanguage, CasesAndNames)
{
    const QList<Lang> all = Lang::allCases();
    ASSERT_EQ(all.size(), 8);
    EXPECT_EQ(all.first(), Lang::system);
    EXPECT_EQ(all.last(), Lang::hinglish);
    EXPECT_EQ(Lang(Lang::system).displayName(), "System Default");
    EXPECT_EQ(Lang(Lang::hindi).displayName(), "हिन्दी");
    EXPECT_FALSE(Lang::fromRawValue(u"EN"));
    EXPECT_FALSE(Lang::fromRawValue(u"it"));
    EXPECT_EQ(Lang::fromRawValue(u"hinglish"), Lang::hinglish);
    for (const Lang language : all) {
        if (language != Lang::system) {
            // The arguments name French and German, yet an explicit choice has to return its own
            // code whatever the desktop reports.
            EXPECT_EQ(language.effectiveLocaleCode({"fr-FR"}, "de"), language.rawValue());
        }
    }
}

TEST(AppInterfaceLanguage, SystemFollowsThePreferredLanguagesThenTheLocale)
{
    // The first preferred language with a table wins: ja-JP has none, so de-CH gives "de" before
    // fr-FR is reached. Region, encoding and letter case are dropped, so "pt_BR.UTF-8" gives "pt";
    // here the underscore does separate, unlike in detected speech codes. If no preferred entry
    // fits, as with "C", the locale's language is tried, and English is the last resort.
    const struct {
        QStringList preferred;
        QString localeLanguage;
        QString expected;
    } cases[] = {
        {{"ja-JP", "de-CH", "fr-FR"}, "ja", "de"},
        {{"EN-us", "fr-FR"}, "fr", "en"},
        {{"ja-JP"}, "pt", "pt"},
        {{"ja-JP"}, "ja", "en"},
        {{"hi-IN"}, "en", "hi"},
        {{"pt_BR.UTF-8"}, "", "pt"},
        {{}, "", "en"},
        {{"C"}, "es", "es"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Lang(Lang::system).effectiveLocaleCode(c.preferred, c.localeLanguage), c.expected)
            << c.preferred.join(",").toStdString();
    }
}
