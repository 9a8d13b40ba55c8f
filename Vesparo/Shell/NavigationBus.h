#pragma once

#include <QObject>
#include <QString>

#include <optional>

// Asks the main window to show one of its pages. Posters outside the window
// (the shell, the update controller, the mascot, the tip) know only these
// names; the main window connects to the signals while it exists. A request
// made while nothing is connected is lost. Main thread; delivered at once.
class NavigationBus : public QObject {
    Q_OBJECT
public:
    enum class Destination { updates, account, home, preferences, preferencesAppearance };
    Q_ENUM(Destination)

    // The program's hub (kept by the open SharedObjectScope).
    static NavigationBus &shared();

    // "QuilvoShowUpdates", "QuilvoShowAccount", "QuilvoShowHome",
    // "QuilvoShowPreferences", "QuilvoShowPreferencesAppearance".
    static QString name(Destination destination);
    static std::optional<Destination> destinationNamed(const QString &name);

    void post(Destination destination);

signals:
    // The Updates section.
    void showUpdates();
    // The Account section.
    void showAccount();
    // The Home section.
    void showHome();
    // The Preferences section on its Sound tab.
    void showPreferences();
    // The Preferences section on its Appearance tab.
    void showPreferencesAppearance();
};
