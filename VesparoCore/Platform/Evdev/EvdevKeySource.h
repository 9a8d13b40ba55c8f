#pragma once

#include "Platform/GlobalKeySource.h"
#include "Platform/LinuxKeyboard.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QSocketNotifier;

// One open input device: reads its key events (EV_KEY: 0 up, 1 down, 2 auto-
// repeat) as they arrive, on the thread it lives on. Owns the descriptor.
class EvdevKeyDevice {
public:
    using KeyHandler = std::function<void(int linuxCode, int value)>;
    // Called once when reading fails for good (the device was unplugged); it
    // may destroy the device.
    using LostHandler = std::function<void(EvdevKeyDevice *)>;

    // Takes ownership of `fd`, which must be non-blocking. Both handlers may
    // destroy the device.
    EvdevKeyDevice(int fd, KeyHandler onKey, LostHandler onLost);
    ~EvdevKeyDevice();
    EvdevKeyDevice(const EvdevKeyDevice &) = delete;
    EvdevKeyDevice &operator=(const EvdevKeyDevice &) = delete;

    // Whether the device at `fd` reports the keys of a keyboard.
    static bool isKeyboard(int fd);

private:
    void readAvailable();

    int m_fd;
    KeyHandler m_onKey;
    LostHandler m_onLost;
    QSocketNotifier *m_notifier; // deleted later: the device may be dropped inside its signal
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Every key of the keyboards under /dev/input that this user may read (on
// Wayland, usually membership of the "input" group). Never grabs a device, so
// nothing is withheld from other programs: grabEscape() is always false.
// Keyboards plugged in later are read from the next start(). Main thread only.
class EvdevKeySource final : public GlobalKeySource {
public:
    explicit EvdevKeySource(QString folder = QStringLiteral("/dev/input"));
    ~EvdevKeySource() override;

    // Whether at least one keyboard device in the folder can be read.
    static bool hasReadableKeyboard(const QString &folder = QStringLiteral("/dev/input"));

    bool start(EventHandler handler) override;
    void stop() override;
    bool isRunning() const override;
    bool grabEscape() override { return false; }
    void releaseEscape() override {}

private:
    void deliver(int linuxCode, int value);
    void drop(EvdevKeyDevice *device);

    QString m_folder;
    std::vector<std::unique_ptr<EvdevKeyDevice>> m_devices;
    KeyboardStateTracker m_tracker;
    EventHandler m_handler;
};
