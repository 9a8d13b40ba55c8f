#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Secrets kept by the desktop's secret service, addressed by service and
// account. Callable from any thread; calls block until the store answered.
// Values are never logged.
class SecretStore {
public:
    enum class ReadStatus { found, missing, unavailable };
    struct ReadResult {
        ReadStatus status = ReadStatus::unavailable;
        QByteArray value; // only for found
    };

    virtual ~SecretStore() = default;

    virtual ReadResult read(const QString &service, const QString &account) = 0;
    // One write over any earlier value; never deletes first. False on failure.
    virtual bool write(const QString &service, const QString &account, const QByteArray &value) = 0;
    // True when the item is gone afterwards (also when it never existed).
    virtual bool remove(const QString &service, const QString &account) = 0;
    // Whether a write would be taken now without asking the user anything
    // (the store is there and unlocked). Never prompts; a store that cannot
    // tell says true.
    virtual bool isUnlocked() { return true; }
};
