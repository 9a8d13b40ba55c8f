#pragma once

#include "Theme/QuilvoPageChrome.h"
#include "Updates/UpdatesPaneModel.h"

#include <QColor>
#include <QLabel>
#include <QList>

#include <utility>

class QCheckBox;
class QProgressBar;
class QPushButton;

// The status capsule: a caption on a pale fill of its own colour.
class UpdateStatusCapsule : public QLabel {
    Q_OBJECT
public:
    explicit UpdateStatusCapsule(QWidget *parent = nullptr);
    void setTone(const QColor &color);
    QColor tone() const { return m_color; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

// The Updates page of the main window: installed version, update status with
// its badge, message, progress and last check, the two automatic switches,
// the buttons that act on an update, the release notes, a link to the
// release-notes page and what an update check sends. It only shows
// UpdatesPaneModel and forwards the user's actions to it; it redraws on every
// change the model reports, and stores the update-notice flag each time it
// is shown.
//
// Needs (borrowed, must outlive the page): the application's AppSettings and
// its AppUpdateController (AppDelegate::updateController()).
//
// Widgets that show an interface key carry the key as their object name
// (e.g. "updatesSubtitle", "checkForUpdates"); the badge ("statusBadge") and
// the sentence ("statusSentence") carry the key they show in the property
// "textKey" (empty when the sentence is the controller's own message).
// Main thread.
class UpdatesView : public QuilvoThemePage {
    Q_OBJECT
public:
    UpdatesView(AppSettings &settings, AppUpdateController &updates, UpdatesPaneModel::LinkOpener openLink = {},
                QWidget *parent = nullptr);

    UpdatesPaneModel &model() { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    QLabel *keyedLabel(const QString &key, const QFont &font, bool secondary, QWidget *parent);
    QWidget *titleRow(const QString &symbol, const QString &key, QWidget *parent);
    QWidget *switchRow(const QString &titleKey, const QString &descriptionKey, const QString &name, QCheckBox **box,
                       QWidget *parent);
    void refresh();

    UpdatesPaneModel m_model;
    QList<std::pair<QWidget *, QString>> m_keyed;
    QuilvoPageHeader *m_header = nullptr;
    QLabel *m_versionLine = nullptr;
    QLabel *m_buildLine = nullptr;
    QLabel *m_publisherLine = nullptr;
    UpdateStatusCapsule *m_badge = nullptr;
    QLabel *m_sentence = nullptr;
    QLabel *m_localCopyNote = nullptr;
    QLabel *m_availableVersion = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QProgressBar *m_busyIndicator = nullptr;
    QLabel *m_lastCheck = nullptr;
    QWidget *m_checksRow = nullptr;
    QWidget *m_downloadsRow = nullptr;
    QCheckBox *m_automaticChecks = nullptr;
    QCheckBox *m_automaticDownloads = nullptr;
    QPushButton *m_restart = nullptr;
    QPushButton *m_download = nullptr;
    QPushButton *m_check = nullptr;
    QWidget *m_notesCard = nullptr;
    QLabel *m_notes = nullptr;
    QLabel *m_privacyBody = nullptr;
    // The cards' title symbols, drawn in the accent.
    QList<QLabel *> m_titleIcons;
    QPushButton *m_notesLink = nullptr;
    QList<QLabel *> m_accentLabels;
};
