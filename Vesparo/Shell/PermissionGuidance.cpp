#include "PermissionGuidance.h"

#include "Platform/DesktopSession.h"
#include "Platform/Portal/DesktopPortals.h"

#include <QMessageBox>

namespace {

const QString logOutAndIn = QStringLiteral("Log out and back in, then start Quilvo again.");

QString accessibilitySteps()
{
    return QStringLiteral(
               "Quilvo reads the focused text field and inserts your text through the desktop's assistive "
               "technologies (AT-SPI).\n\n"
               "1. Turn assistive technologies on. On GNOME:\n"
               "   gsettings set org.gnome.desktop.interface toolkit-accessibility true\n"
               "2. Make sure the package at-spi2-core is installed.\n"
               "3. ")
        + logOutAndIn;
}

// The input group's steps, which give both /dev/input and /dev/uinput.
QString inputGroupSteps()
{
    return QStringLiteral("1. Add yourself to the input group:\n"
                          "   sudo usermod -aG input \"$USER\"\n"
                          "2. Let that group use /dev/uinput with a udev rule, for example in "
                          "/etc/udev/rules.d/70-quilvo-uinput.rules:\n"
                          "   KERNEL==\"uinput\", GROUP=\"input\", MODE=\"0660\"\n"
                          "3. ")
        + logOutAndIn;
}

QString keyboardSteps(bool wayland, std::optional<PortalRegistry::State> registration)
{
    if (!wayland) {
        return QStringLiteral("Quilvo could not read the keyboard of this X11 session: the X server offers no XInput2 "
                              "extension. Start Quilvo in a desktop session whose X server has XInput2.");
    }
    if (registration == PortalRegistry::State::refused) {
        return QStringLiteral("On Wayland, Quilvo asks your desktop for a global shortcut through its desktop portal, "
                              "but the portal refused Quilvo's application id, com.orvane.quilvo: it found no desktop "
                              "file of that name where it looks. Install Quilvo (cmake --install puts the file in "
                              "share/applications), or start it with Scripts/run-app, which puts one in "
                              "~/.local/share/applications; then start Quilvo again.\n\nUntil then, Quilvo can read the keyboard under /dev/input, "
                              "which lets it see every key you press:\n\n")
            + inputGroupSteps();
    }
    return QStringLiteral("On Wayland, Quilvo asks your desktop for a global shortcut (GNOME 48 or later, KDE Plasma "
                          "5.27 or later and Hyprland offer them through their desktop portal; your desktop shows a dialog to "
                          "allow it). This desktop did not offer one. Instead, Quilvo can read the keyboard under "
                          "/dev/input, which lets it see every key you press:\n\n")
        + inputGroupSteps();
}

QString keyControlSteps(bool wayland)
{
    if (!wayland) {
        return QStringLiteral("Quilvo could not press keys in this X11 session: the X server offers no XTest "
                              "extension. Text is left on the clipboard instead.");
    }
    return QStringLiteral("On Wayland, Quilvo presses Ctrl+V in other apps through your desktop's remote keyboard "
                          "(its desktop portal asks you once and remembers your answer). This desktop did not offer "
                          "one. Instead, Quilvo can use a virtual keyboard through /dev/uinput:\n\n")
        + inputGroupSteps();
}

QString microphoneSteps()
{
    return QStringLiteral("Quilvo found no microphone. Connect one, or choose an input device in your desktop's sound "
                          "settings.");
}

} // namespace

QString PermissionGuidance::title(PermissionCenter::Permission permission)
{
    switch (permission) {
    case PermissionCenter::Permission::microphone:
        return QStringLiteral("Microphone");
    case PermissionCenter::Permission::accessibility:
        return QStringLiteral("Accessibility");
    case PermissionCenter::Permission::inputMonitoring:
        return QStringLiteral("Keyboard access");
    case PermissionCenter::Permission::keyboardControl:
        return QStringLiteral("Pasting into apps");
    }
    return {};
}

QString PermissionGuidance::steps(PermissionCenter::Permission permission, bool waylandSession,
                                  std::optional<PortalRegistry::State> registration)
{
    switch (permission) {
    case PermissionCenter::Permission::microphone:
        return microphoneSteps();
    case PermissionCenter::Permission::accessibility:
        return accessibilitySteps();
    case PermissionCenter::Permission::inputMonitoring:
        return keyboardSteps(waylandSession, registration);
    case PermissionCenter::Permission::keyboardControl:
        return keyControlSteps(waylandSession);
    }
    return {};
}

void PermissionGuidance::show(PermissionCenter::Permission permission)
{
    std::optional<PortalRegistry::State> registration;
    if (DesktopPortals *portals = DesktopPortals::shared(); portals && portals->registry())
        registration = portals->registry()->state();
    auto *box = new QMessageBox(QMessageBox::Information, title(permission),
                                steps(permission, desktopSessionKind() == DesktopSessionKind::wayland, registration),
                                QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->show();
}
