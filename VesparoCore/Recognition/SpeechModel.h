#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The speech models the user can choose; each names one ggml model file.
class SpeechModel {
public:
    enum Case {
        largeV3Turbo,
        smallMultilingual,
        baseMultilingual,
        smallEnglish,
        baseEnglish,
    };

    constexpr SpeechModel(Case value) : m_case(value) {}

    // Exactly one of the five file names; anything else gives none.
    static std::optional<SpeechModel> fromRawValue(const QString &rawValue);
    static QList<SpeechModel> allCases();

    Case value() const { return m_case; }
    QString rawValue() const;
    QString id() const { return rawValue(); }
    QString downloadName() const { return rawValue(); }
    QString displayName() const;
    bool isMultilingual() const;

    // Stored as its file name; decoding an unknown name fails.
    QString encode() const { return rawValue(); }
    // Throws std::invalid_argument for a name that is no model.
    static SpeechModel decode(const QString &stored);

    friend bool operator==(SpeechModel a, SpeechModel b) { return a.m_case == b.m_case; }
    friend bool operator!=(SpeechModel a, SpeechModel b) { return a.m_case != b.m_case; }

private:
    Case m_case;
};

size_t qHash(SpeechModel model, size_t seed = 0);

// Where the chosen model is read and, by the installer, changed. The settings
// object implements it; tests use a plain value.
class SpeechModelSelection {
public:
    virtual ~SpeechModelSelection() = default;
    virtual SpeechModel selectedModel() const = 0;
    virtual void setSelectedModel(SpeechModel model) = 0;
};
