#pragma once

#include "Coordinator/CoordinatorServices.h"
#include "Shell/ShellServices.h"

// Stand-ins for the services that are not built yet, all in this one file so
// each can be replaced by the real one where AppDelegate::systemServices()
// or makeSystemDictationEngine() names it. Each behaves like the real
// service would when it has nothing to offer; none pretends to have done
// work it did not do.

// No notes: nothing is ever pending.
class NullNoteDrafts final : public NoteDrafts {
public:
    bool hasPendingNotes() const override { return false; }
    bool retryPending() override { return true; }
};

// No history store: nothing is stored, and the coordinator is told so (a
// delivered take then keeps its audio as a pending recording).
class NullTakeHistory final : public TakeHistory {
public:
    void prune(HistoryRetention, const QDateTime &) override {}
    bool add(const QString &, const QDateTime &, const QUuid &) override { return false; }
    QFuture<bool> preserveSessionAudio(const QString &, const QUuid &) override
    {
        return QtFuture::makeReadyFuture(false);
    }
    QFuture<bool> preserveFileAudio(const QString &, const QUuid &) override { return QtFuture::makeReadyFuture(false); }
};

// No per-application styles: none is known, none is stored.
class NullAppStyleMemory final : public AppStyleMemory {
public:
    std::optional<LocalWritingStyle> style(const QString &) const override { return std::nullopt; }
    bool rememberIfAbsent(const QString &, const QString &, LocalWritingStyle) override { return false; }
};

// No HUD, mascot or tip: they show nothing.
class NullRecordingHud final : public RecordingHud {
public:
    void update(const DictationStatus &, double, double, const QString &, DictationTakeMode, const QString &) override {}
    void refreshVisibility() override {}
    void setOnPhrase(std::function<void(const QString &)>) override {}
    void setOnCycleTranslator(std::function<void()>) override {}
};

class NullDesktopMascot final : public DesktopMascot {
public:
    void update(bool, const DictationStatus &, double) override {}
};

class NullMusicMuteTip final : public MusicMuteTip {
public:
    void presentIfNeeded() override {}
};
