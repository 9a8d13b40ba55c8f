#include "MusicMuteTipView.h"

#include "Home/LivePanelSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int outerInset = 4;
constexpr int cardWidth = 300;
constexpr qreal cardRadius = 14;

// "Tip" with its symbol on a pink capsule.
class TipLabel : public QWidget {
public:
    explicit TipLabel(QWidget *parent) : QWidget(parent)
    {
        setFont(ThemeFonts::caption(QFont::DemiBold));
        setAccessibleName(QStringLiteral("Tip"));
        const QFontMetrics metrics(font());
        setFixedSize(8 + 12 + 4 + metrics.horizontalAdvance(QStringLiteral("Tip")) + 8, metrics.height() + 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, QColor(255, 192, 203, int(0.35 * 255)));
        LivePanelSymbols::paint(painter, QRectF(8, (height() - 12) / 2.0, 12, 12), QStringLiteral("gearshape.fill"),
                                Qt::white);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(24, 0, width() - 24, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         QStringLiteral("Tip"));
    }
};

} // namespace

MusicMuteTipView::MusicMuteTipView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("musicMuteTipView"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(outerInset + 16, outerInset + 16, outerInset + 16, outerInset + 16);
    outer->setSpacing(12);
    outer->setSizeConstraint(QLayout::SetFixedSize);

    auto *header = new QHBoxLayout;
    header->addWidget(new TipLabel(this), 0, Qt::AlignTop);
    header->addStretch(1);
    m_dismiss = new QPushButton(this);
    m_dismiss->setObjectName(QStringLiteral("musicMuteTipDismiss"));
    m_dismiss->setAccessibleName(QStringLiteral("Dismiss"));
    m_dismiss->setFixedSize(22, 22);
    m_dismiss->setIcon(LivePanelSymbols::icon(QStringLiteral("xmark"), QColor(255, 255, 255, 170), 11));
    m_dismiss->setFocusPolicy(Qt::NoFocus);
    m_dismiss->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(255,255,255,31); border: none; border-radius: 11px; }"));
    connect(m_dismiss, &QPushButton::clicked, this, &MusicMuteTipView::dismissRequested);
    header->addWidget(m_dismiss, 0, Qt::AlignTop);
    outer->addLayout(header);

    auto *title = new QLabel(titleText, this);
    title->setTextFormat(Qt::PlainText);
    title->setFont(ThemeFonts::system(13, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color: white;"));
    outer->addWidget(title);

    auto *body = new QLabel(bodyText, this);
    body->setTextFormat(Qt::PlainText);
    body->setWordWrap(true);
    body->setFixedWidth(cardWidth - 32);
    body->setFont(ThemeFonts::system(12));
    body->setStyleSheet(QStringLiteral("color: rgba(255,255,255,199);"));
    outer->addWidget(body);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_openSettings = new QPushButton(QStringLiteral("Open Settings"), this);
    m_openSettings->setObjectName(QStringLiteral("musicMuteTipOpenSettings"));
    m_openSettings->setFocusPolicy(Qt::NoFocus);
    m_openSettings->setFont(ThemeFonts::system(12, QFont::DemiBold));
    m_openSettings->setStyleSheet(QStringLiteral("QPushButton { color: black; background: rgb(237,230,214);"
                                                 " border: none; border-radius: 8px; padding: 8px 14px; }"));
    connect(m_openSettings, &QPushButton::clicked, this, &MusicMuteTipView::openSettingsRequested);
    buttons->addWidget(m_openSettings);
    outer->addLayout(buttons);
}

void MusicMuteTipView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(outerInset, outerInset, -outerInset, -outerInset);
    QPainterPath shape;
    shape.addRoundedRect(card, cardRadius, cardRadius);
    painter.fillPath(shape, QColor(0, 0, 0, int(0.92 * 255)));
}
