#include "Preferences/ShortcutPreferencesModel.h"

#include "Localization/LocalizedStrings.h"
#include "Platform/Portal/DesktopPortals.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

ShortcutPreferencesModel::ShortcutPreferencesModel(AppSettings &settings, QObject *parent)
    : ShortcutPreferencesModel(settings, DesktopPortals::shared() ? &DesktopPortals::shared()->shortcuts() : nullptr,
                               parent)
{
}

ShortcutPreferencesModel::ShortcutPreferencesModel(AppSettings &settings, PortalGlobalShortcuts *desktopShortcuts,
                                                   QObject *parent)
    : QObject(parent), m_settings(settings), m_desktop(desktopShortcuts)
{
    connect(&m_desktop, &DesktopShortcutKeys::changed, this, &ShortcutPreferencesModel::changed);
    connect(&settings, &AppSettings::shortcutConfigChanged, this, &ShortcutPreferencesModel::changed);
    connect(&settings, &AppSettings::dictationActivationModeChanged, this, &ShortcutPreferencesModel::changed);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &ShortcutPreferencesModel::changed);
}

ShortcutPreferencesModel::~ShortcutPreferencesModel()
{
    delete m_filter.data();
}

QString ShortcutPreferencesModel::cardTitle() const
{
    return LocalizedStrings::tr(QStringLiteral("shortcut"), m_settings.interfaceLanguage());
}

QString ShortcutPreferencesModel::activationLabel() const
{
    return LocalizedStrings::tr(QStringLiteral("activationMode"), m_settings.interfaceLanguage());
}

QStringList ShortcutPreferencesModel::activationRows()
{
    QStringList rows;
    for (const DictationActivationMode &mode : DictationActivationMode::allCases())
        rows.append(mode.displayName());
    return rows;
}

int ShortcutPreferencesModel::activationIndex() const
{
    return DictationActivationMode::allCases().indexOf(m_settings.dictationActivationMode());
}

void ShortcutPreferencesModel::chooseActivation(int row)
{
    const QList<DictationActivationMode> modes = DictationActivationMode::allCases();
    if (row >= 0 && row < modes.size())
        m_settings.setDictationActivationMode(modes.at(row));
}

QList<ShortcutPreferencesModel::ShortcutRow> ShortcutPreferencesModel::shortcutRows() const
{
    QList<ShortcutRow> rows;
    const QList<ShortcutConfiguration> &presets = ShortcutConfiguration::linuxPickerPresets();
    for (const ShortcutConfiguration &preset : presets)
        rows.append({preset, preset.shownTitle(), preset.iconName});
    const ShortcutConfiguration current = m_settings.shortcutConfig();
    if (!presets.contains(current))
        rows.append({current, current.shownTitle() + QStringLiteral(" (Custom)"), current.iconName});
    return rows;
}

int ShortcutPreferencesModel::shortcutIndex() const
{
    const QList<ShortcutRow> rows = shortcutRows();
    const ShortcutConfiguration current = m_settings.shortcutConfig();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).configuration == current)
            return i;
    }
    return -1;
}

void ShortcutPreferencesModel::chooseShortcut(int row)
{
    const QList<ShortcutRow> rows = shortcutRows();
    if (row >= 0 && row < rows.size())
        m_settings.setShortcutConfig(rows.at(row).configuration);
}

QString ShortcutPreferencesModel::currentTitle() const
{
    if (desktopOwnsShortcut())
        return QStringLiteral("Current: ") + m_desktop.dictationTitle();
    return QStringLiteral("Current: ") + m_settings.shortcutConfig().shownTitle();
}

QString ShortcutPreferencesModel::recordHint()
{
    return QStringLiteral("Press once to start recording. Press again to stop and transcribe.");
}

QString ShortcutPreferencesModel::listeningText()
{
    return QStringLiteral("Listening... Press any button or shortcut on your keyboard");
}

void ShortcutPreferencesModel::startRecording()
{
    // A key recorded here would change nothing the desktop fires on.
    if (desktopOwnsShortcut())
        return;
    stopRecording();
    m_recording = true;
    if (QCoreApplication *application = QCoreApplication::instance()) {
        m_filter = new ShortcutRecorderFilter(*this, this);
        application->installEventFilter(m_filter);
    }
    emit changed();
}

void ShortcutPreferencesModel::stopRecording()
{
    const bool wasRecording = m_recording;
    m_recording = false;
    delete m_filter.data(); // removes itself from the application
    if (wasRecording)
        emit changed();
}

bool ShortcutPreferencesModel::handleKeyEvent(const ShortcutKeyEvent &event)
{
    if (!m_recording)
        return false;
    if (event.type == ShortcutKeyEvent::Type::keyDown && event.keyCode == ShortcutKeyCodes::escape) {
        QTimer::singleShot(0, this, &ShortcutPreferencesModel::stopRecording);
        return true;
    }
    if (event.type == ShortcutKeyEvent::Type::keyUp)
        return false;
    const std::optional<ShortcutConfiguration> configuration = ShortcutConfiguration::from(event);
    if (!configuration)
        return false;
    QTimer::singleShot(0, this, [this, configuration = *configuration] { complete(configuration); });
    return true;
}

void ShortcutPreferencesModel::complete(const ShortcutConfiguration &configuration)
{
    // A cancel (or another key) that came first has already ended listening.
    if (!m_recording)
        return;
    m_settings.setShortcutConfig(configuration);
    stopRecording();
}

ShortcutRecorderFilter::ShortcutRecorderFilter(ShortcutPreferencesModel &model, QObject *parent)
    : QObject(parent), m_model(model)
{
}

bool ShortcutRecorderFilter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
        return QObject::eventFilter(watched, event);
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    if (!QtKeyEvents::linuxKeyCode(*keyEvent))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Every key with a scan code may become the shortcut: keep it from
        // firing a menu or button shortcut; its key press follows.
        event->accept();
        return true;
    }
    // A key event that no widget takes travels up the widget tree and passes
    // the filter once per receiver: only its first delivery counts.
    const Delivery delivery{keyEvent, type, keyEvent->timestamp(), keyEvent->nativeScanCode()};
    if (delivery == m_lastDelivery)
        return false;
    m_lastDelivery = delivery;
    const std::optional<ShortcutKeyEvent> translated = m_translator.translate(*keyEvent);
    if (!translated)
        return false;
    return m_model.handleKeyEvent(*translated);
}
