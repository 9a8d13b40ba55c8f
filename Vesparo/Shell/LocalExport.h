#pragma once

#include <QString>

#include <functional>
#include <optional>

// The one export routine of every page: asks where to save, lets the caller
// write the file, and shows one alert when anything failed. The writer fills
// a temporary file made with mode 0600 beside the destination; only when it
// succeeded is that renamed over the destination, so the destination is
// either the complete new file (owner-only, also when it replaced a file with
// wider permissions) or untouched. An export of saved items writes the ones
// it can read and says afterwards how many it left out, instead of failing
// for them. Main thread; blocks in the dialog.
class LocalExport {
public:
    LocalExport() = delete;

    static inline const QString failureMessage = QStringLiteral("Export could not be saved");
    static inline const QString failureDetail = QStringLiteral(
        "Your original content remains available. Choose another location or check available storage.");
    static inline const QString leftOutMessage = QStringLiteral("Export saved without unreadable items");
    // The notice's informative text for `count` items left out.
    static QString leftOutDetail(qsizetype count);

    // Writes the whole file at the path it is given; throws on failure.
    using Writer = std::function<void(const QString &path)>;
    // Writes every saved item it can read at the path it is given and
    // returns how many it could not read; throws on failure.
    using ItemWriter = std::function<qsizetype(const QString &path)>;

    // The questions asked of the user; tests replace them.
    struct Dialogs {
        // The destination for a suggested file name; none when cancelled.
        std::function<std::optional<QString>(const QString &suggestedName)> chooseDestination;
        // The failure alert (message, informative text).
        std::function<void(const QString &message, const QString &detail)> showFailure;
        // The notice after a file saved without some items (message,
        // informative text); unset: not shown.
        std::function<void(const QString &message, const QString &detail)> showNotice;
    };
    static Dialogs systemDialogs();

    // True when the file was saved. A cancelled dialog writes and shows
    // nothing; any failure shows the alert once. The error itself is neither
    // shown nor logged.
    static bool save(const QString &name, const Writer &write, const Dialogs &dialogs = systemDialogs());
    // The same for saved items: when the file was saved without some of
    // them, the notice says how many (still true: the file was saved).
    static bool saveItems(const QString &name, const ItemWriter &write, const Dialogs &dialogs = systemDialogs());
};
