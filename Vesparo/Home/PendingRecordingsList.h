#pragma once

#include <QGroupBox>

class DictationCoordinator;
class PendingRecordingsListModel;
class QVBoxLayout;

// The live panel's "Pending recordings" group: an explanation and one row
// per kept recording with "Retry" and "Discard". Hidden while nothing is
// pending. Needs the coordinator (by reference, outliving the widget).
class PendingRecordingsList : public QGroupBox {
    Q_OBJECT
public:
    explicit PendingRecordingsList(DictationCoordinator &coordinator, QWidget *parent = nullptr);

    PendingRecordingsListModel *model() const { return m_model; }

private:
    void refresh();

    PendingRecordingsListModel *m_model;
    QVBoxLayout *m_rows;
};
