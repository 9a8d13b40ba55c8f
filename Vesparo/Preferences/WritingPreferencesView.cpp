/*
 * Builds the card of writing settings once and from then on only updates it. Switches and the word
 * field write straight to the settings, while the menus go through the model, which turns row
 * numbers into values. The model's changed signal then runs refresh, which reads every shown value
 * again and sets what is visible. The rows per application are the exception to the fixed layout:
 * refresh ends by replacing them, but only when their content differs from what was last shown.
 */
#include "Preferences/WritingPreferencesView.h"

#include "Localization/LocalizedStrings.h"
#include "Preferences/PreferenceCard.h"
#include "Theme/ThemeStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace PreferencesControls;

namespace {

QPushButton *borderless(const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setFlat(true);
    return button;
}

// Compares position by position, so the same applications in another order count as different:
// Mail, Slack against Slack, Mail gives false. A row that shows a new style is different as well,
// which is what brings its menu up to date.
bool sameRows(const QList<WritingPreferencesModel::AppRow> &a, const QList<WritingPreferencesModel::AppRow> &b)
{
    // The loop below indexes both lists with one counter, so unequal lengths have to be ruled out
    // first.
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].title != b[i].title || a[i].bundleIdentifier != b[i].bundleIdentifier
            || a[i].styleIndex != b[i].styleIndex)
            return false;
    }
    return true;
}

} // namespace

WritingPreferencesView::WritingPreferencesView(AppSettings &settings, AppStyleStore &styles, QWidget *parent)
    : PreferencesTabBody(parent), m_settings(settings), m_model(settings, styles)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_card = new PreferenceCard(QString(), this);
    layout->addWidget(m_card);
    QVBoxLayout *column = m_card->body();
    QWidget *card = m_card;
    // Each call appends to the column at once, so the order of the calls in this constructor is
    // the order on the card. The object name lets a box be found without its text, which can
    // change with the language.
    const auto toggle = [card, column](const QString &text, const QString &name) {
        auto *box = new QCheckBox(text, card);
        box->setObjectName(name);
        column->addWidget(box);
        return box;
    };

    // The empty texts here and below are filled in by refresh, because they depend on the
    // interface language or on a setting.
    m_insert = toggle(QString(), QStringLiteral("insertAutomatically"));
    m_capitalize = toggle(QString(), QStringLiteral("capitalizeSentences"));
    m_smart = toggle(QString(), QStringLiteral("smartFormatting"));
    m_cleanup = picker(WritingPreferencesModel::cleanupRows(), QStringLiteral("cleanupPicker"));
    // The label is handed back through the last argument because refresh has to translate it. The
    // other menus have fixed labels and do not need theirs.
    column->addWidget(labelledPicker(QString(), m_cleanup, card, &m_cleanupLabel));
    m_cleanupCaption = caption(QString(), card);
    column->addWidget(m_cleanupCaption);
    m_spelling = picker(WritingPreferencesModel::spellingRows(), QStringLiteral("spellingPicker"));
    column->addWidget(labelledPicker(QStringLiteral("English spelling"), m_spelling, card));
    m_retention = picker(WritingPreferencesModel::retentionRows(), QStringLiteral("retentionPicker"));
    column->addWidget(labelledPicker(QStringLiteral("Keep history"), m_retention, card));
    m_keepAudio = toggle(QStringLiteral("Keep take audio for Play-back"), QStringLiteral("keepHistoryAudio"));
    column->addWidget(caption(WritingPreferencesModel::keepHistoryAudioCaption(), card));
    m_learning = toggle(QStringLiteral("Davad Urede learning"), QStringLiteral("voiceBrainLearning"));
    column->addWidget(caption(QStringLiteral("When you fix a History transcript after listening, Quilvo teaches your "
                                             "local Dictionary from the correction. Nothing is uploaded for training."),
                              card));
    m_translator = picker(WritingPreferencesModel::translatorRows(), QStringLiteral("translatorPicker"));
    column->addWidget(labelledPicker(QStringLiteral("Translator writes"), m_translator, card));
    m_translatorCaption = caption(QString(), card);
    column->addWidget(m_translatorCaption);
    m_keepWords = new QLineEdit(card);
    m_keepWords->setObjectName(QStringLiteral("translationKeepWords"));
    // The placeholder shows the expected form, words separated by commas. It is not a value and is
    // never stored.
    m_keepWords->setPlaceholderText(QStringLiteral("Quilvo, metformin, Acme"));
    m_keepWords->setAccessibleName(QStringLiteral("Words to keep"));
    auto *keepRow = new QWidget(card);
    auto *keepLayout = new QHBoxLayout(keepRow);
    keepLayout->setContentsMargins(0, 0, 0, 0);
    keepLayout->addWidget(new QLabel(QStringLiteral("Words to keep"), keepRow));
    keepLayout->addWidget(m_keepWords, 1);
    column->addWidget(keepRow);
    column->addWidget(caption(WritingPreferencesModel::translationKeepWordsCaption(), card));
    column->addWidget(caption(QStringLiteral("Mail, Outlook, Messages, Slack, and Teams get their own format when you "
                                             "dictate from that app. Other apps stay plain until you turn this on. "
                                             "ChatGPT and Cursor stay prompts."),
                              card));
    m_everywhere = toggle(QStringLiteral("Apply a writing style in other apps"),
                          QStringLiteral("applyWritingStyleEverywhere"));
    m_automatic = toggle(QStringLiteral("Choose style automatically by app"), QStringLiteral("contextAwareWritingStyle"));
    m_automaticCaption = caption(QStringLiteral("Quilvo uses Email for mail, Message for chats, Work for Slack and "
                                                "Teams, Notes for note apps, Prompt for ChatGPT and Cursor, and Plain "
                                                "for forms."),
                                 card);
    column->addWidget(m_automaticCaption);
    m_style = picker(WritingPreferencesModel::styleRows(), QStringLiteral("writingStylePicker"));
    // The whole row is kept, not just the menu, so that refresh can hide the label and the menu
    // together.
    m_styleRow = labelledPicker(QStringLiteral("Writing style"), m_style, card);
    column->addWidget(m_styleRow);
    m_styleCaption = caption(QStringLiteral("Applies after a system-wide shortcut dictation in supported text fields. "
                                            "Plain is best for forms and prompts; Email, Message, and Notes format the "
                                            "finished text before Quilvo inserts it. Home preview stays unchanged."),
                             card);
    column->addWidget(m_styleCaption);

    // Styles by app.
    auto *divider = new QFrame(card);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(SemanticColors::secondaryRole);
    column->addSpacing(4);
    column->addWidget(divider);
    column->addSpacing(4);
    column->addWidget(subheading(QStringLiteral("Styles by app"), card));
    column->addWidget(caption(QStringLiteral("Local map on this computer. Dictate into an app once to list it here, "
                                             "then set the style you want. No cloud learning \u2014 not a copy of "
                                             "other apps\u2019 style memory."),
                              card));
    m_noApps = caption(QStringLiteral("No apps remembered yet. Use the system-wide shortcut in Mail, Slack, Notes, or "
                                      "another text field."),
                       card);
    m_noApps->setObjectName(QStringLiteral("noAppsCaption"));
    column->addWidget(m_noApps);
    // The rows get a container of their own, so rebuildAppRows can replace them without touching
    // the rest of the column, and the whole list can be hidden at once.
    m_appList = new QWidget(card);
    m_appListLayout = new QVBoxLayout(m_appList);
    m_appListLayout->setContentsMargins(0, 0, 0, 0);
    m_appListLayout->setSpacing(10);
    column->addWidget(m_appList);
    // The number is written out in this text, so it has to be changed together with
    // listedAppLimit.
    m_overflow = caption(QStringLiteral("Showing the 12 most recent apps."), card);
    m_overflow->setObjectName(QStringLiteral("overflowNote"));
    column->addWidget(m_overflow);
    auto *resetAll = borderless(QStringLiteral("Reset all app styles"), card);
    resetAll->setObjectName(QStringLiteral("resetAllAppStyles"));
    // The member is a plain QWidget, which is enough for hiding the button. The local variable
    // keeps the QPushButton type that the clicked connection below needs.
    m_resetAll = resetAll;
    column->addWidget(resetAll, 0, Qt::AlignLeft);
    m_error = new QLabel(card);
    m_error->setObjectName(QStringLiteral("appStyleError"));
    // Plain text makes the label show the store's message literally, even if it contains something
    // that looks like markup.
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->setFont(ThemeFonts::caption());
    // Only the text colour of this label is replaced; the rest of its palette is kept by changing
    // a copy and setting it back.
    QPalette red = m_error->palette();
    red.setColor(QPalette::WindowText, QColor(255, 59, 48));
    m_error->setPalette(red);
    column->addWidget(m_error);

    WritingPreferencesModel *model = &m_model;
    AppSettings *s = &settings;
    // toggled also fires when code changes a box, not only on a click, so a box changed outside
    // display could write its value back to the settings.
    connect(m_insert, &QCheckBox::toggled, s, &AppSettings::setInsertAutomatically);
    connect(m_capitalize, &QCheckBox::toggled, s, &AppSettings::setCapitalizeSentences);
    connect(m_smart, &QCheckBox::toggled, s, &AppSettings::setSmartFormatting);
    connect(m_keepAudio, &QCheckBox::toggled, s, &AppSettings::setKeepHistoryAudio);
    connect(m_learning, &QCheckBox::toggled, s, &AppSettings::setVoiceBrainLearning);
    connect(m_everywhere, &QCheckBox::toggled, s, &AppSettings::setApplyWritingStyleEverywhere);
    connect(m_automatic, &QCheckBox::toggled, s, &AppSettings::setContextAwareWritingStyle);
    // textEdited fires only for the user's own typing, so the setText in refresh does not write
    // the setting again.
    connect(m_keepWords, &QLineEdit::textEdited, s, &AppSettings::setTranslationKeepWords);
    // activated fires only when the user picks a row. Setting the current row from code does not
    // reach the model.
    connect(m_cleanup, &QComboBox::activated, model, &WritingPreferencesModel::chooseCleanup);
    connect(m_spelling, &QComboBox::activated, model, &WritingPreferencesModel::chooseSpelling);
    connect(m_retention, &QComboBox::activated, model, &WritingPreferencesModel::chooseRetention);
    connect(m_translator, &QComboBox::activated, model, &WritingPreferencesModel::chooseTranslator);
    connect(m_style, &QComboBox::activated, model, &WritingPreferencesModel::chooseGlobalStyle);
    connect(resetAll, &QPushButton::clicked, model, &WritingPreferencesModel::resetAllAppStyles);
    connect(model, &WritingPreferencesModel::changed, this, &WritingPreferencesView::refresh);
    // The first run fills in the texts left empty above, the current values and the visibility. It
    // needs every widget to exist, so it stays last.
    refresh();
}

// Runs for any change of the settings or the store, however small, so everything in it must be
// harmless to repeat. It also runs as the answer to the user's own input in these widgets.
void WritingPreferencesView::refresh()
{
    m_card->setTitle(m_model.cardTitle());
    m_insert->setText(m_model.insertAutomaticallyTitle());
    m_capitalize->setText(m_model.capitalizeSentencesTitle());
    m_smart->setText(m_model.smartFormattingTitle());
    m_cleanupLabel->setText(m_model.speechCleanupTitle());
    // The menu gets the same translated text as its label, so assistive tools name it in the
    // interface language too.
    m_cleanup->setAccessibleName(m_model.speechCleanupTitle());
    display(m_insert, m_settings.insertAutomatically());
    display(m_capitalize, m_settings.capitalizeSentences());
    display(m_smart, m_settings.smartFormatting());
    display(m_cleanup, m_model.cleanupIndex());
    m_cleanupCaption->setText(m_model.cleanupCaption());
    display(m_spelling, m_model.spellingIndex());
    display(m_retention, m_model.retentionIndex());
    display(m_keepAudio, m_settings.keepHistoryAudio());
    display(m_learning, m_settings.voiceBrainLearning());
    display(m_translator, m_model.translatorIndex());
    m_translatorCaption->setText(m_model.translatorCaption());
    // While the user types, the setting already matches the field. Setting the text again would
    // move the cursor to the end and clear the undo history, so it is set only when it differs.
    if (m_keepWords->text() != m_settings.translationKeepWords())
        m_keepWords->setText(m_settings.translationKeepWords());
    display(m_everywhere, m_settings.applyWritingStyleEverywhere());
    display(m_automatic, m_settings.contextAwareWritingStyle());
    // The first switch governs the rest. With it off, the automatic switch, both captions and the
    // style row are hidden. With it on and the automatic switch off, only the automatic caption
    // stays hidden. Hiding does not change the stored values.
    m_automatic->setVisible(m_model.showsStyleChoice());
    m_automaticCaption->setVisible(m_model.showsAutomaticStyleCaption());
    m_styleRow->setVisible(m_model.showsStyleChoice());
    m_styleCaption->setVisible(m_model.showsStyleChoice());
    display(m_style, m_model.globalStyleIndex());

    // The hint for an empty list and the list with its reset button exclude each other, so both
    // follow from this one value.
    const bool empty = m_model.hasNoApps();
    m_noApps->setVisible(empty);
    m_appList->setVisible(!empty);
    m_resetAll->setVisible(!empty);
    // Shown from the 13th application on; with exactly 12, nothing is left out and the note stays
    // hidden.
    m_overflow->setVisible(m_model.showsOverflowNote());
    const QString error = m_model.styleStoreError();
    m_error->setVisible(!error.isEmpty());
    m_error->setText(error);
    rebuildAppRows();
}

void WritingPreferencesView::rebuildAppRows()
{
    const QList<WritingPreferencesModel::AppRow> rows = m_model.appRows();
    // Most refreshes come from settings that have nothing to do with these rows. Returning here
    // keeps the existing widgets, and with them the keyboard focus or an open menu. The second
    // test makes sure that the remembered rows really have their widgets.
    if (sameRows(rows, m_shownRows) && rows.size() == m_appRowWidgets.size())
        return;
    // Has to be stored together with the new widgets, since the next call compares against it to
    // decide whether they are still current.
    m_shownRows = rows;
    // Rows are replaced after the event that changed them has been handled:
    // a row's own menu or button may be what is running now.
    for (QWidget *old : std::as_const(m_appRowWidgets)) {
        // deleteLater leaves the old row in the layout until control returns to the event loop. A
        // hidden widget takes no space there, so old and new rows do not show side by side.
        old->hide();
        old->deleteLater();
    }
    // Drops only the pointers, so that appRowWidgets lists the new rows alone while the old ones
    // wait to be deleted.
    m_appRowWidgets.clear();
    for (const WritingPreferencesModel::AppRow &row : rows) {
        auto *widget = new QWidget(m_appList);
        widget->setObjectName(QStringLiteral("appStyleRow"));
        auto *rowLayout = new QHBoxLayout(widget);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        rowLayout->setSpacing(12);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(row.title, widget);
        title->setObjectName(QStringLiteral("appTitle"));
        // Application names come from outside this view and are shown literally, never read as
        // rich text.
        title->setTextFormat(Qt::PlainText);
        title->setFont(ThemeFonts::system(13, QFont::Medium));
        auto *identifier = new QLabel(row.bundleIdentifier, widget);
        identifier->setObjectName(QStringLiteral("appIdentifier"));
        identifier->setTextFormat(Qt::PlainText);
        identifier->setFont(ThemeFonts::caption2());
        identifier->setForegroundRole(SemanticColors::secondaryRole);
        texts->addWidget(title);
        texts->addWidget(identifier);
        // The texts take all the spare width, which pushes the menu and the button to the right
        // edge. With the menu's fixed width, the rows line up.
        rowLayout->addLayout(texts, 1);
        auto *style = picker(WritingPreferencesModel::styleRows(), QStringLiteral("appStylePicker"), widget);
        style->setAccessibleName(QStringLiteral("Style"));
        style->setFixedWidth(120);
        // A styleIndex of -1, for a style not among the cases, leaves the menu without a selected
        // row.
        style->setCurrentIndex(row.styleIndex);
        rowLayout->addWidget(style);
        auto *reset = borderless(QStringLiteral("Reset"), widget);
        reset->setObjectName(QStringLiteral("appStyleReset"));
        reset->setToolTip(QStringLiteral("Use Quilvo\u2019s built-in default for this app again"));
        rowLayout->addWidget(reset);
        WritingPreferencesModel *model = &m_model;
        // The row is captured by copy, because the list it comes from ends with this function
        // while the connection lives as long as the widget. Passing the model as context ends the
        // connection if the model goes first. A choice changes the store, and its signal leads
        // back to refresh and to this function.
        connect(style, &QComboBox::activated, model, [model, row](int styleRow) { model->chooseAppStyle(row, styleRow); });
        connect(reset, &QPushButton::clicked, model, [model, row] { model->resetAppStyle(row); });
        m_appListLayout->addWidget(widget);
        m_appRowWidgets.append(widget);
    }
}
