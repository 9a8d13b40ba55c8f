#pragma once

#include "Common/RawValueEnum.h"
#include "Localization/AppInterfaceLanguage.h"

#include <array>

// The main window's sections, in the sidebar's order. The raw value is also
// the key of the section's title in the interface texts; the display name
// is the English title.
enum class AppSectionCase { home, notes, history, insights, dictionary, preferences, account, updates, privacy, legal };

class AppSection : public RawValueEnum<AppSection, AppSectionCase> {
public:
    using enum AppSectionCase;
    enum class Group { dictate, account };

    constexpr AppSection(AppSectionCase c = home) : RawValueEnum(c) {}

    // The system symbol of the sidebar row.
    QString icon() const;
    Group group() const;
    // The title in the interface language.
    QString title(AppInterfaceLanguage language) const;

    // "Dictate" or "Account": fixed English headers.
    static QString groupHeader(Group group);
    // The sections of one group, in order.
    static QList<AppSection> sections(Group group);

    static constexpr const std::array<RawValueEntry<AppSectionCase>, 10> &entries() { return kEntries; }

private:
    static constexpr std::array<RawValueEntry<AppSectionCase>, 10> kEntries{{
        {AppSectionCase::home, "home", "Home"},
        {AppSectionCase::notes, "notes", "Notes"},
        {AppSectionCase::history, "history", "History"},
        {AppSectionCase::insights, "insights", "Insights"},
        {AppSectionCase::dictionary, "dictionary", "Dictionary"},
        {AppSectionCase::preferences, "preferences", "Preferences"},
        {AppSectionCase::account, "account", "Account"},
        {AppSectionCase::updates, "updates", "Updates"},
        {AppSectionCase::privacy, "privacy", "Privacy"},
        {AppSectionCase::legal, "legal", "About & Legal"},
    }};
};
