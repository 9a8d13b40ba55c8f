/*
 * Turns the rewrite settings and permission flags into the texts and rows of the privacy page.
 * Nothing is cached: each getter reads the settings or the permission centre when called, and one
 * changed signal tells the view to ask again. Requests travel the other way, through the action
 * stored in each permission row or through refreshPermissions().
 */
#include "PrivacyPageModel.h"

#include "Integration/PermissionCenter.h"
#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"

namespace {

// Texts are written with the Mac wording and converted here. Strings that bypass this function
// appear exactly as written, so a new text that names the platform has to pass through it. The
// bytes are read as UTF-8 because one text contains a typographic apostrophe.
QString local(const char *text)
{
    return LocalizedStrings::linuxWording(QString::fromUtf8(text));
}

} // namespace

// The detail says what the permission is for, so a missing permission shows its purpose instead of
// a refusal.
QString PrivacyPageModel::Permission::status() const
{
    return granted ? QStringLiteral("Allowed") : detail;
}

PrivacyPageModel::PrivacyPageModel(AppSettings &settings, PermissionCenter &permissions, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_permissions(permissions)
{
    // All sources feed the same signal without saying what changed, so the receiver has to read
    // everything again.
    connect(&settings, &AppSettings::rewriteEnabledChanged, this, &PrivacyPageModel::changed);
    connect(&settings, &AppSettings::rewriteProviderChanged, this, &PrivacyPageModel::changed);
    // No text here depends on colours. The signal is passed on because the page takes its accent
    // while rebuilding.
    connect(&settings, &AppSettings::effectiveColorsChanged, this, &PrivacyPageModel::changed);
    connect(&permissions, &PermissionCenter::microphoneGrantedChanged, this, &PrivacyPageModel::changed);
    connect(&permissions, &PermissionCenter::accessibilityGrantedChanged, this, &PrivacyPageModel::changed);
    connect(&permissions, &PermissionCenter::inputMonitoringGrantedChanged, this, &PrivacyPageModel::changed);
    // Connected even where permissions() leaves out the keyboard row; there a change just causes a
    // redraw with the same rows.
    connect(&permissions, &PermissionCenter::keyboardControlGrantedChanged, this, &PrivacyPageModel::changed);
}

QString PrivacyPageModel::title() const
{
    return local("Privacy on this Mac");
}

QString PrivacyPageModel::subtitle() const
{
    if (!m_settings.rewriteEnabled())
        return local("Your voice and text stay on this Mac.");
    // The provider's name is added after the conversion, so the wording rules cannot alter it.
    return local("Dictation stays on this Mac. Rewrite is on, so transcript text can be sent to ")
        + m_settings.rewriteProvider().displayName() + QStringLiteral(" when you ask for it.");
}

QList<PrivacyPageModel::Statement> PrivacyPageModel::statements() const
{
    // Taken once, so the name and the policy address in the statement belong to the same provider.
    const RewriteProvider provider = m_settings.rewriteProvider();
    // Both cases produce a statement, so switching Rewrite changes the second row but not the
    // number of rows. The list has eight entries either way, and the numbered row names on the
    // page keep their meaning.
    const Statement rewrite = m_settings.rewriteEnabled()
        ? Statement{QStringLiteral("key"), QStringLiteral("Bring your own key"),
                    local("Only the transcript text is sent, and only directly from this Mac to ")
                        + provider.displayName() + QStringLiteral(", after you choose Rewrite.")
                        + QStringLiteral(" Your key stays in your desktop keyring (Secret Service) and is never sent "
                                         "to Quilvo or to Supabase.")
                        + QStringLiteral(" Quilvo does not sell those tokens or train on that text. Their terms "
                                         "apply: ")
                        + provider.privacyPolicyURL()}
        : Statement{QStringLiteral("lock"), QStringLiteral("Bring your own key is off"),
                    QStringLiteral("Rewrite is off. No transcript text is sent to OpenAI, Anthropic, Google, or "
                                   "OpenRouter.")};
    // The order here is the order on the page.
    return {
        {QStringLiteral("network.slash"), QStringLiteral("Local dictation"),
         local("The shortcut never sends microphone audio to an LLM. Speech is transcribed on this Mac with "
               "whisper.cpp.")},
        rewrite,
        {QStringLiteral("network.slash"), QStringLiteral("On-device speech recognition"),
         QStringLiteral("The optional dictionary backup is off by default and never uploads audio.")},
        {QStringLiteral("laptopcomputer"), QStringLiteral("Account device id"),
         local("For the signed-in devices list, Quilvo stores only a one-way hash of this Mac’s machine id, never a "
               "MAC address or a raw serial number. You can sign other computers out from the Account page.")},
        {QStringLiteral("waveform.badge.minus"), QStringLiteral("Recoverable temporary audio"),
         local("Audio is deleted after successful processing. Interrupted or unsaved recordings remain on this Mac "
               "until you retry or discard them.")},
        {QStringLiteral("chart.bar.xaxis"), QStringLiteral("No analytics SDKs"),
         QStringLiteral("The app contains no advertising or third-party analytics SDKs.")},
        {QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Local transcript history"),
         QStringLiteral("When enabled, transcript text is kept locally with restricted file permissions (not "
                        "full-disk encryption). Pause or clear it anytime.")},
        {QStringLiteral("note.text"), QStringLiteral("Private local notes"),
         local("Notes are saved only on this Mac with access restricted to your macOS account.")},
    };
}

QList<PrivacyPageModel::Permission> PrivacyPageModel::permissions() const
{
    // The actions capture this pointer by value and not the model, so a copied row stays usable as
    // long as the permission centre lives.
    PermissionCenter *center = &m_permissions;
    // The granted flags are read now and do not follow later changes, while an action reaches the
    // centre at the moment it is called.
    QList<Permission> rows = {
        {QStringLiteral("microphone"), QStringLiteral("Microphone"), QStringLiteral("Capture speech"),
         center->microphoneGranted(), QStringLiteral("Allow"), [center] { center->requestMicrophoneAccess(); }},
        {QStringLiteral("accessibility"), QStringLiteral("Accessibility"), QStringLiteral("Insert text at the cursor"),
         center->accessibilityGranted(), QStringLiteral("Open Settings"),
         [center] { center->openAccessibilitySettingsIfNeeded(); }},
        {QStringLiteral("inputMonitoring"), QStringLiteral("Input Monitoring"),
         QStringLiteral("Detect Right Alt system-wide"), center->inputMonitoringGranted(), QStringLiteral("Allow"),
         [center] { center->requestInputMonitoringAccess(); }},
    };
    // Only where the desktop grants the keys (Wayland): elsewhere they need nothing.
    if (center->usesDesktopPortals()) {
        // Added at the end, so the first three rows keep their places on every desktop.
        rows.append({QStringLiteral("keyboardControl"), QStringLiteral("Remote Keyboard"),
                     QStringLiteral("Press Ctrl+V in other apps"), center->keyboardControlGranted(),
                     QStringLiteral("Allow"), [center] { center->requestKeyboardControlAccess(); }});
    }
    return rows;
}

// Returns no result: flags that change are announced by the permission centre's signals and reach
// the view as changed.
void PrivacyPageModel::refreshPermissions()
{
    m_permissions.refresh();
}
