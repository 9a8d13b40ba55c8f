#pragma once

#include "InsightsPageModel.h"

#include <QWidget>

class AppSettings;
class QVBoxLayout;
class TranscriptHistoryStore;

// The main window's Insights section: usage figures of the local history,
// the activity heatmap and the weekly rhythm, or an empty state without
// history. Read-only.
//
// Needs, by reference, for its whole life: the shared
// TranscriptHistoryStore and AppSettings. Built anew each time the section
// is shown; showing it loads every history entry. Main thread only.
class InsightsView : public QWidget {
    Q_OBJECT
public:
    InsightsView(TranscriptHistoryStore &historyStore, AppSettings &settings, QWidget *parent = nullptr,
                 InsightsPageModel::Environment environment = InsightsPageModel::systemEnvironment());

    InsightsPageModel &model() { return m_model; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *emptyState();
    QWidget *heroMetrics();
    QWidget *thisWeekStrip();
    QWidget *activityPanel();
    QWidget *weeklyRhythm();
    QWidget *privacyNote();

    InsightsPageModel m_model;
    QWidget *m_body = nullptr;
    QVBoxLayout *m_bodyLayout = nullptr;
};
