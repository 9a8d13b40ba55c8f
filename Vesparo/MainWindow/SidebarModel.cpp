#include "SidebarModel.h"

#include "MainWindow/MainWindowState.h"
#include "MainWindow/Readiness.h"

#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"
#include "Theme/CanadaRegion.h"

#include <QTextBoundaryFinder>

SidebarModel::SidebarModel(AppSettings &settings, Readiness &readiness, MainWindowState &state, RegionTest regionTest,
                           QObject *parent)
    : QObject(parent), m_settings(settings), m_readiness(readiness), m_state(state),
      m_regionTest(regionTest ? std::move(regionTest) : RegionTest([] { return isCanadaRegion(); }))
{
    connect(&readiness, &Readiness::changed, this, &SidebarModel::changed);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &SidebarModel::changed);
    connect(&settings, &AppSettings::effectiveColorsChanged, this, &SidebarModel::changed);
}

bool SidebarModel::isReady() const
{
    return m_readiness.isReady();
}

QString SidebarModel::statusTitle() const
{
    return LocalizedStrings::tr(isReady() ? QStringLiteral("ready") : QStringLiteral("setupRequired"),
                                m_settings.interfaceLanguage());
}

QString SidebarModel::statusSymbol() const
{
    return isReady() ? QStringLiteral("checkmark.circle.fill") : QStringLiteral("exclamationmark.circle.fill");
}

void SidebarModel::setProfileName(const std::optional<QString> &name)
{
    if (m_profileName == name)
        return;
    m_profileName = name;
    emit changed();
}

QString SidebarModel::profileAccessibleName() const
{
    return QStringLiteral("Profile, ") + m_profileName.value_or(QString());
}

void SidebarModel::openProfile()
{
    m_state.select(AppSection::account);
}

bool SidebarModel::showsRegionStamp() const
{
    return m_regionTest();
}

QString SidebarModel::brandAccessibleName() const
{
    if (!showsRegionStamp())
        return QStringLiteral("quilvo");
    return QStringLiteral("quilvo, ") + LocalizedStrings::tr(QStringLiteral("proudlyCanadian"), m_settings.interfaceLanguage());
}

QColor SidebarModel::accent() const
{
    return m_settings.effectiveAccentColor();
}

AppInterfaceLanguage SidebarModel::language() const
{
    return m_settings.interfaceLanguage();
}

QString SidebarModel::title(AppSection section) const
{
    return section.title(m_settings.interfaceLanguage());
}

QString SidebarModel::userInitials(const QString &name)
{
    QString initials;
    int kept = 0;
    qsizetype start = 0;
    const auto takePiece = [&](qsizetype end) {
        if (end > start && kept < 2) {
            // The whole first user-perceived character of the piece.
            const QString piece = name.mid(start, end - start);
            QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, piece);
            const qsizetype next = finder.toNextBoundary();
            initials += piece.left(next > 0 ? next : piece.size());
            ++kept;
        }
    };
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (name.at(i) == QLatin1Char(' ') || name.at(i) == QLatin1Char('@')) {
            takePiece(i);
            start = i + 1;
        }
    }
    takePiece(name.size());
    return initials.toUpper();
}
