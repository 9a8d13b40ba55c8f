#pragma once

#include "Coordinator/CoordinatorServices.h"
#include "Platform/OnDeviceModel.h"

// The dictation coordinator's writing assistance, served by the local writing
// assistant with the given model (the system's by default). Main thread, as
// the coordinator calls it; the model must outlive it.
class LocalWritingAssistance : public WritingAssistance {
public:
    explicit LocalWritingAssistance(OnDeviceModel &model = OnDeviceModel::system()) : m_model(model) {}

    QString deterministicClean(const QString &text, LocalWritingStyle style) override;
    QStringList protectedTokens(const QString &text, const QString &pattern) override;
    QFuture<SpokenEditOutcome> applySpokenEdit(const QString &command, const QString &selection) override;
    // Fails with the assistant's error when there is no translation.
    QFuture<QString> translate(const QString &text, SpeechLanguage target) override;

private:
    OnDeviceModel &m_model;
};
