#include "LanguageDashboardCard.h"

#include "Home/LanguageCardModel.h"

#include "Coordinator/DictationCoordinator.h"
#include "Theme/LanguagePicker.h"
#include "Theme/ThemeStyle.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QSignalBlocker>

namespace {

QWidget *pickerColumn(QLabel *caption, QComboBox *picker, QWidget *parent)
{
    auto *column = new QWidget(parent);
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(caption);
    layout->addWidget(picker);
    return column;
}

} // namespace

LanguageDashboardCard::LanguageDashboardCard(AppSettings &settings, DictationCoordinator &coordinator, QWidget *parent)
    : TintedPanel(14, parent)
{
    setObjectName(QStringLiteral("languageDashboardCard"));
    m_model = new LanguageCardModel(settings, this);
    m_model->setLanguageNotice(coordinator.languageNotice());
    connect(&coordinator, &DictationCoordinator::languageNoticeChanged, m_model, &LanguageCardModel::setLanguageNotice);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(14);

    auto *header = new QHBoxLayout;
    header->addWidget(new SymbolView(QStringLiteral("globe"), 18, {}, this), 0, Qt::AlignVCenter);
    header->addWidget(makeLabel(LanguageCardModel::heading(), TextStyles::title3(), false, this), 0, Qt::AlignVCenter);
    header->addStretch(1);
    m_notice = makeLabel({}, TextStyles::subheadline(QFont::DemiBold), false, this);
    m_notice->setObjectName(QStringLiteral("languageNotice"));
    m_notice->setContentsMargins(10, 6, 10, 6);
    header->addWidget(m_notice, 0, Qt::AlignVCenter);
    column->addLayout(header);

    auto *pickers = new QHBoxLayout;
    pickers->setSpacing(16);
    m_spokenCaption = makeLabel({}, TextStyles::caption(QFont::DemiBold), true, this);
    m_spoken = new LanguagePicker(this);
    m_spoken->setObjectName(QStringLiteral("spokenLanguagePicker"));
    for (const SpeechLanguage &language : SpeechLanguage::allCases())
        m_spoken->addItem(language.displayName(), language.rawValue());
    pickers->addWidget(pickerColumn(m_spokenCaption, m_spoken, this));
    m_writtenCaption = makeLabel({}, TextStyles::caption(QFont::DemiBold), true, this);
    m_written = new LanguagePicker(this);
    m_written->setObjectName(QStringLiteral("writtenLanguagePicker"));
    for (const AutomaticOutputLanguage &language : AutomaticOutputLanguage::allCases())
        m_written->addItem(language.displayName(), language.rawValue());
    m_writtenColumn = pickerColumn(m_writtenCaption, m_written, this);
    pickers->addWidget(m_writtenColumn);
    pickers->addStretch(1);
    column->addLayout(pickers);

    m_explanation = makeWrappingLabel({}, TextStyles::callout(), true, this);
    m_explanation->setObjectName(QStringLiteral("languageExplanation"));
    column->addWidget(m_explanation);

    connect(m_spoken, &QComboBox::activated, this, [this](int index) {
        if (const auto language = SpeechLanguage::fromRawValue(m_spoken->itemData(index).toString()))
            m_model->chooseSpokenLanguage(*language);
    });
    connect(m_written, &QComboBox::activated, this, [this](int index) {
        if (const auto language = AutomaticOutputLanguage::fromRawValue(m_written->itemData(index).toString()))
            m_model->chooseWrittenLanguage(*language);
    });
    connect(m_model, &LanguageCardModel::changed, this, &LanguageDashboardCard::refresh);
    refresh();
}

void LanguageDashboardCard::refresh()
{
    const QColor accent = m_model->accent();
    setColors(SemanticColors::withOpacity(accent, 0.1), SemanticColors::withOpacity(accent, 0.55), 1.5);
    const QString notice = m_model->languageNotice();
    m_notice->setVisible(!notice.isEmpty());
    m_notice->setText(notice);
    m_notice->setStyleSheet(QStringLiteral("QLabel { background: %1; border-radius: 10px; }")
                                .arg(SemanticColors::withOpacity(accent, 0.18).name(QColor::HexArgb)));
    m_spokenCaption->setText(m_model->spokenCaption());
    m_writtenCaption->setText(m_model->writtenCaption());
    {
        const QSignalBlocker blocker(m_spoken);
        m_spoken->setCurrentIndex(m_spoken->findData(m_model->spokenLanguage().rawValue()));
    }
    {
        const QSignalBlocker blocker(m_written);
        m_written->setCurrentIndex(m_written->findData(m_model->writtenLanguage().rawValue()));
    }
    m_writtenColumn->setVisible(m_model->isAutomatic());
    m_explanation->setText(m_model->explanation());
}
