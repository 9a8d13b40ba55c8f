#pragma once

#include "Recognition/SpeechModelSelection.h"

// The chosen model as a plain value, recording every assignment.
class ModelSelectionDouble : public SpeechModelSelection {
public:
    explicit ModelSelectionDouble(SpeechModel model = SpeechModel::smallMultilingual) : model(model) {}
    SpeechModel selectedModel() const override { return model; }
    void setSelectedModel(SpeechModel value) override
    {
        model = value;
        ++assignments;
    }
    SpeechModel model;
    int assignments = 0;
};
