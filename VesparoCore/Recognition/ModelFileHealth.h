#pragma once

#include <QString>

class ModelLoadRecord;

// Whether the two model files a take needs can serve it: both present and
// readable, each of its kind (the speech worker's header checks, which find
// empty, random and wrong files), and neither known to fail loading
// (ModelLoadRecord, which finds truncated ones).
struct ModelFileHealth {
    enum class Problem {
        none,
        speechModelMissing,
        speechModelDamaged,
        speechModelUnreadable,
        vadModelMissing,
        vadModelDamaged,
        vadModelUnreadable,
    };

    Problem problem = Problem::none;
    QString speechModel;
    QString vadModel;
    // The system's reason when a file could not be read.
    QString readFailure;

    bool isUsable() const { return problem == Problem::none; }
    bool isDamaged() const { return problem == Problem::speechModelDamaged || problem == Problem::vadModelDamaged; }
    // A new download would not be the fix: the file is there, but this user
    // cannot read it.
    bool isUnreadable() const
    {
        return problem == Problem::speechModelUnreadable || problem == Problem::vadModelUnreadable;
    }
    // The file name a new download replaces; empty unless damaged.
    QString damagedFileName() const;
    // What is wrong, for the setup card; empty when usable.
    QString message() const;

    // Reads the two files' headers: call it off the main thread.
    static ModelFileHealth check(const QString &speechModel, const QString &vadModel, const ModelLoadRecord &record);

    bool operator==(const ModelFileHealth &) const = default;
};
