#include "MainWindowPages.h"

const MainWindowPages::PageFactory &MainWindowPages::factory(AppSection section) const
{
    static const PageFactory none;
    switch (section.value()) {
    case AppSection::home:
        return none;
    case AppSection::notes:
        return notes;
    case AppSection::history:
        return history;
    case AppSection::insights:
        return insights;
    case AppSection::dictionary:
        return dictionary;
    case AppSection::preferences:
        return preferences;
    case AppSection::account:
        return account;
    case AppSection::updates:
        return updates;
    case AppSection::privacy:
        return privacy;
    case AppSection::legal:
        return legal;
    }
    return none;
}

MainWindowPages MainWindowPages::standard()
{
    MainWindowPages pages;
    // Each page takes its place here once it is built, for example:
    //   pages.history = [](MainWindowPageContext &c) -> QWidget * { ... };
    return pages;
}
