#pragma once

#include "Settings/AppSettings.h"
#include "Stores/AppStyleStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

// The Writing tab: the switches and menus that shape a take's finished text,
// the translator's output, and the styles remembered per application. Every
// control writes its setting at once; the per-application rows go through
// the style store, whose failures show as its own error text. Main thread.
class WritingPreferencesModel : public QObject {
    Q_OBJECT
public:
    // Rows beyond this many are not listed.
    static constexpr int listedAppLimit = 12;

    // Both must outlive the model.
    WritingPreferencesModel(AppSettings &settings, AppStyleStore &styles, QObject *parent = nullptr);

    // Texts looked up in the interface language.
    QString cardTitle() const;
    QString insertAutomaticallyTitle() const;
    QString capitalizeSentencesTitle() const;
    QString smartFormattingTitle() const;
    QString speechCleanupTitle() const;

    static QStringList cleanupRows();
    static QStringList spellingRows();
    static QStringList retentionRows();
    static QStringList styleRows();
    static QStringList translatorRows();
    int cleanupIndex() const;
    int spellingIndex() const;
    int retentionIndex() const;
    int globalStyleIndex() const;
    // -1 when the stored language is not one the translator writes.
    int translatorIndex() const;
    void chooseCleanup(int row);
    void chooseSpelling(int row);
    void chooseRetention(int row);
    void chooseGlobalStyle(int row);
    void chooseTranslator(int row);

    QString cleanupCaption() const { return m_settings.cleanupLevel().detail(); }
    QString translatorCaption() const;
    static QString keepHistoryAudioCaption();
    static QString translationKeepWordsCaption();

    // The style switches: the choice and its captions show only while
    // styles apply everywhere, the automatic caption only with both on.
    bool showsStyleChoice() const { return m_settings.applyWritingStyleEverywhere(); }
    bool showsAutomaticStyleCaption() const
    {
        return m_settings.applyWritingStyleEverywhere() && m_settings.contextAwareWritingStyle();
    }

    // One listed application.
    struct AppRow {
        QUuid id;
        QString title;
        QString bundleIdentifier;
        QString appName;
        int styleIndex = 0;
    };
    // The most recently updated applications, at most listedAppLimit.
    QList<AppRow> appRows() const;
    bool showsOverflowNote() const { return m_styles.entries().size() > listedAppLimit; }
    bool hasNoApps() const { return m_styles.entries().isEmpty(); }
    // Empty when the store reports no failure.
    QString styleStoreError() const { return m_styles.lastError(); }
    void chooseAppStyle(const AppRow &row, int styleRow);
    void resetAppStyle(const AppRow &row);
    void resetAllAppStyles();

signals:
    void changed();

private:
    AppSettings &m_settings;
    AppStyleStore &m_styles;
};
