#pragma once

#include "Platform/QtKeyEvents.h"

#include <QObject>

class PushToTalkMonitor;

// The monitor's view of key events addressed to this application's own
// windows, installed on the application while the monitor runs. An Escape
// key-down while Escape cancel is armed (or a cancel is pending) runs the
// cancel and never reaches the window, also not as a shortcut. Other keys
// pass on unchanged; they feed the press logic only while no global source
// runs (the global source sees the same keys). Main thread only.
class OwnWindowKeyFilter final : public QObject {
public:
    explicit OwnWindowKeyFilter(PushToTalkMonitor &monitor);

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    PushToTalkMonitor &m_monitor;
    QtKeyEventTranslator m_translator;
};
