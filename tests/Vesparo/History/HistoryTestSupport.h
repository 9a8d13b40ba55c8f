#pragma once

// A History page's world for tests: a history store and a dictionary in
// private folders, settings in memory, a take player whose queues only
// record, and a fixed clock and calendar.

#include "History/HistoryPageModel.h"

#include "IsolatedFolders.h"
#include "../../VesparoCore/Stores/StoreTestSupport.h"

#include "Audio/HistoryTakePlayer.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/UuidText.h"
#include "Settings/AppSettings.h"
#include "Stores/TranscriptHistoryStore.h"
#include "TextProcessing/PersonalDictionaryStore.h"

#include <QDir>

#include <functional>
#include <memory>

// A queue that plays nothing; the test ends it.
class SilentQueue : public TakeQueuePlayer {
public:
    void play() override {}
    void stop() override {}
    void end() { emit lastItemEnded(); }
};

class HistoryPageTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir().mkpath(folders.path("h")));
        history = std::make_unique<TranscriptHistoryStore>(folders.path("h/transcript-history.json"), calendar,
                                                           HistoryAudioArchive(folders.path("audio")));
        history->setClock([this] { return now; });
        dictionary = std::make_unique<PersonalDictionaryStore>(folders.path("h/personal-dictionary.json"));
        settings = std::make_unique<AppSettings>(preferences);
        player = std::make_unique<HistoryTakePlayer>([this](const QStringList &) {
            auto queue = std::make_unique<SilentQueue>();
            lastQueue = queue.get();
            return queue;
        });
        model = std::make_unique<HistoryPageModel>(*history, *dictionary, *settings, *player,
                                                   [this](const TranscriptHistoryEntry &e) { notes << e.text; });
        model->setClock([this] { return now; });
        model->setCalendar(calendar);
        model->setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        model->appear();
    }

    QString database() const { return history->databaseURL(); }

    // Stores entries in one transaction behind the store; the first of the
    // list is the most recently updated. Each is {text, createdAt}.
    void seed(const QList<std::pair<QString, QDateTime>> &entries)
    {
        LocalDatabase &db = history->persistence().usableDatabase();
        db.transaction([&] {
            for (int n = 0; n < entries.size(); ++n) {
                const TranscriptHistoryEntry entry{fixedId(n + 1), entries[n].second, entries[n].first, std::nullopt};
                db.put(entry, "history", entry.id, entry.createdAt, now.addSecs(-n), entry.text);
            }
        });
        history->loadAll();
    }

    // `count` entries "entry 1" ... made one minute apart, the first newest.
    void seedNumbered(int count)
    {
        QList<std::pair<QString, QDateTime>> list;
        for (int n = 1; n <= count; ++n)
            list.append({QStringLiteral("entry %1").arg(n), now.addSecs(-60 * n)});
        seed(list);
    }

    void keepAudio(const QUuid &id)
    {
        const QString folder = folders.path("audio/") + uuidText(id);
        ASSERT_TRUE(QDir().mkpath(folder));
        writeFile(folder + "/take.wav", "RIFF");
    }

    static QStringList texts(const QList<TranscriptHistoryEntry> &entries)
    {
        QStringList list;
        for (const TranscriptHistoryEntry &e : entries)
            list << e.text;
        return list;
    }
    QStringList shown() const { return texts(model->filteredAndSortedEntries()); }

    QDateTime now = instant("2025-03-12T09:00:00Z");
    UserCalendar calendar{QTimeZone::utc(), Qt::Monday};
    InMemoryPreferencesStore preferences;
    std::unique_ptr<TranscriptHistoryStore> history;
    std::unique_ptr<PersonalDictionaryStore> dictionary;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<HistoryTakePlayer> player;
    SilentQueue *lastQueue = nullptr;
    std::unique_ptr<HistoryPageModel> model;
    QStringList notes;
};
