#include "StartupNoticeBanner.h"

#include "MainWindow/StartupNotices.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

StartupNoticeBanner::StartupNoticeBanner(StartupNotices &notices, QWidget *parent)
    : TintedPanel(10, parent), m_notices(notices)
{
    setObjectName(QStringLiteral("startupNotices"));
    const QColor orange(0xFF, 0x95, 0x00);
    setColors(SemanticColors::withOpacity(orange, 0.1), SemanticColors::withOpacity(orange, 0.35));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(10);
    auto *sign = new QLabel(this);
    sign->setPixmap(SystemSymbols::icon(QStringLiteral("exclamationmark.triangle.fill"), orange, 16).pixmap(16, 16));
    row->addWidget(sign, 0, Qt::AlignTop);
    m_text = makeWrappingLabel({}, TextStyles::callout(), false, this);
    m_text->setObjectName(QStringLiteral("startupNoticeText"));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(m_text, 1);
    auto *dismiss = new QPushButton(QStringLiteral("Dismiss"), this);
    dismiss->setObjectName(QStringLiteral("startupNoticeDismiss"));
    row->addWidget(dismiss, 0, Qt::AlignTop);
    connect(dismiss, &QPushButton::clicked, &m_notices, &StartupNotices::dismiss);
    connect(&m_notices, &StartupNotices::changed, this, &StartupNoticeBanner::refresh);
    refresh();
}

void StartupNoticeBanner::refresh()
{
    m_text->setText(m_notices.notices().join(QStringLiteral("\n\n")));
    setVisible(!m_notices.isEmpty());
}
