#include "AppSection.h"

#include "Localization/LocalizedStrings.h"

QString AppSection::icon() const
{
    switch (value()) {
    case home:
        return QStringLiteral("waveform");
    case notes:
        return QStringLiteral("note.text");
    case history:
        return QStringLiteral("clock.arrow.circlepath");
    case insights:
        return QStringLiteral("chart.bar.doc.horizontal");
    case dictionary:
        return QStringLiteral("text.book.closed");
    case preferences:
        return QStringLiteral("slider.horizontal.3");
    case account:
        return QStringLiteral("person.crop.circle");
    case updates:
        return QStringLiteral("arrow.down.circle");
    case privacy:
        return QStringLiteral("hand.raised");
    case legal:
        return QStringLiteral("info.circle");
    }
    return {};
}

AppSection::Group AppSection::group() const
{
    return value() < account ? Group::dictate : Group::account;
}

QString AppSection::title(AppInterfaceLanguage language) const
{
    return LocalizedStrings::tr(rawValue(), language);
}

QString AppSection::groupHeader(Group group)
{
    return group == Group::dictate ? QStringLiteral("Dictate") : QStringLiteral("Account");
}

QList<AppSection> AppSection::sections(Group group)
{
    QList<AppSection> result;
    for (const AppSection &section : allCases()) {
        if (section.group() == group)
            result << section;
    }
    return result;
}
