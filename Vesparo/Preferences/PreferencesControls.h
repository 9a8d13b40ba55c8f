#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QComboBox;
class QLabel;
class QIcon;
class QColor;

// The small pieces every preferences tab is made of, in one look.
namespace PreferencesControls {

// An explanatory line under a control: caption size, secondary colour,
// wrapped, plain text.
QLabel *caption(const QString &text, QWidget *parent = nullptr);
// A sub-heading inside a card: subheadline size, semibold.
QLabel *subheading(const QString &text, QWidget *parent = nullptr);
// A pop-up menu of `rows` with its label beside it; `label` may be null
// when the label is hidden. The row stretches the menu to its content.
QWidget *labelledPicker(const QString &labelText, QComboBox *picker, QWidget *parent = nullptr,
                        QLabel **label = nullptr);
QComboBox *picker(const QStringList &rows, const QString &objectName, QWidget *parent = nullptr);
// A picker of language names in their own scripts (see LanguagePicker).
QComboBox *languagePicker(const QStringList &rows, const QString &objectName, QWidget *parent = nullptr);

// Shows a value without sending the control's change signal back.
void display(QComboBox *picker, int row);
void display(QAbstractButton *toggle, bool checked);

// Makes a checkable button look like a segment of a segmented control: the
// chosen segment is filled with the accent.
void makeSegment(QAbstractButton *segment);

// A symbol as an icon in one colour.
QIcon symbolIcon(const QString &symbol, const QColor &color, int size = 16);

} // namespace PreferencesControls

// The body of one preferences tab. The frame tells it when it comes on
// screen and when it leaves (another tab or section), so a tab can start
// and stop what belongs to being seen.
class PreferencesTabBody : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual void appeared() {}
    virtual void disappeared() {}
};
