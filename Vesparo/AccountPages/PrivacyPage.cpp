/*
 * Builds the privacy page from its model as two cards, one of statements and one of permissions
 * with their buttons. Nothing is updated in place: a change in the model schedules one rebuild,
 * which clears the content layout and creates the widgets again from the current values. Clicks go
 * to the permission actions or the model, and their effect comes back through the model's changed
 * signal.
 */
#include "PrivacyPage.h"

#include "AccountWidgets.h"

#include "Settings/AppSettings.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/ThemeStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace AccountWidgets;

namespace {

// The accent-tinted rounded square behind a statement's symbol.
class IconTile : public QWidget {
public:
    // The tile is 34 pixels wide and the symbol 18, which leaves the 8 pixel margin used in
    // paintEvent (8 + 18 + 8 = 34). Changing one of these numbers means changing the others.
    IconTile(const QString &symbol, const QColor &accent, QWidget *parent)
        : QWidget(parent)
        , m_symbol(symbol)
        , m_accent(accent)
    {
        setFixedSize(34, 34);
        setAccessibleName(symbol);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The same accent is used twice, at a tenth of its opacity for the square and in full for
        // the symbol.
        painter.setBrush(SemanticColors::withOpacity(m_accent, 0.1));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
        paintSymbol(painter, QRectF(8, 8, 18, 18), m_symbol, m_accent, palette());
    }

private:
    QString m_symbol;
    QColor m_accent;
};

} // namespace

PrivacyPage::PrivacyPage(AppSettings &settings, PermissionCenter &permissions, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_model(settings, permissions)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_page = new QuilvoThemePage(this);
    layout->addWidget(m_page);
    // Several changes can arrive in one turn of the event loop; the flag folds them into a single
    // rebuild.
    connect(&m_model, &PrivacyPageModel::changed, this, [this] {
        if (m_rebuildScheduled)
            return;
        m_rebuildScheduled = true;
        // The zero timer waits until the current handler has returned, so a click that changes a
        // permission does not remove its own button while that click is still being delivered.
        // With the page as context, the timer is dropped if the page is destroyed first.
        QTimer::singleShot(0, this, [this] {
            // Cleared before rebuilding, so a change reported during the rebuild schedules another
            // one.
            m_rebuildScheduled = false;
            rebuild();
        });
    });
    rebuild();
}

void PrivacyPage::rebuild()
{
    QVBoxLayout *content = m_page->contentLayout();
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The widget leaves the page at once, while deleteLater() postpones its destruction until
    // control is back in the event loop. The stretch at the end has no widget, just an item.
    while (QLayoutItem *item = content->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        delete item;
    }
    // Read again on each rebuild; the model also reports colour changes, which is how the tiles
    // follow a new accent.
    const QColor accent = m_settings.effectiveAccentColor();
    content->addWidget(new QuilvoPageHeader(m_model.title(), m_model.subtitle(), std::nullopt, std::nullopt,
                                            QColor(52, 199, 89), m_page));

    auto *statements = new QuilvoThemeCard(8, m_page);
    statements->setObjectName(QStringLiteral("statementsCard"));
    QVBoxLayout *rows = statements->contentLayout();
    rows->setSpacing(0);
    const QList<PrivacyPageModel::Statement> items = m_model.statements();
    for (qsizetype index = 0; index < items.size(); ++index) {
        if (index > 0) {
            // 48 is the tile's 34 plus the row spacing of 14, the offset at which the words begin.
            rows->addWidget(divider(statements, 48));
        }
        auto *row = new QWidget(statements);
        // Names count from 1, so the first row is "statement-1".
        row->setObjectName(QStringLiteral("statement-%1").arg(index + 1));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 13, 0, 13);
        rowLayout->setSpacing(14);
        rowLayout->addWidget(new IconTile(items[index].symbol, accent, row), 0, Qt::AlignTop);
        auto *words = new QVBoxLayout;
        words->setSpacing(3);
        QLabel *title = text(items[index].title, row);
        title->setFont(ThemeFonts::system(13, QFont::Medium));
        words->addWidget(title);
        QLabel *detail = text(items[index].detail, row);
        detail->setForegroundRole(SemanticColors::secondaryRole);
        words->addWidget(detail);
        rowLayout->addLayout(words, 1);
        rows->addWidget(row);
    }
    content->addWidget(statements);

    auto *permissionsCard = new QuilvoThemeCard(20, m_page);
    permissionsCard->setObjectName(QStringLiteral("permissionsCard"));
    QVBoxLayout *list = permissionsCard->contentLayout();
    list->setSpacing(14);
    QLabel *heading = text(QStringLiteral("System permissions"), permissionsCard);
    heading->setFont(ThemeFonts::system(13, QFont::DemiBold));
    list->addWidget(heading);
    // A snapshot of the flags. The rows do not watch their permission and rely on the next rebuild
    // to show a change.
    const QList<PrivacyPageModel::Permission> permissions = m_model.permissions();
    for (qsizetype index = 0; index < permissions.size(); ++index) {
        const PrivacyPageModel::Permission &permission = permissions[index];
        if (index > 0) {
            list->addWidget(divider(permissionsCard));
        }
        auto *row = new QWidget(permissionsCard);
        row->setObjectName(QStringLiteral("permission-") + permission.name);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        rowLayout->addWidget(new SymbolView(permission.granted ? QStringLiteral("checkmark.circle.fill")
                                                               : QStringLiteral("exclamationmark.circle.fill"),
                                            20, permission.granted ? green() : orange(), row));
        auto *words = new QVBoxLayout;
        words->setSpacing(2);
        QLabel *title = text(permission.title, row);
        title->setFont(ThemeFonts::system(13, QFont::Medium));
        words->addWidget(title);
        words->addWidget(caption(permission.status(), row));
        rowLayout->addLayout(words, 1);
        // A granted row has no button, so code looking for "grant-microphone" finds it only while
        // that permission is missing.
        if (!permission.granted) {
            QPushButton *action = button(permission.actionTitle, ButtonKind::bordered, {}, row);
            action->setObjectName(QStringLiteral("grant-") + permission.name);
            // The connection keeps its own copy of the function, so the click still works after
            // the local list is gone.
            connect(action, &QPushButton::clicked, this, permission.action);
            rowLayout->addWidget(action);
        }
        list->addWidget(row);
    }
    QPushButton *refresh = button(QStringLiteral("Refresh Status"), ButtonKind::bordered, {}, permissionsCard);
    refresh->setObjectName(QStringLiteral("refreshPermissions"));
    // The click does not redraw anything itself; the page changes when the refresh leads the model
    // to emit changed.
    connect(refresh, &QPushButton::clicked, &m_model, &PrivacyPageModel::refreshPermissions);
    list->addWidget(refresh, 0, Qt::AlignLeft);
    content->addWidget(permissionsCard);
    // The stretch takes the spare height, which keeps the cards at the top.
    content->addStretch(1);
}
