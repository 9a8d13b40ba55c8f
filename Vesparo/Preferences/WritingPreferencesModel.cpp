/*
 * Turns the settings and the styles remembered per application into texts, menu rows and selected
 * row numbers for the view, and turns a row the user picks back into a stored value. A row number
 * is a position in a fixed list of cases or languages, so the functions that fill a menu, find its
 * current row and store a choice must all follow the same order. Current values are not cached
 * here: they are read from the settings or the store at each call. Changes in either come back out
 * as changed, which tells the view to read everything again.
 */
#include "Preferences/WritingPreferencesModel.h"

#include "Localization/LocalizedStrings.h"
#include "Preferences/PreferenceCases.h"
#include "Settings/TranslatorLanguages.h"

namespace {

using PreferenceCases::caseAt;
using PreferenceCases::displayNames;

} // namespace

WritingPreferencesModel::WritingPreferencesModel(AppSettings &settings, AppStyleStore &styles, QObject *parent)
    : QObject(parent), m_settings(settings), m_styles(styles)
{
    // Every setting of this tab, and the interface language, redraws it.
    connect(&settings, &AppSettings::settingsChanged, this, &WritingPreferencesModel::changed);
    // The store reports through two signals: a failure can leave the entries as they were, and the
    // error text must still be redrawn then.
    connect(&styles, &AppStyleStore::entriesChanged, this, &WritingPreferencesModel::changed);
    connect(&styles, &AppStyleStore::lastErrorChanged, this, &WritingPreferencesModel::changed);
}

// The interface language is read at each call, so after a language change a redraw is enough to
// show the new text. The four titles below work the same way.
QString WritingPreferencesModel::cardTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("textOutput"), m_settings.interfaceLanguage());
}

QString WritingPreferencesModel::insertAutomaticallyTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("insertAutomatically"), m_settings.interfaceLanguage());
}

QString WritingPreferencesModel::capitalizeSentencesTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("capitalizeSentences"), m_settings.interfaceLanguage());
}

QString WritingPreferencesModel::smartFormattingTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("smartFormatting"), m_settings.interfaceLanguage());
}

QString WritingPreferencesModel::speechCleanupTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("speechCleanup"), m_settings.interfaceLanguage());
}

// These rows are matched by number with the index functions below, which count in allCases order,
// so displayNames has to keep that order too.
QStringList WritingPreferencesModel::cleanupRows() { return displayNames<TranscriptCleanupLevel>(); }
QStringList WritingPreferencesModel::spellingRows() { return displayNames<EnglishSpellingVariant>(); }
QStringList WritingPreferencesModel::retentionRows() { return displayNames<HistoryRetention>(); }
QStringList WritingPreferencesModel::styleRows() { return displayNames<LocalWritingStyle>(); }

// The translator menu lists only the languages in writable(), not every speech language, so its
// row numbers are positions in that shorter list.
QStringList WritingPreferencesModel::translatorRows()
{
    QStringList rows;
    for (const SpeechLanguage &language : TranslatorLanguages::writable())
        rows.append(language.displayName());
    return rows;
}

// indexOf gives the position of the stored value, counted from 0, or -1 when the list does not
// hold it.
int WritingPreferencesModel::cleanupIndex() const { return TranscriptCleanupLevel::allCases().indexOf(m_settings.cleanupLevel()); }
int WritingPreferencesModel::spellingIndex() const { return EnglishSpellingVariant::allCases().indexOf(m_settings.englishSpelling()); }
int WritingPreferencesModel::retentionIndex() const { return HistoryRetention::allCases().indexOf(m_settings.historyRetention()); }
int WritingPreferencesModel::globalStyleIndex() const { return LocalWritingStyle::allCases().indexOf(m_settings.globalWritingStyle()); }
int WritingPreferencesModel::translatorIndex() const { return TranslatorLanguages::writable().indexOf(m_settings.translatorOutputLanguage()); }

void WritingPreferencesModel::chooseCleanup(int row)
{
    // A row without a matching case gives an empty value, and the setting then stays as it is. The
    // other choose functions built on caseAt rely on the same test.
    if (const auto value = caseAt<TranscriptCleanupLevel>(row))
        m_settings.setCleanupLevel(*value);
}

void WritingPreferencesModel::chooseSpelling(int row)
{
    if (const auto value = caseAt<EnglishSpellingVariant>(row))
        m_settings.setEnglishSpelling(*value);
}

void WritingPreferencesModel::chooseRetention(int row)
{
    if (const auto value = caseAt<HistoryRetention>(row))
        m_settings.setHistoryRetention(*value);
}

void WritingPreferencesModel::chooseGlobalStyle(int row)
{
    if (const auto value = caseAt<LocalWritingStyle>(row))
        m_settings.setGlobalWritingStyle(*value);
}

void WritingPreferencesModel::chooseTranslator(int row)
{
    const QList<SpeechLanguage> &languages = TranslatorLanguages::writable();
    // The languages are a plain list without caseAt, and at() must not be called outside it, so
    // the range is tested here. With 5 languages, rows 0 to 4 are stored, while -1 and 5 change
    // nothing.
    if (row >= 0 && row < languages.size())
        m_settings.setTranslatorOutputLanguage(languages.at(row));
}

QString WritingPreferencesModel::translatorCaption() const
{
    // The sentences about the system translator say what Linux offers.
    return m_settings.translateShortcutConfig().shownTitle()
        + QStringLiteral(". English uses the speech model and covers more spoken languages. The other languages need a "
                         "system translator, which is not available on Linux.");
}

// The wording is written for the Mac and goes through linuxWording before it is shown.
QString WritingPreferencesModel::keepHistoryAudioCaption()
{
    return LocalizedStrings::linuxWording(
        QStringLiteral("Saves each take\u2019s audio with History so you can listen back. Audio stays on this Mac and "
                       "is deleted with the History entry or retention window."));
}

QString WritingPreferencesModel::translationKeepWordsCaption()
{
    return QStringLiteral("These words stay as you wrote them when the system translator writes another language. "
                          "Separate them with commas.");
}

QList<WritingPreferencesModel::AppRow> WritingPreferencesModel::appRows() const
{
    QList<AppRow> rows;
    const QList<AppStyleEntry> entries = m_styles.entries();
    // mid stops at the end of the list: 15 entries give the first 12, and 5 entries give all 5.
    // The store's own order decides which ones those are.
    for (const AppStyleEntry &entry : entries.mid(0, listedAppLimit)) {
        // An application without a name is titled by its bundle identifier. The name itself is
        // passed on as it is, even when empty, so that chooseAppStyle hands the store the real
        // name and not the substitute title.
        rows.append({entry.id, entry.appName.isEmpty() ? entry.bundleIdentifier : entry.appName,
                     entry.bundleIdentifier, entry.appName, int(LocalWritingStyle::allCases().indexOf(entry.style))});
    }
    return rows;
}

// The store is given the bundle identifier and the stored name from the row, not its title. A
// styleRow outside the cases leaves the entry alone.
void WritingPreferencesModel::chooseAppStyle(const AppRow &row, int styleRow)
{
    if (const auto style = caseAt<LocalWritingStyle>(styleRow))
        m_styles.set(row.bundleIdentifier, row.appName, *style);
}

void WritingPreferencesModel::resetAppStyle(const AppRow &row)
{
    m_styles.reset(row.bundleIdentifier);
}

void WritingPreferencesModel::resetAllAppStyles()
{
    m_styles.resetAll();
}
