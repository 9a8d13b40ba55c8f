#pragma once

#include "Recognition/TranscriberServices.h"

#include <QMap>

// Plain values standing in for the settings, the language rules, the
// dictionary and the text routines.
struct TranscriberServiceDoubles : TranscriberSettings,
                                   SpeechLanguageRules,
                                   RecognitionVocabularySource,
                                   TranscriptTextServices {
    QString language = QStringLiteral("en");
    QString outputLanguage = QStringLiteral("en");
    bool collapse = true;
    QStringList vocabulary{QStringLiteral("Orvane")};

    QString selectedLanguage() const override { return language; }
    QString automaticOutputLanguage() const override { return outputLanguage; }
    bool collapsesRepeatedPhrases() const override { return collapse; }

    QString whisperLanguageCode(const QString &value) const override
    {
        if (value == QLatin1String("hinglish"))
            return QStringLiteral("hi");
        return value;
    }
    QString formattingLanguage(const std::optional<QString> &detected, const QString &selected) const override
    {
        if (selected != QLatin1String("auto"))
            return selected;
        return detected.value_or(QStringLiteral("en")).section(QLatin1Char('-'), 0, 0).toLower();
    }
    std::optional<QString> recognitionPrompt(const QStringList &terms) const override
    {
        if (terms.isEmpty())
            return std::nullopt;
        return QStringLiteral("Quilvo, ") + terms.join(QStringLiteral(", "));
    }
    QStringList recognitionVocabulary() const override { return vocabulary; }
    QString romanizeHinglish(const QString &text) const override
    {
        return QString(text).replace(QStringLiteral("नमस्ते"), QStringLiteral("namaste"));
    }
    // Marks the text so tests can tell whether collapsing ran.
    QString collapseRepeatedPhrases(const QString &text) const override { return text.simplified(); }
};
