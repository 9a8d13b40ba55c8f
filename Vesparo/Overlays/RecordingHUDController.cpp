#include "RecordingHUDController.h"

#include "Overlays/RecordingHUDPanel.h"
#include "Settings/AppSettings.h"

#include <QPointer>

#include <cmath>

RecordingHUDController::RecordingHUDController(AppSettings &settings, QObject *parent)
    : RecordingHUDController(
          settings,
          [&settings](RecordingHUDExpansion &expansion) {
              return std::make_unique<RecordingHUDPanel>(settings, expansion);
          },
          SystemOverlayClock::shared(), parent)
{
}

RecordingHUDController::RecordingHUDController(AppSettings &settings, const PanelFactory &panel, OverlayClock &clock,
                                               QObject *parent)
    : QObject(parent), m_settings(settings), m_clock(clock)
{
    m_panel = panel(m_expansion);
    // Nothing is shown yet; a hidden panel never holds the mouse.
    m_panel->setMouseTransparent(true);

    // Queued: the pill rebuilds its layout first, then the window follows it.
    connect(
        &m_expansion, &RecordingHUDExpansion::isExpandedChanged, this, [this] { fitPanel(true); },
        Qt::QueuedConnection);
    connect(
        &m_settings, &AppSettings::hudPositionChanged, this,
        [this] {
            if (m_isPresented)
                positionOnActiveScreen();
        },
        Qt::QueuedConnection);
    QPointer<RecordingHUDController> self(this);
    m_panel->setDesktopChangedHandler([self] {
        QMetaObject::invokeMethod(
            self, [self] {
                if (self)
                    self->refreshVisibility();
            },
            Qt::QueuedConnection);
    });
}

RecordingHUDController::~RecordingHUDController()
{
    m_panel->setDesktopChangedHandler({});
}

void RecordingHUDController::update(const DictationStatus &status, double audioLevel, double duration,
                                    const QString &completionMessage, DictationTakeMode mode,
                                    const QString &targetApp)
{
    m_targetApp = targetApp;
    m_sessionMode = mode;
    m_pendingHide.reset();
    m_pendingComplete.reset();

    if (!m_settings.showsListeningHUD() || status.kind() == DictationStatus::Kind::ready) {
        m_transcribingPresentedAt.reset();
        hideNow();
        return;
    }

    switch (status.kind()) {
    case DictationStatus::Kind::ready:
        break;
    case DictationStatus::Kind::recording:
        m_transcribingPresentedAt.reset();
        m_panel->setMouseTransparent(false);
        show(RecordingHUDState::listening(audioLevel, duration, mode, mode.phrases()));
        break;
    case DictationStatus::Kind::transcribing:
        if (!m_transcribingPresentedAt)
            m_transcribingPresentedAt = m_clock.now();
        m_panel->setMouseTransparent(false);
        show(RecordingHUDState::transcribing());
        break;
    case DictationStatus::Kind::completed:
        m_expansion.setExpanded(true);
        m_panel->setMouseTransparent(true);
        presentAfterTranscribingFloor([this, completionMessage] {
            show(RecordingHUDState::complete(completionMessage));
            hide(resultVisibility);
        });
        break;
    case DictationStatus::Kind::failed: {
        m_expansion.setExpanded(true);
        m_panel->setMouseTransparent(true);
        const QString message = status.message();
        presentAfterTranscribingFloor([this, message] {
            show(RecordingHUDState::failed(message));
            hide(failureVisibility);
        });
        break;
    }
    }
}

void RecordingHUDController::presentAfterTranscribingFloor(std::function<void()> presentation)
{
    const std::optional<double> presentedAt = m_transcribingPresentedAt;
    m_transcribingPresentedAt.reset();
    if (presentedAt) {
        const double remaining = minimumTranscribingVisibility - (m_clock.now() - *presentedAt);
        if (remaining >= 0 && remaining > spinnerTolerance) {
            show(RecordingHUDState::transcribing());
            m_pendingComplete = m_clock.after(remaining, [this, presentation = std::move(presentation)] {
                m_pendingComplete.reset();
                presentation();
            });
            return;
        }
    }
    presentation();
}

void RecordingHUDController::show(const RecordingHUDState &state)
{
    m_currentState = state;
    m_isPresented = true;
    if (state.hasPhrases())
        m_expansion.setExpanded(true);
    applyRootView();
    fitPanel(false);
    bringToFront();
}

void RecordingHUDController::hideNow()
{
    m_isPresented = false;
    m_currentState.reset();
    m_expansion.setExpanded(false);
    m_panel->hide();
    // The next showing fits and places the window from scratch: a resize cut
    // short by the hide must not leave it larger than the pill.
    m_lastFittedSize = QSizeF();
    m_frame = QRectF();
}

void RecordingHUDController::hide(double after)
{
    m_pendingHide = m_clock.after(after, [this] { hideNow(); });
}

void RecordingHUDController::refreshVisibility()
{
    if (!m_isPresented || !m_currentState)
        return;
    applyRootView();
    bringToFront();
}

void RecordingHUDController::applyRootView()
{
    if (!m_currentState)
        return;
    m_panel->present({*m_currentState, m_sessionMode, m_targetApp, m_onPhrase, m_onCycleTranslator});
}

void RecordingHUDController::fitPanel(bool animated)
{
    QSizeF size = m_panel->fittingSize();
    size = QSizeF(std::max(1.0, size.width()), std::max(1.0, size.height()));
    const double change =
        std::abs(size.width() - m_lastFittedSize.width()) + std::abs(size.height() - m_lastFittedSize.height());
    if (change <= 1 && !m_frame.size().isEmpty()) {
        positionOnActiveScreen();
        return;
    }
    m_lastFittedSize = size;
    m_panelSize = size;
    positionOnActiveScreen(animated);
}

void RecordingHUDController::positionOnActiveScreen(bool animated)
{
    const QSizeF size(std::max(1.0, m_panelSize.width()), std::max(1.0, m_panelSize.height()));
    QRectF frame(m_frame.topLeft(), size);
    if (const std::optional<QRectF> area = m_panel->activeScreenArea()) {
        const double x = area->center().x() - size.width() / 2;
        const double y = m_settings.hudPosition() == HUDPosition::bottom
                             ? area->bottom() - size.height() - bottomInset
                             : area->top() + topInset;
        frame.moveTopLeft(QPointF(x, y));
    }
    if (frame == m_frame)
        return;
    m_frame = frame;
    m_panel->setFrame(frame, animated);
}

void RecordingHUDController::bringToFront()
{
    positionOnActiveScreen();
    m_panel->raise();
}
