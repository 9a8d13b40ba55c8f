#include "SidebarView.h"

#include "MainWindow/MainWindowState.h"
#include "MainWindow/SidebarModel.h"
#include "MainWindow/WindowWidgets.h"

#include "Theme/ProudlyCanadianStamp.h"
#include "Theme/QuilvoBrand.h"
#include "Theme/ThemeStyle.h"

#include <QBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>

namespace {

constexpr int sectionRole = Qt::UserRole + 1;

// The initials on an accent circle.
class InitialsBadge : public QLabel {
public:
    explicit InitialsBadge(QWidget *parent) : QLabel(parent)
    {
        setFixedSize(32, 32);
        setAlignment(Qt::AlignCenter);
        setFont(TextStyles::caption(QFont::Bold));
        setTextFormat(Qt::PlainText);
    }
    void setAccent(const QColor &accent)
    {
        m_accent = accent;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(SemanticColors::withOpacity(SemanticColors::primary(palette()), 0.08), 1));
        painter.setBrush(m_accent);
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        painter.setPen(Qt::white);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
        Q_UNUSED(event);
    }

private:
    QColor m_accent;
};

QWidget *plainHelpButton(const SidebarHelpActions &actions, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setText(QStringLiteral("Help"));
    button->setIcon(symbolIcon(QStringLiteral("questionmark.circle"), parent->palette().color(QPalette::WindowText)));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    auto *menu = new QMenu(button);
    const std::pair<const char *, const std::function<void()> *> items[] = {
        {"What’s New", &actions.onWhatsNew},     {"Shortcuts", &actions.onShortcuts},
        {"Microphone", &actions.onMicrophone},   {"Languages", &actions.onLanguages},
        {"Report an issue", &actions.onReportIssue}, {"Share feedback", &actions.onShareFeedback},
    };
    for (const auto &[title, action] : items) {
        const std::function<void()> run = *action;
        menu->addAction(QString::fromUtf8(title), button, [run] {
            if (run)
                run();
        });
    }
    button->setMenu(menu);
    return button;
}

} // namespace

SidebarView::SidebarView(SidebarModel &model, MainWindowState &state, const MainWindowPages &pages, QWidget *parent)
    : QWidget(parent), m_model(model), m_state(state)
{
    setObjectName(QStringLiteral("sidebar"));
    setMinimumWidth(minimumWidth);
    setMaximumWidth(maximumWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("sidebarList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(16, 16));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->viewport()->setAutoFillBackground(false);
    column->addWidget(m_list, 1);
    buildList();
    buildFoot(pages);

    connect(m_list, &QListWidget::currentItemChanged, this, [this](QListWidgetItem *current) {
        if (!current)
            return;
        if (const auto section = AppSection::fromRawValue(current->data(sectionRole).toString()))
            m_state.select(*section);
    });
    connect(&state, &MainWindowState::selectionChanged, this, &SidebarView::showSelection);
    connect(&model, &SidebarModel::changed, this, &SidebarView::refresh);
    refresh();
    showSelection();
}

QSize SidebarView::sizeHint() const
{
    return {idealWidth, QWidget::sizeHint().height()};
}

void SidebarView::buildList()
{
    // The brand row: shown, never selected.
    m_brand = new QWidget;
    m_brand->setObjectName(QStringLiteral("sidebarBrand"));
    auto *brandColumn = new QVBoxLayout(m_brand);
    brandColumn->setContentsMargins(6 + 8, 10 + 8, 6 + 8, 8 + 8);
    brandColumn->setSpacing(8);
    auto *brandRow = new QHBoxLayout;
    brandRow->setSpacing(10);
    brandRow->addWidget(new QuilvoMark(36, m_brand));
    QFont wordmark = TextStyles::title3();
    wordmark.setBold(true);
    wordmark.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    m_brandName = makeLabel(QStringLiteral("quilvo"), wordmark, false, m_brand);
    brandRow->addWidget(m_brandName);
    brandRow->addStretch(1);
    brandColumn->addLayout(brandRow);
    auto *stamp = new ProudlyCanadianStamp(m_model.language(), ProudlyCanadianStamp::Style::compact, m_brand,
                                           [this] { return m_model.showsRegionStamp(); });
    stamp->setContentsMargins(2, 0, 0, 0);
    m_stamp = stamp;
    brandColumn->addWidget(stamp);
    auto *brandItem = new QListWidgetItem(m_list);
    brandItem->setFlags(Qt::NoItemFlags);
    brandItem->setSizeHint(m_brand->sizeHint());
    m_list->setItemWidget(brandItem, m_brand);

    // A header carries a clear image as wide as the rows' symbols, so the
    // list's style sets its text where it sets the rows' titles; one pixel
    // high, it leaves the header's height to its text.
    QPixmap clear(m_list->iconSize().width(), 1);
    clear.fill(Qt::transparent);
    const QIcon headerIndent(clear);
    for (const AppSection::Group group : {AppSection::Group::dictate, AppSection::Group::account}) {
        auto *header = new QListWidgetItem(headerIndent, AppSection::groupHeader(group), m_list);
        header->setFlags(Qt::NoItemFlags);
        header->setFont(TextStyles::caption(QFont::DemiBold));
        for (const AppSection &section : AppSection::sections(group)) {
            auto *row = new QListWidgetItem(m_list);
            row->setData(sectionRole, section.rawValue());
        }
    }
}

void SidebarView::buildFoot(const MainWindowPages &pages)
{
    auto *foot = new QWidget(this);
    foot->setObjectName(QStringLiteral("sidebarFoot"));
    auto *column = new QVBoxLayout(foot);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_profile = new QPushButton(foot);
    m_profile->setObjectName(QStringLiteral("sidebarProfile"));
    m_profile->setFlat(true);
    auto *profileRow = new QHBoxLayout(m_profile);
    profileRow->setContentsMargins(12, 10, 12, 10);
    profileRow->setSpacing(10);
    auto *badge = new InitialsBadge(m_profile);
    m_initials = badge;
    profileRow->addWidget(badge);
    m_profileName = makeLabel({}, TextStyles::subheadline(QFont::DemiBold), false, m_profile);
    profileRow->addWidget(m_profileName, 1);
    profileRow->addWidget(new SymbolView(QStringLiteral("chevron.right"), 10,
                                         palette().color(SemanticColors::secondaryRole), m_profile));
    m_profile->setMinimumHeight(52);
    auto *profileHolder = new QHBoxLayout;
    profileHolder->setContentsMargins(10, 8, 10, 4);
    profileHolder->addWidget(m_profile);
    column->addLayout(profileHolder);
    connect(m_profile, &QPushButton::clicked, this, [this] { m_model.openProfile(); });

    MainWindowState &state = m_state;
    SidebarHelpActions actions;
    actions.onWhatsNew = [&state] { state.showWhatsNew(); };
    actions.onShortcuts = [&state] { state.showShortcuts(); };
    actions.onMicrophone = [&state] { state.showMicrophone(); };
    actions.onLanguages = [&state] { state.showLanguages(); };
    actions.onReportIssue = [&state] { state.reportIssue(); };
    actions.onShareFeedback = [&state] { state.shareFeedback(); };
    QWidget *help = pages.helpButton ? pages.helpButton(m_model.accent(), actions) : nullptr;
    if (!help)
        help = plainHelpButton(actions, foot);
    help->setObjectName(QStringLiteral("sidebarHelp"));
    help->setParent(foot);
    column->addWidget(help, 0, Qt::AlignLeft);

    auto *status = new QWidget(foot);
    status->setObjectName(QStringLiteral("sidebarStatus"));
    auto *statusRow = new QHBoxLayout(status);
    statusRow->setContentsMargins(10, 10, 10, 10);
    statusRow->setSpacing(6);
    m_statusIcon = new SymbolView({}, 12, {}, status);
    statusRow->addWidget(m_statusIcon);
    m_statusText = makeLabel({}, TextStyles::caption(), false, status);
    m_statusText->setObjectName(QStringLiteral("sidebarStatusText"));
    statusRow->addWidget(m_statusText, 1);
    column->addWidget(status);

    layout()->addWidget(foot);
}

void SidebarView::refresh()
{
    const QColor text = palette().color(QPalette::WindowText);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        const auto section = AppSection::fromRawValue(item->data(sectionRole).toString());
        if (!section)
            continue;
        item->setText(m_model.title(*section));
        item->setIcon(symbolIcon(section->icon(), text));
    }
    m_brand->setAccessibleName(m_model.brandAccessibleName());
    m_stamp->setLanguage(m_model.language());

    const std::optional<QString> name = m_model.profileName();
    m_profile->setVisible(name.has_value());
    if (name) {
        m_initials->setText(SidebarModel::userInitials(*name));
        static_cast<InitialsBadge *>(m_initials)->setAccent(m_model.accent());
        m_profileName->setText(*name);
        m_profile->setAccessibleName(m_model.profileAccessibleName());
    }

    const bool ready = m_model.isReady();
    m_statusIcon->setSymbol(m_model.statusSymbol());
    m_statusIcon->setColor(ready ? WindowColors::green() : WindowColors::orange());
    m_statusText->setText(m_model.statusTitle());
}

void SidebarView::showSelection()
{
    const std::optional<AppSection> selection = m_state.selection();
    const QSignalBlocker blocker(m_list);
    for (int row = 0; row < m_list->count(); ++row) {
        QListWidgetItem *item = m_list->item(row);
        if (selection && item->data(sectionRole).toString() == selection->rawValue()) {
            m_list->setCurrentItem(item);
            return;
        }
    }
    m_list->setCurrentItem(nullptr);
    m_list->clearSelection();
}
