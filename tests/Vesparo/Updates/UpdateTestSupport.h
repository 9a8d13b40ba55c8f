/*
 * Lets tests run the real update controller against a scripted engine. EngineState is the one
 * shared record: the fake backend answers from it, the fake updater logs its calls into it, and
 * makeUpdater stores in it the address of the controller's report receiver. A test sets the state,
 * starts the controller through ControllerRig, then plays the engine through reports() and reads
 * back the calls or the ReplyRecord answers. What the controller should see at its start has to be
 * set before make().
 */
#pragma once

#include "Updates/AppUpdateController.h"
#include "Updates/UpdateBackend.h"

#include "Platform/InMemoryPreferencesStore.h"

#include <QDateTime>
#include <QStringList>
#include <QTimeZone>

#include <memory>
#include <optional>

// The engine's side in tests: what the controller asked of the updater, and
// the receiver of its reports, which the test plays the engine through.
struct EngineState {
    QVariant feed = QStringLiteral("https://updates.example.test/feed.xml");
    QVariant key = QStringLiteral("bXkgcHVibGljIGtleQ==");
    QVariant shortVersion = QStringLiteral("1.4.2");
    QVariant build = QStringLiteral("142");
    bool signedRelease = true;

    // The updater's own stored state.
    std::optional<QString> startError;
    bool automaticallyChecks = false;
    bool automaticallyDownloads = false;
    std::optional<QDateTime> lastCheckDate;

    int updatersMade = 0;
    QStringList calls; // "start", "check", "background", "checks=1", "downloads=0", "profile=0"
    // Not owned. Null until makeUpdater has run, and pointed at the newest receiver by each
    // further call.
    UpdateReports *reports = nullptr;
};

class FakeUpdater final : public Updater {
public:
    explicit FakeUpdater(EngineState &state) : m_state(state) {}
    std::optional<QString> start() override
    {
        // Logged before the result is returned, so a start that fails with startError still shows
        // in calls.
        m_state.calls << QStringLiteral("start");
        return m_state.startError;
    }
    bool automaticallyChecks() const override { return m_state.automaticallyChecks; }
    void setAutomaticallyChecks(bool enabled) override
    {
        m_state.automaticallyChecks = enabled;
        m_state.calls << QStringLiteral("checks=%1").arg(int(enabled));
    }
    bool automaticallyDownloads() const override { return m_state.automaticallyDownloads; }
    void setAutomaticallyDownloads(bool enabled) override
    {
        m_state.automaticallyDownloads = enabled;
        m_state.calls << QStringLiteral("downloads=%1").arg(int(enabled));
    }
    // Leaves its trace in calls alone, since the engine state has no field for it.
    void setSendsSystemProfile(bool enabled) override { m_state.calls << QStringLiteral("profile=%1").arg(int(enabled)); }
    std::optional<QDateTime> lastCheckDate() const override { return m_state.lastCheckDate; }
    void checkForUpdates() override { m_state.calls << QStringLiteral("check"); }
    void checkInBackground() override { m_state.calls << QStringLiteral("background"); }

private:
    EngineState &m_state;
};

class FakeUpdateBackend final : public UpdateBackend {
public:
    explicit FakeUpdateBackend(EngineState &state) : m_state(state) {}
    QVariant feedAddress() const override { return m_state.feed; }
    QVariant publicKey() const override { return m_state.key; }
    QVariant shortVersion() const override { return m_state.shortVersion; }
    QVariant buildVersion() const override { return m_state.build; }
    bool isReleaseSigned() const override { return m_state.signedRelease; }
    std::unique_ptr<Updater> makeUpdater(UpdateReports &reports) override
    {
        ++m_state.updatersMade;
        m_state.reports = &reports;
        return std::make_unique<FakeUpdater>(m_state);
    }

private:
    EngineState &m_state;
};

// What a reply handed to the controller was answered with, and how often.
struct ReplyRecord {
    QList<UpdateChoice> answers;
    // The returned function keeps a pointer to this record, so the record must stay alive and in
    // place while the controller may still answer.
    UpdateChoiceReply reply()
    {
        return [this](UpdateChoice choice) { answers << choice; };
    }
};

inline QDateTime fixedNow()
{
    return QDateTime(QDate(2025, 3, 5), QTime(9, 41), Qt::UTC);
}

// A controller on the fake engine, with the clock at fixedNow().
struct ControllerRig {
    // Declared before the controller, so it outlives the fakes inside, which hold references to
    // it.
    EngineState engine;
    InMemoryPreferencesStore preferences;
    std::unique_ptr<AppUpdateController> controller;

    AppUpdateController &make()
    {
        controller = std::make_unique<AppUpdateController>(std::make_unique<FakeUpdateBackend>(engine), preferences,
                                                           [] { return fixedNow(); });
        return *controller;
    }
    // Made and started, with the engine's calls so far forgotten.
    AppUpdateController &started()
    {
        make().start();
        // Drops the calls that starting made, so a test sees what its own actions cause.
        engine.calls.clear();
        return *controller;
    }
    // Needs a controller whose backend has made its updater; before that the pointer is null.
    UpdateReports &reports() { return *engine.reports; }
    bool noticeSeen() const { return preferences.boolean(AppUpdateController::noticeKey); }
};
