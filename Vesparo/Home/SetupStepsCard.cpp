/*
 * Shows what still blocks dictation and gives each unfinished step a button that helps complete
 * it. Data flows one way: content() gathers the permissions, the model's health, the installer's
 * phase and the language into one Input, SetupStepsContent::make turns that into texts and
 * actions, and refresh() writes the result into the widgets. A click on a step goes through run()
 * to the permission centre or the installer. Their change signals lead back to refresh(), so no
 * step state is kept in the card itself. The services are held by reference and must outlive the
 * card.
 */
#include "SetupStepsCard.h"

#include "Home/ModelDownloadCard.h"
#include "Home/ModelIntegrityCheck.h"
#include "MainWindow/MainWindowState.h"
#include "MainWindow/Readiness.h"

#include "Integration/PermissionCenter.h"
#include "Localization/LocalizedStrings.h"
#include "Recognition/ModelInstaller.h"
#include "Settings/AppSettings.h"
#include "Theme/SystemSymbols.h"
#include "Theme/ThemeStyle.h"

#include <QBoxLayout>
#include <QFrame>
#include <QPainter>
#include <QPushButton>

namespace {

// The step's number in a tinted circle, or a check mark once done.
class StepBadge : public QWidget {
public:
    // The number and the done flag are fixed for the badge's lifetime. A change of state reaches
    // the screen because SetupStepsCard::refresh builds a new row with a new badge.
    StepBadge(int number, bool done, QWidget *parent) : QWidget(parent), m_number(number), m_done(done)
    {
        setFixedSize(28, 28);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // One colour serves the circle and the mark on it: green when done, orange while missing.
        // The circle takes it at 15 percent opacity, so the mark stays readable on top.
        const QColor color = m_done ? WindowColors::green() : WindowColors::orange();
        painter.setPen(Qt::NoPen);
        painter.setBrush(SemanticColors::withOpacity(color, 0.15));
        painter.drawEllipse(QRectF(rect()));
        if (m_done) {
            // A 12 pixel mark at offset 8 sits in the middle of the 28 pixel badge: 8 + 12 + 8 =
            // 28. A change of the badge's fixed size needs new numbers here.
            SystemSymbols::paint(painter, QRectF(8, 8, 12, 12), QStringLiteral("checkmark"), color);
            return;
        }
        painter.setPen(color);
        painter.setFont(TextStyles::caption(QFont::Bold));
        painter.drawText(rect(), Qt::AlignCenter, QString::number(m_number));
    }

private:
    int m_number;
    bool m_done;
};

// Makes the thin line between two steps. The parent owns it, and refresh() removes it together
// with the rows.
QFrame *divider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    // A plain frame line is drawn in the widget's foreground role, so choosing Mid here is what
    // sets its colour.
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

// Builds the parts that stay for the card's lifetime and leaves their texts empty. The closing
// refresh() fills them, so it has to come after every label, button and layout it touches has been
// created.
SetupStepsCard::SetupStepsCard(AppSettings &settings, Readiness &readiness, ModelInstaller &installer,
                               ModelIntegrityCheck &integrity, MainWindowState &state,
                               std::function<void()> testDictation, QWidget *parent)
    : TintedPanel(10, parent), m_settings(settings), m_readiness(readiness), m_installer(installer),
      m_integrity(integrity), m_state(state), m_testDictation(std::move(testDictation))
{
    setObjectName(QStringLiteral("setupSteps"));
    setColors(SemanticColors::withOpacity(WindowColors::orange(), 0.08),
              SemanticColors::withOpacity(WindowColors::orange(), 0.25));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(14);

    // The inner layouts start without a parent and get one through addLayout. The widgets are
    // given the card as parent directly, so Qt deletes them with it.
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    header->addWidget(new SymbolView(QStringLiteral("list.number"), 22, WindowColors::orange(), this), 0,
                      Qt::AlignVCenter);
    auto *headerTexts = new QVBoxLayout;
    headerTexts->setSpacing(2);
    m_title = makeLabel({}, TextStyles::headline(), false, this);
    m_subtitle = makeWrappingLabel({}, TextStyles::subheadline(), true, this);
    headerTexts->addWidget(m_title);
    headerTexts->addWidget(m_subtitle);
    header->addLayout(headerTexts, 1);
    column->addLayout(header);

    // No pointer is kept because refresh() doesn't touch this card. It gets the same installer,
    // settings and readiness and is owned as a child.
    column->addWidget(new ModelDownloadCard(installer, settings, &readiness, this));

    // The rows get a container of their own, so refresh() can empty m_steps completely without
    // disturbing the header, the notes or the buttons in the outer column.
    m_stepsBox = new QWidget(this);
    m_steps = new QVBoxLayout(m_stepsBox);
    m_steps->setContentsMargins(0, 0, 0, 0);
    m_steps->setSpacing(10);
    column->addWidget(m_stepsBox);

    m_starterNote = makeWrappingLabel({}, TextStyles::caption(), true, this);
    m_starterNote->setObjectName(QStringLiteral("setupStarterNote"));
    m_starterNote->setContentsMargins(28, 0, 0, 0);
    column->addWidget(m_starterNote);

    auto *actions = new QHBoxLayout;
    actions->setContentsMargins(0, 4, 0, 0);
    m_testButton = new QPushButton(this);
    m_testButton->setObjectName(QStringLiteral("setupTestDictation"));
    m_testButton->setDefault(true);
    m_refreshButton = new QPushButton(this);
    m_refreshButton->setObjectName(QStringLiteral("setupRefreshStatus"));
    m_refreshButton->setFlat(true);
    m_testButton->setIcon(symbolIcon(QStringLiteral("mic.badge.plus"), palette().color(QPalette::ButtonText)));
    m_refreshButton->setIcon(symbolIcon(QStringLiteral("arrow.clockwise"), palette().color(QPalette::ButtonText)));
    actions->addWidget(m_testButton);
    actions->addStretch(1);
    actions->addWidget(m_refreshButton);
    column->addLayout(actions);
    connect(m_testButton, &QPushButton::clicked, this, [this] {
        // The callback may be empty, and calling an empty std::function throws, so a card built
        // without one ignores the click.
        if (m_testDictation)
            m_testDictation();
    });
    connect(m_refreshButton, &QPushButton::clicked, this, &SetupStepsCard::refreshStatus);

    // Icon and text share this container, so hiding it removes the whole hint row and not just the
    // words.
    m_hint = new QWidget(this);
    m_hint->setObjectName(QStringLiteral("setupReinstallHint"));
    auto *hintRow = new QHBoxLayout(m_hint);
    hintRow->setContentsMargins(0, 2, 0, 0);
    hintRow->setSpacing(6);
    hintRow->addWidget(new SymbolView(QStringLiteral("info.circle"), 12, palette().color(SemanticColors::secondaryRole),
                                      m_hint),
                       0, Qt::AlignTop);
    m_hintText = makeWrappingLabel({}, TextStyles::caption2(), true, m_hint);
    hintRow->addWidget(m_hintText, 1);
    column->addWidget(m_hint);

    // Each source that content() reads can change on its own, so several signals lead to the same
    // full redraw. A new input in content() needs a signal here too, unless one of these already
    // covers it. With the card as context object, the connections end when it is destroyed.
    connect(&readiness, &Readiness::changed, this, &SetupStepsCard::refresh);
    connect(&readiness.permissions(), &PermissionCenter::keyboardControlGrantedChanged, this, &SetupStepsCard::refresh);
    connect(&readiness.permissions(), &PermissionCenter::desktopShortcutNeedsKeyChanged, this, &SetupStepsCard::refresh);
    connect(&installer, &ModelInstaller::statusTextChanged, this, &SetupStepsCard::refresh);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &SetupStepsCard::refresh);
    refresh();
}

// Takes a snapshot of the current state without changing anything. The wording and the rules live
// in SetupStepsContent::make, which sees nothing but this Input.
SetupStepsContent SetupStepsCard::content() const
{
    const PermissionCenter &permissions = m_readiness.permissions();
    SetupStepsContent::Input input;
    input.microphoneGranted = permissions.microphoneGranted();
    input.accessibilityGranted = permissions.accessibilityGranted();
    input.inputMonitoringGranted = permissions.inputMonitoringGranted();
    input.desktopPortals = permissions.usesDesktopPortals();
    input.desktopShortcutNeedsKey = permissions.desktopShortcutNeedsKey();
    input.keyboardControlGranted = permissions.keyboardControlGranted();
    input.modelReady = m_readiness.isModelReady();
    // A problem is passed on only when a check has produced a result, the files are unusable, and
    // the cause is something other than a missing speech model. In that excluded case modelProblem
    // stays empty, and the step's text follows the installer's phase instead, such as a running or
    // failed download.
    if (const std::optional<ModelFileHealth> health = m_readiness.modelHealth();
        health && !health->isUsable() && health->problem != ModelFileHealth::Problem::speechModelMissing) {
        input.modelProblem = health->message();
        input.modelDamaged = health->isDamaged();
        input.modelUnreadable = health->isUnreadable();
    }
    input.installerPhase = m_installer.phase();
    input.installerStatusText = m_installer.statusText();
    input.language = m_settings.interfaceLanguage();
    return SetupStepsContent::make(input);
}

// Carries out the action stored in a step. Nothing is redrawn here: the card changes when the
// permission centre, the readiness or the installer signals a change.
void SetupStepsCard::run(SetupStepsContent::Action action)
{
    PermissionCenter &permissions = m_readiness.permissions();
    switch (action) {
    case SetupStepsContent::Action::requestMicrophone:
        permissions.requestMicrophoneAccess();
        break;
    case SetupStepsContent::Action::openAccessibility:
        permissions.openAccessibilitySettingsIfNeeded();
        break;
    case SetupStepsContent::Action::requestInputMonitoring:
        permissions.requestInputMonitoringAccess();
        break;
    case SetupStepsContent::Action::requestKeyboardControl:
        permissions.requestKeyboardControlAccess();
        break;
    case SetupStepsContent::Action::retryModelDownload:
        m_installer.retry();
        break;
    case SetupStepsContent::Action::redownloadModel:
        // The health is read again at the moment of the click, since it may have changed after the
        // row was drawn. If the file no longer counts as damaged, or no result exists, the click
        // does nothing. The check also guards the dereference that supplies the file name.
        if (const std::optional<ModelFileHealth> health = m_readiness.modelHealth(); health && health->isDamaged())
            m_installer.redownload(health->damagedFileName());
        break;
    }
}

void SetupStepsCard::refreshStatus()
{
    // The permissions and the integrity check are refreshed first, so that the recheck at the end
    // is asked for after both.
    m_readiness.permissions().refresh();
    m_integrity.refresh();
    m_state.setModelSetupCopied(false);
    // The model may have appeared without the installer saying so: Home,
    // the live panel and the sidebar evaluate again, this card with them.
    m_readiness.recheck();
}

// Files can change while the card is out of sight, so each showing asks for a new integrity check,
// after the base class has handled the event.
void SetupStepsCard::showEvent(QShowEvent *event)
{
    TintedPanel::showEvent(event);
    m_integrity.refresh();
}

// Redraws everything from a fresh snapshot: the step rows are thrown away and built again, while
// the fixed labels and buttons only get new values. The language is read anew as well, so a
// language change needs no path of its own.
void SetupStepsCard::refresh()
{
    // The explicit this-> is needed because the local variable has the same name as the method and
    // would hide it in its own initializer.
    const SetupStepsContent content = this->content();
    m_title->setText(content.title);
    m_subtitle->setText(content.subtitle);

    // Later: the button being clicked may be one of these rows.
    while (QLayoutItem *item = m_steps->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // Deferred deletion happens only once control is back in the event loop. Until then
            // the old row, now outside the layout, would stay visible over the new ones unless
            // hidden.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (qsizetype index = 0; index < content.steps.size(); ++index) {
        const SetupStepsContent::Step &step = content.steps.at(index);
        // Dividers go before every row but the first, so four steps get three lines and none hangs
        // at either end.
        if (index > 0)
            m_steps->addWidget(divider(m_stepsBox));
        auto *row = new QWidget(m_stepsBox);
        row->setObjectName(QStringLiteral("setupStep%1").arg(step.number));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(12);
        layout->addWidget(new StepBadge(step.number, step.done, row), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(makeLabel(step.title, TextStyles::body(QFont::Medium), false, row));
        QLabel *detail = makeWrappingLabel(step.detail, TextStyles::caption(), true, row);
        detail->setObjectName(QStringLiteral("setupStepDetail"));
        texts->addWidget(detail);
        layout->addLayout(texts, 1);
        // Both parts must be present: a title without an action would give a dead button, and an
        // action without a title a blank one.
        if (step.actionTitle && step.action) {
            auto *button = new QPushButton(*step.actionTitle, row);
            button->setObjectName(QStringLiteral("setupStepAction"));
            // The action is copied because content and its steps are gone when refresh() returns,
            // long before a click arrives.
            const SetupStepsContent::Action action = *step.action;
            connect(button, &QPushButton::clicked, this, [this, action] { run(action); });
            layout->addWidget(button, 0, Qt::AlignVCenter);
        }
        m_steps->addWidget(row);
    }

    // The optional value decides both visibility and text. Without a note the label is hidden and
    // emptied, so no text from an earlier state remains in it.
    m_starterNote->setVisible(content.starterNote.has_value());
    m_starterNote->setText(content.starterNote.value_or(QString()));
    const AppInterfaceLanguage language = m_settings.interfaceLanguage();
    m_testButton->setText(LocalizedStrings::tr(QStringLiteral("testDictation"), language));
    m_testButton->setEnabled(content.testDictationEnabled);
    m_refreshButton->setText(LocalizedStrings::tr(QStringLiteral("refreshStatus"), language));
    m_hint->setVisible(content.reinstallHint.has_value());
    m_hintText->setText(content.reinstallHint.value_or(QString()));
}
