#pragma once

#include "Integration/InsertionResult.h"
#include "Writing/WritingContext.h"

#include <QString>

#include <optional>

// The text inserter as the dictation coordinator sees it. Called on the main
// thread only. SystemTextInserter is the real one; tests use a double.
class TextInserting {
public:
    virtual ~TextInserting() = default;

    // Notes the front application (or, when Quilvo is in front, the last other
    // application noted); its name, identifier and context become the
    // detected ones.
    virtual void noteFrontApp() = 0;
    // Takes the focused element of that application as the next insertion
    // target, unless it is a password field (then no target is kept).
    virtual void captureTarget() = 0;
    // The trimmed selection of the front application's focused element; empty
    // for Quilvo itself, a password field, or when nothing can be read. Read
    // at a take's start right before captureTarget(), which then takes the
    // element found here.
    virtual QString selectedTextInFrontApp() = 0;

    virtual std::optional<QString> detectedAppName() const = 0;
    virtual std::optional<QString> detectedBundleIdentifier() const = 0;
    virtual WritingContext detectedWritingContext() const = 0;
    // The context of the target captured at take start, else the detected one.
    virtual WritingContext capturedWritingContext() const = 0;

    // Inserts at the target captured at take start. May spin the event loop
    // while it waits for the target application.
    virtual InsertionResult insert(const QString &text) = 0;
};
