#include "Preferences/PreferencesControls.h"

#include "Theme/LanguagePicker.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

namespace PreferencesControls {

QLabel *caption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(ThemeFonts::caption());
    label->setForegroundRole(SemanticColors::secondaryRole);
    return label;
}

QLabel *subheading(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(ThemeFonts::system(11, QFont::DemiBold));
    return label;
}

QComboBox *picker(const QStringList &rows, const QString &objectName, QWidget *parent)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(objectName);
    box->addItems(rows);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    return box;
}

QComboBox *languagePicker(const QStringList &rows, const QString &objectName, QWidget *parent)
{
    auto *box = new LanguagePicker(parent);
    box->setObjectName(objectName);
    box->addItems(rows);
    return box;
}

QWidget *labelledPicker(const QString &labelText, QComboBox *picker, QWidget *parent, QLabel **label)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *title = new QLabel(labelText, row);
    title->setTextFormat(Qt::PlainText);
    title->setBuddy(picker);
    picker->setAccessibleName(labelText);
    layout->addWidget(title);
    picker->setParent(row);
    layout->addWidget(picker);
    layout->addStretch();
    if (label)
        *label = title;
    return row;
}

void display(QComboBox *picker, int row)
{
    if (picker->currentIndex() == row)
        return;
    const QSignalBlocker blocker(picker);
    picker->setCurrentIndex(row);
}

void display(QAbstractButton *toggle, bool checked)
{
    if (toggle->isChecked() == checked)
        return;
    const QSignalBlocker blocker(toggle);
    toggle->setChecked(checked);
}

void makeSegment(QAbstractButton *segment)
{
    segment->setCheckable(true);
    const auto paint = [segment](bool checked) {
        // Only the two roles are set, so the rest follows light and dark.
        QPalette palette;
        if (checked) {
            const QPalette inherited = QApplication::palette(segment);
            palette.setColor(QPalette::Button, inherited.color(QPalette::Highlight));
            palette.setColor(QPalette::ButtonText, inherited.color(QPalette::HighlightedText));
        }
        segment->setPalette(palette);
    };
    QObject::connect(segment, &QAbstractButton::toggled, segment, paint);
    paint(segment->isChecked());
}

QIcon symbolIcon(const QString &symbol, const QColor &color, int size)
{
    ensureThemeResources();
    QIcon icon;
    for (const int scale : {1, 2}) {
        QPixmap pixmap(size * scale, size * scale);
        pixmap.fill(Qt::transparent);
        {
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            SystemSymbols::paint(painter, QRectF(0, 0, size * scale, size * scale), symbol, color);
        }
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace PreferencesControls
