#pragma once

#include <QWidget>

class QPushButton;

// The tip's card: a dark rounded card with a "Tip" label, a close button,
// a title, the explanation and "Open Settings". Its texts are fixed English.
// Laid out at a width of 300 inside an outer inset of 4. Main thread only.
class MusicMuteTipView : public QWidget {
    Q_OBJECT
public:
    static inline const QString titleText = QStringLiteral("Auto-silence speakers");
    static inline const QString bodyText =
        QStringLiteral("Quilvo can mute your speakers while you dictate so music and videos don’t drown out your "
                       "voice — then restore them when you stop.");

    explicit MusicMuteTipView(QWidget *parent = nullptr);

    QPushButton *openSettingsButton() const { return m_openSettings; }
    QPushButton *dismissButton() const { return m_dismiss; }

signals:
    void openSettingsRequested();
    void dismissRequested();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QPushButton *m_openSettings;
    QPushButton *m_dismiss;
};
