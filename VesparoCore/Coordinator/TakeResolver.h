#pragma once

#include "Coordinator/CoordinatorServices.h"
#include "Coordinator/DictationTakeMode.h"
#include "Coordinator/MainThreadTask.h"
#include "Writing/WritingContext.h"

#include <QString>
#include <QStringList>

#include <optional>

class AppSettings;
class TextInserting;

// What a finished take asks of its resolution: the cleaned text, how the
// recogniser treated it, and the take as it was begun.
struct TakeResolutionInput {
    QString cleaned;
    bool translatedToEnglish = false;
    // A speech-language raw value, or empty for takes that do not translate.
    QString translatorTarget;
    std::optional<QString> detectedCode;

    DictationTakeMode takeMode;
    QString prefilledPhrase;
    QString editSelection;
    QString detectedAppName;
    WritingContext detectedContext;
};

// The text to deliver, its message, and the language notice to show.
struct TakeResolution {
    QString text;
    QString message;
    QString languageNotice;
};

// Turns a take's cleaned text into the delivered text: English notice,
// system translation with the keep-words shielded, the automatic output
// language, a spoken edit, or the writing style of the target application.
// Never fails: what cannot be done keeps the spoken wording and says so.
// Runs on the main thread; the services must outlive it.
class TakeResolver {
public:
    struct Services {
        AppSettings &settings;
        TextInserting &inserter;
        AppStyleMemory &appStyles;
        WritingAssistance &writing;
    };

    static inline const QString readyMessage = QStringLiteral("Your text is ready below.");

    TakeResolver(Services services, TaskRunner &runner);

    // Absent means no system translation (as on Linux).
    void setSystemTranslation(SystemTranslation translation) { m_systemTranslation = std::move(translation); }

    Task<TakeResolution> resolve(TakeResolutionInput input);

    // The details a restyled text must keep, in the order they are checked:
    // links, e-mail addresses, numbers and amounts, negations.
    static const QStringList &protectedPatterns();

private:
    struct Shaped {
        QString text;
        QString message;
    };

    QString englishNotice(const std::optional<QString> &code) const;
    Task<Shaped> resolveSystemTranslation(QString cleaned, std::optional<QString> code, SpeechLanguage target);
    Task<TakeResolution> resolveAutomaticTake(TakeResolutionInput input);
    Task<Shaped> resolveTake(TakeResolutionInput input, QString cleaned);
    QString applyGlobalWritingStyle(const QString &text, WritingContext context, const TakeResolutionInput &input);

    Services m_services;
    TaskRunner &m_runner;
    SystemTranslation m_systemTranslation;
};
