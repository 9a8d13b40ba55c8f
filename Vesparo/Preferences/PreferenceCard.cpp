#include "Preferences/PreferenceCard.h"

#include "Theme/ThemeStyle.h"

#include <QLabel>
#include <QVBoxLayout>

PreferenceCard::PreferenceCard(const QString &title, QWidget *parent) : QuilvoThemeCard(padding, parent)
{
    auto *column = new QWidget(this);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    m_title = new QLabel(title, column);
    m_title->setObjectName(QStringLiteral("preferenceCardTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ThemeFonts::system(13, QFont::DemiBold));
    layout->addWidget(m_title);
    m_body = new QVBoxLayout;
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(8);
    layout->addLayout(m_body);
    contentLayout()->addWidget(column);
}

void PreferenceCard::setTitle(const QString &title)
{
    m_title->setText(title);
}
