#pragma once

#include "Common/SpeechLanguage.h"
#include "Recognition/AutomaticOutputLanguage.h"

#include <QColor>
#include <QObject>

class AppSettings;

// The Home language card: the spoken language, and while it is Automatic the
// language Automatic takes are written in; both write the settings at once.
// Also the notice about the last take's language. `changed` after either
// setting, the interface language, the accent or the notice changed. Main
// thread.
class LanguageCardModel : public QObject {
    Q_OBJECT
public:
    explicit LanguageCardModel(AppSettings &settings, QObject *parent = nullptr);

    bool isAutomatic() const;
    SpeechLanguage spokenLanguage() const;
    void chooseSpokenLanguage(SpeechLanguage language);
    AutomaticOutputLanguage writtenLanguage() const;
    void chooseWrittenLanguage(AutomaticOutputLanguage language);

    // "Language": the same in every interface language.
    static QString heading() { return QStringLiteral("Language"); }
    QString spokenCaption() const;
    // Shown only while Automatic.
    QString writtenCaption() const;
    QString explanation() const;

    // The coordinator's notice; the badge shows while it is not empty.
    QString languageNotice() const { return m_notice; }
    void setLanguageNotice(const QString &notice);

    QColor accent() const;

signals:
    void changed();

private:
    QString text(const char *key) const;

    AppSettings &m_settings;
    QString m_notice;
};
