/*
 * Gives each speech model its picker label, its multilingual flag and its file name, and turns a
 * stored file name back into a model; the functions share no state.
 */
#include "SpeechModelInfo.h"

#include <stdexcept>

namespace SpeechModelInfo {

QString displayName(SpeechModel model)
{
    switch (model.value()) {
    case SpeechModelCase::largeV3Turbo:
        return QStringLiteral("Large v3 Turbo - highest accuracy for fast/slow speech & grammar");
    case SpeechModelCase::smallMultilingual:
        return QStringLiteral("Small Multilingual - recommended for multilingual dictation");
    case SpeechModelCase::baseMultilingual:
        return QStringLiteral("Base Multilingual - fastest multilingual option");
    case SpeechModelCase::smallEnglish:
        return QStringLiteral("Small English - accurate (English only)");
    case SpeechModelCase::baseEnglish:
        return QStringLiteral("Base English - fastest (English only)");
    }
    // The switch names every case and has no default, so a compiler can warn when a new model
    // lacks a label; this return serves only a value outside the enum.
    return {};
}

bool isMultilingual(SpeechModel model)
{
    switch (model.value()) {
    case SpeechModelCase::largeV3Turbo:
    case SpeechModelCase::smallMultilingual:
    case SpeechModelCase::baseMultilingual:
        return true;
    case SpeechModelCase::smallEnglish:
    case SpeechModelCase::baseEnglish:
        return false;
    }
    return false;
}

QString downloadName(SpeechModel model)
{
    return model.rawValue();
}

SpeechModel decode(const QString &stored)
{
    const std::optional<SpeechModel> model = SpeechModel::fromRawValue(QStringView(stored));
    // An empty optional means that no model has this raw value; dereferencing it below would be
    // undefined, hence the throw first.
    if (!model)
        throw std::invalid_argument("Cannot initialize SpeechModel from invalid String value");
    return *model;
}

} // namespace SpeechModelInfo
