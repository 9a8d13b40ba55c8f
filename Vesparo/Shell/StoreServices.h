#pragma once

#include "Shell/ShellServices.h"

#include "Coordinator/CoordinatorServices.h"
#include "Coordinator/StoreAppStyleMemory.h"
#include "Coordinator/StoreTakeHistory.h"
#include "Stores/AppStyleStore.h"
#include "Stores/NoteStore.h"
#include "Stores/TranscriptHistoryStore.h"

// The shell's store services, each owning its store on the local database.
// Main thread, like the stores.

class HistoryStoreService final : public TakeHistory {
public:
    // The store itself, for the windows.
    TranscriptHistoryStore &store() { return m_store; }
    void prune(HistoryRetention retention, const QDateTime &now) override { m_history.prune(retention, now); }
    bool add(const QString &text, const QDateTime &createdAt, const QUuid &id) override
    {
        return m_history.add(text, createdAt, id);
    }
    QFuture<bool> preserveSessionAudio(const QString &sessionDirectory, const QUuid &id) override
    {
        return m_history.preserveSessionAudio(sessionDirectory, id);
    }
    QFuture<bool> preserveFileAudio(const QString &file, const QUuid &id) override
    {
        return m_history.preserveFileAudio(file, id);
    }

private:
    TranscriptHistoryStore m_store;
    StoreTakeHistory m_history{m_store};
};

class NoteStoreDrafts final : public NoteDrafts {
public:
    bool hasPendingNotes() const override { return m_store.hasUnsavedChanges(); }
    bool retryPending() override { return m_store.retryPending(); }
    // The store the Notes page edits: its unsaved drafts are what the quit
    // guard asks about, so the page must be given this very store.
    NoteStore &store() { return m_store; }

private:
    NoteStore m_store;
};

class AppStyleStoreService final : public AppStyleMemory {
public:
    AppStyleStore &store() { return m_store; }
    std::optional<LocalWritingStyle> style(const QString &bundleIdentifier) const override
    {
        return m_styles.style(bundleIdentifier);
    }
    bool rememberIfAbsent(const QString &bundleIdentifier, const QString &name, LocalWritingStyle style) override
    {
        return m_styles.rememberIfAbsent(bundleIdentifier, name, style);
    }

private:
    AppStyleStore m_store;
    StoreAppStyleMemory m_styles{m_store};
};
