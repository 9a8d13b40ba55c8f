#pragma once

#include "../../VesparoCore/Account/AccountHarness.h"

#include "Integration/RepeatingTimer.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Settings/AppSettings.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QUrlQuery>

// A permission poll that never fires: the pages show the state the test set.
struct NoTimer final : RepeatingTimer {
    void start(std::chrono::milliseconds, std::function<void()>) override {}
    void stop() override {}
    bool isActive() const override { return false; }
};

// The account service of the account tests, with the settings and the
// personal dictionary the pages use.
class AccountPagesTest : public AccountTest {
protected:
    // The access token of `userId`'s first stored session.
    QString storedAccessToken() { return stored(Key::accessToken).value_or(QString()); }

    // Everything the service recorded of one path: bodies and queries, as text.
    QString recorded(const QString &path) const
    {
        QString all;
        for (const AccountTestServer::Request &request : server.requests(path))
            all += QString::fromUtf8(request.body) + QLatin1Char('\n') + request.query + QLatin1Char('\n');
        return all;
    }

    InMemoryPreferencesStore settingsStore;
    AppSettings settings{settingsStore};
    PersonalDictionaryStore dictionary{folders.path(QStringLiteral("dictionary/personal-dictionary.json"))};
};
