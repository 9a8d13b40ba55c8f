#include "MascotController.h"

#include "Overlays/MascotPanel.h"
#include "Settings/AppSettings.h"
#include "Shell/NavigationBus.h"
#include "Theme/ColorThemeBridge.h"
#include "Theme/DesktopColorScheme.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <cmath>

TuvoMascotController::TuvoMascotController(AppSettings &settings, QObject *parent)
    : TuvoMascotController(
          settings,
          [&settings](TuvoMascotModel &model) {
              TuvoMascotView::Options options;
              options.isDark = [&settings] { return ColorThemeBridge::isDarkActive(settings); };
              auto panel = std::make_unique<MascotPanel>(model, options);
              // The glows follow the appearance.
              QWidget *view = panel->view();
              QObject::connect(&settings, &AppSettings::appearanceModeChanged, view, qOverload<>(&QWidget::update));
              QObject::connect(&DesktopColorScheme::shared(), &DesktopColorScheme::schemeChanged, view,
                               qOverload<>(&QWidget::update));
              return panel;
          },
          &TuvoMascotController::activateApplication, parent)
{
}

TuvoMascotController::TuvoMascotController(AppSettings &settings, const PanelFactory &panel, Activator activate,
                                           QObject *parent)
    : QObject(parent), m_settings(settings), m_activate(std::move(activate))
{
    applySettings();
    m_panel = panel(m_model);
    wireActions();
    // Both are undone in the destructor, before the panel goes.
    m_panel->setFittingSizeChangedHandler([this] { refitInPlace(); });
    connect(&m_model, &TuvoMascotModel::isDraggingChanged, this, [this] {
        if (!m_model.isDragging())
            refitInPlace();
    });
}

TuvoMascotController::~TuvoMascotController()
{
    // The panel may still report a size or a drag's end while it is torn down.
    m_panel->setFittingSizeChangedHandler({});
    m_model.disconnect(this);
}

void TuvoMascotController::applySettings()
{
    m_model.setAccent(m_settings.effectiveRecordingColor());
    if (m_model.animationStyle() != m_settings.tuvoAnimationStyle())
        m_model.setAnimationStyle(m_settings.tuvoAnimationStyle());
    m_model.setBlinkEnabled(m_settings.tuvoBlinkEnabled());
    m_model.setSmileEnabled(m_settings.tuvoSmileEnabled());
    m_model.setSizeScale(m_settings.tuvoSizeScale());
    m_model.setPresenceGlow(m_settings.tuvoPresenceGlow());
    m_model.setLimbGlow(m_settings.tuvoLimbGlow());
    m_model.setOpacity(m_settings.tuvoOpacity());
    m_model.setShowNameBadge(m_settings.tuvoShowNameBadge());
}

void TuvoMascotController::wireActions()
{
    QPointer<TuvoMascotController> self(this);
    m_actions.onHide = [self] {
        if (self)
            self->m_settings.setShowDesktopMascot(false);
    };
    m_actions.onOpenPreferences = [self] {
        if (self)
            self->openPreferences();
    };
    m_actions.onSelectAnimation = [self](TuvoAnimationStyle style) {
        if (!self)
            return;
        self->m_settings.setTuvoAnimationStyle(style);
        self->m_model.setAnimationStyle(style);
    };
    m_actions.onToggleBlink = [self] {
        if (!self)
            return;
        self->m_settings.setTuvoBlinkEnabled(!self->m_settings.tuvoBlinkEnabled());
        self->m_model.setBlinkEnabled(self->m_settings.tuvoBlinkEnabled());
    };
    m_actions.onToggleSmile = [self] {
        if (!self)
            return;
        self->m_settings.setTuvoSmileEnabled(!self->m_settings.tuvoSmileEnabled());
        self->m_model.setSmileEnabled(self->m_settings.tuvoSmileEnabled());
    };
    m_panel->setActions(m_actions);
}

void TuvoMascotController::update(bool visible, const DictationStatus &status, double audioLevel)
{
    if (!visible) {
        m_isPresented = false;
        m_panel->orderOut();
        // A drag cut short by hiding is over; the next showing places afresh.
        m_model.setDragging(false);
        return;
    }
    m_model.setMood(MascotMood::fromStatus(status));
    m_model.setAudioLevel(MascotMood::displayedLevel(status, audioLevel));
    applySettings();
    showIfNeeded();
}

namespace {

QSizeF fittedSize(MascotPanelPort &panel)
{
    const QSizeF size = panel.fittingSize();
    return QSizeF(std::max(1.0, size.width()), std::max(1.0, size.height()));
}

} // namespace

void TuvoMascotController::showIfNeeded()
{
    if (m_model.isDragging())
        return;
    if (!m_isPresented) {
        const QSizeF size = fittedSize(*m_panel);
        m_panel->setFrame(QRectF(m_panel->frame().topLeft(), size));
        m_lastFittedSize = size;
        positionOnActiveScreen();
    } else {
        refitInPlace();
    }
    m_isPresented = true;
    m_panel->orderFront();
}

void TuvoMascotController::refitInPlace()
{
    if (!m_isPresented || m_model.isDragging())
        return;
    const QSizeF size = fittedSize(*m_panel);
    const double change =
        std::abs(size.width() - m_lastFittedSize.width()) + std::abs(size.height() - m_lastFittedSize.height());
    if (change <= refitThreshold)
        return;
    // The bottom-left corner stays where the user left it.
    const QRectF old = m_panel->frame();
    m_panel->setFrame(QRectF(old.left(), old.bottom() - size.height(), size.width(), size.height()));
    m_lastFittedSize = size;
}

void TuvoMascotController::positionOnActiveScreen()
{
    const std::optional<QRectF> area = m_panel->activeScreenArea();
    if (!area)
        return;
    const QSizeF size = m_panel->frame().size();
    m_panel->setFrame(QRectF(area->right() - size.width() - rightInset, area->bottom() - bottomInset - size.height(),
                             size.width(), size.height()));
}

void TuvoMascotController::openPreferences()
{
    if (m_activate)
        m_activate();
    NavigationBus::shared().post(NavigationBus::Destination::preferences);
    NavigationBus::shared().post(NavigationBus::Destination::preferencesAppearance);
}

void TuvoMascotController::activateApplication()
{
    QWidget *chosen = nullptr;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (widget->windowType() != Qt::Window)
            continue;
        if (widget->isVisible()) {
            chosen = widget;
            break;
        }
        if (!chosen)
            chosen = widget;
    }
    if (!chosen)
        return;
    chosen->show();
    chosen->raise();
    chosen->activateWindow();
}
