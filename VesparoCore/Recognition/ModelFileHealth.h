#pragma once

#include <QString>

class ModelLoadRecord;

// Whether the two model files a take needs can serve it: both present, each
// of its kind (the speech worker's header checks, which find empty, random
// and wrong files), and neither known to fail loading (ModelLoadRecord, which
// finds truncated ones).
struct ModelFileHealth {
    enum class Problem { none, speechModelMissing, speechModelDamaged, vadModelMissing, vadModelDamaged };

    Problem problem = Problem::none;
    QString speechModel;
    QString vadModel;

    bool isUsable() const { return problem == Problem::none; }
    bool isDamaged() const { return problem == Problem::speechModelDamaged || problem == Problem::vadModelDamaged; }
    // The file name a new download replaces; empty unless damaged.
    QString damagedFileName() const;
    // What is wrong, for the setup card; empty when usable.
    QString message() const;

    // Reads the two files' headers: call it off the main thread.
    static ModelFileHealth check(const QString &speechModel, const QString &vadModel, const ModelLoadRecord &record);

    bool operator==(const ModelFileHealth &) const = default;
};
