#pragma once

// The one rule for deciding that a captured field may still be written: the
// same application, element, content and selection, and no password field.
struct InsertionSafety {
    static constexpr bool permits(bool sameApplication, bool sameElement, bool sameContent, bool sameSelection,
                                  bool secure)
    {
        return sameApplication && sameElement && sameContent && sameSelection && !secure;
    }
};
