/*
 * Keeps the known speech models in one table and answers each question about a model from its row;
 * the file name doubles as the stored raw value, so changing one makes settings saved under it
 * unreadable.
 */
#include "SpeechModel.h"

#include <QHash>

#include <stdexcept>

namespace {

struct ModelRow {
    SpeechModel::Case value;
    const char *fileName;
    const char *displayName;
    bool multilingual;
};

// Multilingual models first: the model manager relies on the order.
constexpr ModelRow rows[] = {
    {SpeechModel::largeV3Turbo, "ggml-large-v3-turbo-q5_0.bin",
     "Large v3 Turbo - highest accuracy for fast/slow speech & grammar", true},
    {SpeechModel::smallMultilingual, "ggml-small-q5_1.bin", "Small Multilingual - recommended for multilingual dictation",
     true},
    {SpeechModel::baseMultilingual, "ggml-base.bin", "Base Multilingual - fastest multilingual option", true},
    {SpeechModel::smallEnglish, "ggml-small.en-q5_1.bin", "Small English - accurate (English only)", false},
    {SpeechModel::baseEnglish, "ggml-base.en.bin", "Base English - fastest (English only)", false},
};

// A value without a row gets the first one, so the table must not be empty and a new case needs
// its own row.
const ModelRow &rowOf(SpeechModel::Case value)
{
    for (const ModelRow &row : rows) {
        if (row.value == value)
            return row;
    }
    return rows[0];
}

} // namespace

// The match is exact, including upper and lower case; an unknown name gives nullopt.
std::optional<SpeechModel> SpeechModel::fromRawValue(const QString &rawValue)
{
    for (const ModelRow &row : rows) {
        if (rawValue == QLatin1String(row.fileName))
            return SpeechModel(row.value);
    }
    return std::nullopt;
}

// Keeps the table's order, multilingual models first.
QList<SpeechModel> SpeechModel::allCases()
{
    QList<SpeechModel> result;
    for (const ModelRow &row : rows)
        result.append(SpeechModel(row.value));
    return result;
}

QString SpeechModel::rawValue() const
{
    return QString::fromLatin1(rowOf(m_case).fileName);
}

QString SpeechModel::displayName() const
{
    return QString::fromUtf8(rowOf(m_case).displayName);
}

bool SpeechModel::isMultilingual() const
{
    return rowOf(m_case).multilingual;
}

// For callers that want an unknown name to be an error: throws where fromRawValue gives nullopt.
SpeechModel SpeechModel::decode(const QString &stored)
{
    const std::optional<SpeechModel> model = fromRawValue(stored);
    if (!model)
        throw std::invalid_argument("Cannot initialize SpeechModel from invalid String value");
    return *model;
}

size_t qHash(SpeechModel model, size_t seed)
{
    return qHash(model.rawValue(), seed);
}
