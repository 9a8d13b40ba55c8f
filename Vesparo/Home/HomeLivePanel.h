#pragma once

#include "Home/HomeLivePanelModel.h"
#include "Shell/LocalExport.h"

#include <QWidget>

#include <functional>

class LastTranscriptCard;
class LocalWritingSession;
class PendingRecordingsList;
class QLabel;
class QPushButton;
class QStackedWidget;
class QuilvoListeningWaveform;
class TranscribingSpinner;
class RewriteSession;
class VoiceWaveformVisualizer;

// The live dictation panel of the home page: the take's status, a record /
// stop button that runs takes inside the window, the cancel button, the
// pending recordings, the recovery error and the last transcript card with
// its format chooser.
//
// Needs, by reference and outliving it: the settings, the coordinator,
// RewriteSession::shared() and LocalWritingSession::shared(). `onSaveNote`
// receives a text the user keeps as a note (the home page creates the note
// and switches to Notes). The home page places it inside a theme card with
// padding 20 and calls setReady() with its readiness rule on every rebuild.
// Main thread only.
class HomeLivePanel : public QWidget {
    Q_OBJECT
public:
    using SaveNote = std::function<void(const QString &text)>;

    HomeLivePanel(AppSettings &settings, DictationCoordinator &coordinator, RewriteSession &rewriteSession,
                  LocalWritingSession &writingSession, SaveNote onSaveNote,
                  LocalExport::Dialogs exportDialogs = LocalExport::systemDialogs(), QWidget *parent = nullptr);

    void setReady(bool ready) { m_model->setReady(ready); }

    HomeLivePanelModel *model() const { return m_model; }
    PendingRecordingsList *pendingRecordings() const { return m_pending; }
    LastTranscriptCard *transcriptCard() const { return m_card; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void refreshLevel();

    HomeLivePanelModel *m_model;
    QWidget *m_statusTile = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_notice = nullptr;
    QWidget *m_noticeBox = nullptr;
    QLabel *m_message = nullptr;
    QStackedWidget *m_activity = nullptr;
    VoiceWaveformVisualizer *m_waveform = nullptr;
    QWidget *m_transcribing = nullptr;
    TranscribingSpinner *m_spinner = nullptr;
    QuilvoListeningWaveform *m_transcribingWaveform = nullptr;
    QLabel *m_hintIcon = nullptr;
    QLabel *m_hint = nullptr;
    QPushButton *m_record = nullptr;
    QPushButton *m_cancel = nullptr;
    PendingRecordingsList *m_pending = nullptr;
    QLabel *m_recoveryError = nullptr;
    LastTranscriptCard *m_card = nullptr;
};
