#include "HomeLivePanelModel.h"

#include "Coordinator/DictationCoordinator.h"
#include "Integration/ShortcutConfiguration.h"
#include "Platform/Portal/DesktopPortals.h"
#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "Theme/HexColor.h"
#include "Theme/QuilvoBrand.h"

#include <cmath>
#include <limits>

HomeLivePanelModel::HomeLivePanelModel(AppSettings &settings, DictationCoordinator &coordinator, QObject *parent)
    : HomeLivePanelModel(settings, coordinator,
                         DesktopPortals::shared() ? &DesktopPortals::shared()->shortcuts() : nullptr, parent)
{
}

HomeLivePanelModel::HomeLivePanelModel(AppSettings &settings, DictationCoordinator &coordinator,
                                       PortalGlobalShortcuts *desktopShortcuts, QObject *parent)
    : QObject(parent), m_settings(settings), m_coordinator(coordinator), m_desktop(desktopShortcuts)
{
    connect(&m_desktop, &DesktopShortcutKeys::changed, this, &HomeLivePanelModel::changed);
    connect(&settings, &AppSettings::settingsChanged, this, &HomeLivePanelModel::changed);
    connect(&settings, &AppSettings::effectiveColorsChanged, this, &HomeLivePanelModel::changed);
    connect(&coordinator, &DictationCoordinator::statusChanged, this, &HomeLivePanelModel::changed);
    connect(&coordinator, &DictationCoordinator::completionMessageChanged, this, &HomeLivePanelModel::changed);
    connect(&coordinator, &DictationCoordinator::languageNoticeChanged, this, &HomeLivePanelModel::changed);
    connect(&coordinator, &DictationCoordinator::recoveryErrorChanged, this, &HomeLivePanelModel::changed);
    connect(&coordinator, &DictationCoordinator::audioLevelChanged, this, &HomeLivePanelModel::levelChanged);
    connect(&coordinator, &DictationCoordinator::recordingDurationChanged, this, &HomeLivePanelModel::levelChanged);
}

void HomeLivePanelModel::setReady(bool ready)
{
    if (m_ready == ready)
        return;
    m_ready = ready;
    emit changed();
}

QColor HomeLivePanelModel::orange()
{
    return QColor(0xFF, 0x95, 0x00);
}

QColor HomeLivePanelModel::green()
{
    return QColor(0x34, 0xC7, 0x59);
}

QColor HomeLivePanelModel::red()
{
    return QColor(0xFF, 0x3B, 0x30);
}

QColor HomeLivePanelModel::accentColor() const
{
    return colorFromHex(m_settings.effectiveAccentHex());
}

QColor HomeLivePanelModel::recordingColor() const
{
    return colorFromHex(m_settings.effectiveRecordingHex());
}

QString HomeLivePanelModel::shortcutTitle() const
{
    // Where the desktop runs the shortcut, its key is the one that fires.
    if (m_desktop.ownsKeys() && !m_desktop.dictationKey().isEmpty())
        return m_desktop.dictationKey();
    return m_settings.shortcutConfig().shownTitle();
}

bool HomeLivePanelModel::holdMode() const
{
    return m_settings.dictationActivationMode() == DictationActivationMode::hold;
}

HomeLivePanelModel::StatusDisplay HomeLivePanelModel::statusDisplay() const
{
    const DictationStatus status = m_coordinator.status();
    const QString title = shortcutTitle();
    StatusDisplay display;
    switch (status.kind()) {
    case DictationStatus::Kind::ready:
        if (!m_ready) {
            display = {QStringLiteral("mic.fill"), orange(), setupTitle, setupMessage};
        } else {
            display = {QString(), QuilvoBrand::signal(), QStringLiteral("Ready"),
                       holdMode() ? QStringLiteral("Hold ") + title + QStringLiteral(" and speak. Release when finished.")
                                  : QStringLiteral("Press ") + title + QStringLiteral(" once, then speak naturally.")};
        }
        break;
    case DictationStatus::Kind::recording:
        display = {QStringLiteral("waveform"), recordingColor(), QStringLiteral("Listening"),
                   holdMode() ? QStringLiteral("Speak naturally. Release ") + title +
                                    QStringLiteral(" when you are finished.")
                              : QStringLiteral("Speak naturally. Press ") + title +
                                    QStringLiteral(" again when you are finished.")};
        display.pulses = true;
        break;
    case DictationStatus::Kind::transcribing:
        display = {QStringLiteral("ellipsis"), accentColor(), QStringLiteral("Transcribing"),
                   QStringLiteral("Converting your voice to text locally...")};
        break;
    case DictationStatus::Kind::completed:
        display = {QStringLiteral("checkmark"), green(), QStringLiteral("Complete"), m_coordinator.completionMessage()};
        break;
    case DictationStatus::Kind::failed:
        display = {QStringLiteral("exclamationmark.triangle.fill"), orange(), QStringLiteral("Needs attention"),
                   status.message()};
        break;
    }
    const QString notice = languageNotice();
    if (!notice.isEmpty())
        display.message = messageWithoutNotice(display.message, notice);
    return display;
}

QString HomeLivePanelModel::messageWithoutNotice(const QString &message, const QString &notice)
{
    QString rest = message;
    if (!notice.isEmpty())
        rest.remove(notice);
    rest = rest.trimmed();
    return rest.isEmpty() ? resultBelowMessage : rest;
}

QString HomeLivePanelModel::languageNotice() const
{
    return m_coordinator.languageNotice();
}

HomeLivePanelModel::Activity HomeLivePanelModel::activity() const
{
    switch (m_coordinator.status().kind()) {
    case DictationStatus::Kind::recording:
        return Activity::listening;
    case DictationStatus::Kind::transcribing:
        return Activity::transcribing;
    default:
        return Activity::none;
    }
}

QString HomeLivePanelModel::durationText(double seconds)
{
    // Whole seconds toward zero; clamped first so the conversion is defined.
    qint64 whole = 0;
    if (std::isfinite(seconds) && seconds > 0)
        whole = qint64(std::trunc(std::min(seconds, double(std::numeric_limits<int>::max()))));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

QString HomeLivePanelModel::recordingDurationText() const
{
    return durationText(m_coordinator.recordingDuration());
}

QString HomeLivePanelModel::shortcutHintText() const
{
    const AppInterfaceLanguage language = m_settings.interfaceLanguage();
    const ShortcutConfiguration shortcut = m_settings.shortcutConfig();
    if (holdMode())
        return LocalizedStrings::tr(QStringLiteral("holdShortcutToDictate"), language, {shortcutTitle()});
    if (shortcut == ShortcutConfiguration::bothOption() && !m_desktop.ownsKeys())
        return LocalizedStrings::tr(QStringLiteral("pressRightOptionToStartOrStop"), language);
    return LocalizedStrings::tr(QStringLiteral("pressShortcutToStartOrStop"), language, {shortcutTitle()});
}

QString HomeLivePanelModel::shortcutSymbol() const
{
    return m_settings.shortcutConfig().iconName;
}

bool HomeLivePanelModel::isRecording() const
{
    return m_coordinator.status().kind() == DictationStatus::Kind::recording;
}

QString HomeLivePanelModel::recordButtonText() const
{
    return LocalizedStrings::tr(isRecording() ? QStringLiteral("stopRecording") : QStringLiteral("startRecording"),
                                m_settings.interfaceLanguage());
}

QString HomeLivePanelModel::recordButtonSymbol() const
{
    return isRecording() ? QStringLiteral("stop.fill") : QStringLiteral("mic.fill");
}

bool HomeLivePanelModel::recordButtonEnabled() const
{
    return m_coordinator.status().kind() != DictationStatus::Kind::transcribing;
}

QColor HomeLivePanelModel::recordButtonTint() const
{
    return isRecording() ? red() : accentColor();
}

bool HomeLivePanelModel::showsCancelButton() const
{
    return m_coordinator.status().kind() == DictationStatus::Kind::transcribing;
}

std::optional<QString> HomeLivePanelModel::recoveryError() const
{
    return m_coordinator.recoveryError();
}

void HomeLivePanelModel::pressRecordButton()
{
    if (isRecording())
        m_coordinator.toggleDictation();
    else
        m_coordinator.togglePreviewDictation();
}

void HomeLivePanelModel::cancelTranscription()
{
    m_coordinator.cancelTranscription();
}
