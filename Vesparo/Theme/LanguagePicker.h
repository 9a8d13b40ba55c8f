#pragma once

#include <QComboBox>
#include <QSize>

// A picker whose rows name languages, each in its own script. It takes its
// size from the rows the installed fonts can draw: measuring a name in a
// script no installed font covers makes Qt open every installed font in
// search of one, tens of milliseconds for each such script, at the first
// layout of the window that holds the picker. Such a name shows as boxes
// anyway. The open list lays its rows out when it is first shown.
class LanguagePicker : public QComboBox {
    Q_OBJECT
public:
    explicit LanguagePicker(QWidget *parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // Whether an installed font covers the script of every letter of the text.
    static bool fontsCover(const QString &text);

protected:
    void changeEvent(QEvent *event) override;

private:
    void forgetSize();

    mutable QSize m_sizeHint;
};
