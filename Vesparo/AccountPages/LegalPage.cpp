/*
 * Lays out the legal page as a column of cards inside one scrolling-page widget that lives as long
 * as the page. The constructor settles the version, the region test and the opener once, then
 * calls rebuild, which empties the column and fills it again in the current language. A language
 * change runs the same rebuild, so opened notices come back collapsed. Links of every kind go
 * through the one stored opener.
 */
#include "LegalPage.h"

#include "AccountWidgets.h"
#include "SupportDiagnostics.h"
#include "WebPages.h"

#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "Theme/CanadaRegion.h"
#include "Theme/ProudlyCanadianStamp.h"
#include "Theme/QuilvoBrand.h"
#include "Theme/QuilvoPageChrome.h"
#include "Theme/ThemeStyle.h"

#include <QFontDatabase>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

using namespace AccountWidgets;

namespace {

// A link-styled label that hands its address to `open`.
QLabel *link(const QString &title, const QUrl &url, const LegalPage::Opener &open, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    // The address is percent-encoded and then escaped for HTML, so an "&" becomes "&amp;" and a
    // quote cannot end the attribute. Both values go into one arg() call on purpose: with two
    // chained calls, a "%2F" inside the address would be taken for the second place marker.
    label->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                       .arg(url.toString(QUrl::FullyEncoded).toHtmlEscaped(), title.toHtmlEscaped()));
    label->setFont(ThemeFonts::system(12));
    label->setAccessibleName(title);
    // With external links switched on, QLabel would open the address itself and not emit
    // linkActivated, and the opener would be bypassed.
    label->setOpenExternalLinks(false);
    // Uses the captured address, not the string the signal carries, so no decoding from HTML is
    // needed. The opener's result is ignored.
    QObject::connect(label, &QLabel::linkActivated, label, [open, url] { open(url); });
    return label;
}

// One collapsible notice: the title and copyright line as its header, the
// licence in a small scrolling box once opened.
QWidget *licenseDisclosure(const OpenSourceNotice &notice, QWidget *parent)
{
    auto *box = new QFrame(parent);
    box->setObjectName(QStringLiteral("notice"));
    box->setAccessibleName(notice.title);
    // A plain child widget does not paint its Window colour unless this is on, so the tint below
    // would not show.
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    // The tint is derived from the palette's own secondary colour at 5 percent, which lets it suit
    // light and dark themes alike.
    palette.setColor(QPalette::Window,
                     SemanticColors::withOpacity(SemanticColors::secondary(palette), 0.05));
    box->setPalette(palette);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(6);

    auto *header = new QHBoxLayout;
    auto *toggle = new QToolButton(box);
    toggle->setObjectName(QStringLiteral("disclosure"));
    toggle->setArrowType(Qt::RightArrow);
    toggle->setCheckable(true);
    toggle->setAutoRaise(true);
    toggle->setAccessibleName(notice.title);
    header->addWidget(toggle, 0, Qt::AlignTop);
    auto *words = new QVBoxLayout;
    words->setContentsMargins(0, 4, 0, 4);
    words->setSpacing(2);
    QLabel *title = text(notice.title, box);
    title->setFont(ThemeFonts::system(12, QFont::DemiBold));
    words->addWidget(title);
    words->addWidget(caption(notice.copyright, box));
    header->addLayout(words, 1);
    layout->addLayout(header);

    // The text is set when first opened: some notices are long.
    auto *licence = new QPlainTextEdit(box);
    licence->setObjectName(QStringLiteral("licenseText"));
    licence->setReadOnly(true);
    licence->setFixedHeight(120);
    licence->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(10);
    licence->setFont(mono);
    licence->setForegroundRole(SemanticColors::secondaryRole);
    licence->setVisible(false);
    layout->addWidget(licence);
    // The licence text is copied into the handler because the notice is just a reference here and
    // the click may come much later. The licence box is the connection's context, so the
    // connection ends when the box is destroyed.
    QObject::connect(toggle, &QToolButton::toggled, licence, [toggle, licence, text = notice.licenseText](bool open) {
        toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // An empty document means the first opening. Closing merely hides the box, so later
        // openings find the text in place and keep it.
        if (open && licence->document()->isEmpty())
            licence->setPlainText(text);
        licence->setVisible(open);
    });
    return box;
}

} // namespace

// The order here is the order on the page. A key serves twice in rebuild: to look up the visible
// title and to form the label's object name, as in "link-legalTerms".
QList<LegalLink> legalLinks()
{
    return {
        {QStringLiteral("legalPrivacy"), WebPages::privacyPolicy()},
        {QStringLiteral("legalTerms"), WebPages::termsOfService()},
        {QStringLiteral("legalCookies"), WebPages::cookiePolicy()},
        {QStringLiteral("releaseNotes"), WebPages::releaseNotes()},
    };
}

QString LegalPage::versionBadgeText(const QString &version)
{
    // "1.4.0" gives "v1.4.0", and an empty version gives "v0.0.0".
    return QStringLiteral("v") + (version.isEmpty() ? QStringLiteral("0.0.0") : version);
}

LegalPage::LegalPage(AppSettings &settings, QWidget *parent, QString version, RegionTest regionTest, Opener open)
    : QWidget(parent)
    , m_settings(settings)
    , m_version(version.isEmpty() ? SupportDiagnostics::installedVersion() : std::move(version))
    , m_regionTest(regionTest ? std::move(regionTest) : RegionTest([] { return isCanadaRegion(); }))
    , m_open(open ? std::move(open) : Opener(WebPages::openExternal))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Must exist before rebuild, which takes the content layout from it.
    m_page = new QuilvoThemePage(this);
    layout->addWidget(m_page);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &LegalPage::rebuild);
    rebuild();
}

void LegalPage::rebuild()
{
    QVBoxLayout *content = m_page->contentLayout();
    // Taking index 0 repeatedly works because the remaining items move up; takeAt returns null
    // once the layout is empty.
    while (QLayoutItem *item = content->takeAt(0)) {
        // The stretch at the end of the column is an item without a widget, so there is nothing
        // but the item to delete for it.
        if (QWidget *widget = item->widget()) {
            widget->hide();
            // deleteLater leaves the old card alive until the event loop runs. Hiding and
            // detaching it now keeps it from showing under the new cards or being found by its
            // object name, which the new card shares.
            widget->setParent(nullptr);
            widget->deleteLater();
        }
        // takeAt hands the item over to the caller, and deleting the item does not delete its
        // widget.
        delete item;
    }
    const AppInterfaceLanguage language = m_settings.interfaceLanguage();
    // The language is read once and captured, so all texts looked up in one build agree.
    auto lookup = [language](const QString &key) { return LocalizedStrings::tr(key, language); };

    content->addWidget(new QuilvoPageHeader(QStringLiteral("About & Legal"), lookup(QStringLiteral("developerTitle")),
                                            std::nullopt, std::nullopt, green(), m_page));

    auto *about = new QuilvoThemeCard(20, m_page);
    about->setObjectName(QStringLiteral("aboutCard"));
    auto *aboutRow = new QHBoxLayout;
    aboutRow->setSpacing(16);
    aboutRow->addWidget(new QuilvoMark(52, about));
    auto *identity = new QVBoxLayout;
    identity->setSpacing(3);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    QLabel *product = text(QStringLiteral("quilvo"), about);
    QFont productFont = ThemeFonts::system(22, QFont::Bold);
    productFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.6);
    product->setFont(productFont);
    nameRow->addWidget(product);
    QLabel *badge = text(versionBadgeText(m_version), about);
    badge->setObjectName(QStringLiteral("versionBadge"));
    // text() makes wrapping labels; the badge has to stay on one line to keep its pill shape.
    badge->setWordWrap(false);
    badge->setFont(ThemeFonts::caption(QFont::DemiBold));
    badge->setStyleSheet(QStringLiteral("QLabel { padding: 2px 7px; border-radius: 8px; background: %1; }")
                             .arg(SemanticColors::withOpacity(SemanticColors::secondary(palette()), 0.12)
                                      .name(QColor::HexArgb)));
    nameRow->addWidget(badge);
    nameRow->addStretch(1);
    identity->addLayout(nameRow);
    QLabel *copyright = caption(QStringLiteral("© ") + LocalizedStrings::publisherName() + QStringLiteral(". All rights reserved."), about);
    identity->addWidget(copyright);
    aboutRow->addLayout(identity, 1);
    about->contentLayout()->addLayout(aboutRow);
    content->addWidget(about);

    // The test runs again at every rebuild, and it is also passed to the stamp so that both use
    // the same answer source.
    if (m_regionTest()) {
        auto *stamp = new ProudlyCanadianStamp(language, ProudlyCanadianStamp::Style::banner, m_page, m_regionTest);
        stamp->setObjectName(QStringLiteral("originStamp"));
        content->addWidget(stamp);
    }

    auto *links = new QuilvoThemeCard(20, m_page);
    links->setObjectName(QStringLiteral("linksCard"));
    links->contentLayout()->setSpacing(8);
    // The address itself is the visible title, while the click opens the mail link.
    QLabel *mail = link(WebPages::supportAddress(), WebPages::supportMail(), m_open, links);
    mail->setObjectName(QStringLiteral("supportMail"));
    links->contentLayout()->addWidget(mail);
    auto *linkRow = new QHBoxLayout;
    linkRow->setSpacing(14);
    for (const LegalLink &entry : legalLinks()) {
        QLabel *label = link(lookup(entry.titleKey), entry.url, m_open, links);
        label->setObjectName(QStringLiteral("link-") + entry.titleKey);
        linkRow->addWidget(label);
    }
    linkRow->addStretch(1);
    links->contentLayout()->addLayout(linkRow);
    content->addWidget(links);

    auto *notices = new QuilvoThemeCard(20, m_page);
    notices->setObjectName(QStringLiteral("openSourceCard"));
    notices->contentLayout()->setSpacing(14);
    QLabel *heading = text(lookup(QStringLiteral("openSourceAttributions")), notices);
    heading->setObjectName(QStringLiteral("openSourceHeading"));
    heading->setFont(ThemeFonts::system(15, QFont::Bold));
    notices->contentLayout()->addWidget(heading);
    // One collapsed box per notice, in the order the list gives. Their licence texts are not laid
    // out yet, which keeps a rebuild cheap.
    for (const OpenSourceNotice &notice : openSourceNotices())
        notices->contentLayout()->addWidget(licenseDisclosure(notice, notices));
    content->addWidget(notices);
    // Takes up spare height at the bottom so that the cards stay together at the top of a tall
    // window.
    content->addStretch(1);
}
