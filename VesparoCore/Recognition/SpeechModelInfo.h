#pragma once

#include "Recognition/SpeechModel.h"

#include <QString>

// What recognition knows about each speech model beyond its file name.
namespace SpeechModelInfo {

// The picker label, a fixed English text.
QString displayName(SpeechModel model);
// True for the three multilingual models, which come first in the list.
bool isMultilingual(SpeechModel model);
// The name the file is downloaded and stored under: its file name.
QString downloadName(SpeechModel model);
// The stored form is the file name; an unknown name throws std::invalid_argument.
SpeechModel decode(const QString &stored);

} // namespace SpeechModelInfo
