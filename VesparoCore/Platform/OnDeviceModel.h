#pragma once

#include "Common/CancellationToken.h"

#include <QFuture>
#include <QString>

#include <stdexcept>

// A language model that runs on this computer. Every call is a session of its
// own: nothing of an earlier prompt is carried over.
//
// Availability may change while the program runs, so callers ask before
// every use and never cache the answer. `respond` returns at once; the
// future ends with the answer, or fails with the backend's error (a
// cancelled call fails with CancellationError or ends cancelled). A
// cancelled call still finishes its future, so a caller may wait for it.
// Callers use one model from the main thread, and its futures end there.
class OnDeviceModel {
public:
    virtual ~OnDeviceModel() = default;

    virtual bool isAvailable() const = 0;
    // `instructions` is the session's system prompt; default generation options.
    virtual QFuture<QString> respond(const QString &instructions, const QString &prompt,
                                     const CancellationToken &cancellation) = 0;

    // The model of this system. On Linux there is none: it is never available.
    static OnDeviceModel &system();
};

// A failure reported by the model backend.
class OnDeviceModelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The Linux backend: the desktop offers no on-device language model, so the
// callers' fallbacks always apply.
class UnavailableOnDeviceModel : public OnDeviceModel {
public:
    bool isAvailable() const override { return false; }
    QFuture<QString> respond(const QString &instructions, const QString &prompt,
                             const CancellationToken &cancellation) override;
};
