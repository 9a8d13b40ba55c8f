#pragma once

#include <QObject>

// Whether the Listening pill shows its expanded layout. Shared by the HUD
// controller (results, failures, edit takes, hiding) and the pill (hover).
// Main thread only.
class RecordingHUDExpansion : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isExpanded READ isExpanded WRITE setExpanded NOTIFY isExpandedChanged)
public:
    using QObject::QObject;

    bool isExpanded() const { return m_expanded; }
    // Publishes only real changes.
    void setExpanded(bool expanded);

signals:
    void isExpandedChanged(bool expanded);

private:
    bool m_expanded = false;
};
