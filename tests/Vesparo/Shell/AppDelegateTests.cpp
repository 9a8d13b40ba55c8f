#include "IsolatedFolders.h"
#include "Shell/AppDelegate.h"

#include "Platform/AppPaths.h"
#include "Platform/JsonFilePreferencesStore.h"

#include <QApplication>
#include <QFile>
#include <QTimer>

#include <csignal>

#include <gtest/gtest.h>

namespace {

std::optional<QString> languageOnDisk()
{
    QFile file(AppPaths::preferencesFile());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto values = JsonFilePreferencesStore::decode(file.readAll());
    if (!values || !values->contains("selectedLanguage"))
        return std::nullopt;
    return values->constFind("selectedLanguage")->toString();
}

} // namespace

// Logout and shutdown end the app with SIGTERM: a setting changed a moment
// before, still waiting for its coalesced write, reaches the disk.
TEST(AppDelegate, SigtermQuitsAndWritesPendingSettings)
{
    IsolatedFolders folders;
    AppDelegate delegate;
    delegate.preferences().setString("selectedLanguage", "fr");
    delegate.preferences().setString("selectedLanguage", "de");
    ASSERT_EQ(languageOnDisk(), QStringLiteral("fr")) << "the second change waits for its write";

    bool quitInTime = true;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, qApp, [&] {
        quitInTime = false;
        QApplication::quit();
    });
    guard.start(10000);
    ASSERT_EQ(::raise(SIGTERM), 0);
    QApplication::exec();

    EXPECT_TRUE(quitInTime);
    EXPECT_EQ(languageOnDisk(), QStringLiteral("de"));
}
