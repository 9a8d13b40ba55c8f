/*
 * Checks how long objects shared by type live: instance() makes one through its factory on first
 * use, install() swaps it, and the end of the scope destroys what is left after waiting for
 * background work. Shared<N> writes to endings as it is destroyed, so each test clears that list
 * first and then compares the order of the entries.
 */
#include "Common/SharedObjectScope.h"

#include "Common/BackgroundWork.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QThread>
#include <QThreadPool>

#include <atomic>

#include <gtest/gtest.h>

namespace {

// Each kind of shared object writes its end into the log.
QStringList endings;

// A different N gives a different type, and so an object of its own in the scope. The log entry
// comes before m_atEnd runs, so whatever that callback causes to end is logged later.
template <int N>
struct Shared {
    explicit Shared(std::function<void()> atEnd = {}) : m_atEnd(std::move(atEnd)) {}
    ~Shared()
    {
        endings << QStringLiteral("object %1").arg(N);
        if (m_atEnd)
            m_atEnd();
    }
    std::function<void()> m_atEnd;
};

} // namespace

TEST(SharedObjectScope, ObjectsGoNewestFirstAndBeforeTheScopeReturns)
{
    endings.clear();
    QPointer<QObject> leftForLater;
    {
        SharedObjectScope scope;
        SharedObjectScope::instance<Shared<3>>([&leftForLater] {
            return std::make_unique<Shared<3>>([&leftForLater] {
                // The last end leaves a deletion to the event loop and asks
                // for an object that is gone already: both are dealt with.
                auto *later = new QObject;
                leftForLater = later;
                later->deleteLater();
                SharedObjectScope::instance<Shared<2>>([] { return std::make_unique<Shared<2>>(); });
            });
        });
        // Made by a factory first, so it outlives the object built from it.
        SharedObjectScope::instance<Shared<2>>([] {
            SharedObjectScope::instance<Shared<1>>([] { return std::make_unique<Shared<1>>(); });
            return std::make_unique<Shared<2>>();
        });
        auto *first = &SharedObjectScope::instance<Shared<1>>([] { return std::make_unique<Shared<1>>(); });
        EXPECT_EQ(SharedObjectScope::existing<Shared<1>>(), first) << "made once";
        EXPECT_EQ(SharedObjectScope::existing<Shared<4>>(), nullptr);
    }
    // Making was completed in the order 3, 1, 2, since the factory of 2 asked for 1 first, so the
    // ends run 2, 1, 3. The last 2 is the one that the end of 3 made anew, and it has to go before
    // the scope returns too.
    EXPECT_EQ(endings, (QStringList{"object 2", "object 1", "object 3", "object 2"}));
    EXPECT_TRUE(leftForLater.isNull()) << "deleteLater() of a shared object's end ran before the scope returned";
    EXPECT_EQ(SharedObjectScope::existing<Shared<1>>(), nullptr) << "the outer scope holds none";
}

TEST(SharedObjectScope, AnInstalledObjectReplacesTheOneBefore)
{
    endings.clear();
    SharedObjectScope scope;
    SharedObjectScope::instance<Shared<1>>([] { return std::make_unique<Shared<1>>(); });
    auto replacement = std::make_unique<Shared<1>>();
    Shared<1> *installed = replacement.get();
    SharedObjectScope::install(std::move(replacement));
    EXPECT_EQ(endings, QStringList{"object 1"});
    EXPECT_EQ(&SharedObjectScope::instance<Shared<1>>([] { return std::make_unique<Shared<1>>(); }), installed);

    // An empty pointer takes the current object out and ends it at once.
    SharedObjectScope::install(std::unique_ptr<Shared<1>>());
    EXPECT_EQ(endings, (QStringList{"object 1", "object 1"}));
    EXPECT_EQ(SharedObjectScope::existing<Shared<1>>(), nullptr) << "the next use makes a new one";
}

TEST(SharedObjectScope, ABackgroundJobThatUsesASharedObjectEndsBeforeTheObjectGoes)
{
    endings.clear();
    std::atomic<bool> jobEnded = false;
    bool endedBeforeTheObject = false;
    {
        SharedObjectScope scope;
        auto &shared = SharedObjectScope::instance<Shared<1>>(
            [&] { return std::make_unique<Shared<1>>([&] { endedBeforeTheObject = jobEnded.load(); }); });
        BackgroundWork::pool().start([&shared, &jobEnded] {
            // The pause keeps the job busy while the scope is already ending, and the read after
            // it needs the object still alive.
            QThread::msleep(200);
            static_cast<void>(shared.m_atEnd != nullptr);
            jobEnded = true;
        });
    }
    EXPECT_TRUE(endedBeforeTheObject) << "the shared object went while a background job still used it";
    EXPECT_EQ(endings, QStringList{"object 1"});
}
