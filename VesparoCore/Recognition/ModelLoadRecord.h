#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <mutex>
#include <optional>

// The model files the recogniser could not load, each remembered by its path,
// size and modification time until the file at that path changes (a new
// download) or loads. The speech worker's header checks pass a truncated
// model; only a load finds it out.
//
// Thread-safe: the transcription threads record, the main thread reads.
// `changed` is emitted on the recording thread (receivers on the main thread
// get it queued). Ask for shared() on the main thread first.
class ModelLoadRecord : public QObject {
    Q_OBJECT
public:
    static ModelLoadRecord &shared();

    void recordFailure(const QString &path);
    void recordLoaded(const QString &path);
    // Whether the file now at `path` is the one that failed to load.
    bool hasFailed(const QString &path) const;

signals:
    void changed();

private:
    struct Identity {
        qint64 size = -1;
        qint64 modified = 0;
        quint64 inode = 0;
        bool operator==(const Identity &) const = default;
    };
    static std::optional<Identity> identityOf(const QString &path);

    mutable std::mutex m_lock;
    QHash<QString, Identity> m_failed;
};
