#include "LanguageCardModel.h"

#include "Localization/LocalizedStrings.h"
#include "Settings/AppSettings.h"

LanguageCardModel::LanguageCardModel(AppSettings &settings, QObject *parent) : QObject(parent), m_settings(settings)
{
    connect(&settings, &AppSettings::selectedLanguageChanged, this, &LanguageCardModel::changed);
    connect(&settings, &AppSettings::automaticOutputLanguageChanged, this, &LanguageCardModel::changed);
    connect(&settings, &AppSettings::interfaceLanguageChanged, this, &LanguageCardModel::changed);
    connect(&settings, &AppSettings::effectiveColorsChanged, this, &LanguageCardModel::changed);
}

QString LanguageCardModel::text(const char *key) const
{
    return LocalizedStrings::tr(QLatin1String(key), m_settings.interfaceLanguage());
}

bool LanguageCardModel::isAutomatic() const
{
    return m_settings.selectedLanguage() == SpeechLanguage::automatic;
}

SpeechLanguage LanguageCardModel::spokenLanguage() const
{
    return m_settings.selectedLanguage();
}

void LanguageCardModel::chooseSpokenLanguage(SpeechLanguage language)
{
    m_settings.setSelectedLanguage(language);
}

AutomaticOutputLanguage LanguageCardModel::writtenLanguage() const
{
    return m_settings.automaticOutputLanguage();
}

void LanguageCardModel::chooseWrittenLanguage(AutomaticOutputLanguage language)
{
    m_settings.setAutomaticOutputLanguage(language);
}

QString LanguageCardModel::spokenCaption() const
{
    return text("speechLanguage");
}

QString LanguageCardModel::writtenCaption() const
{
    return text("automaticOutputLanguage");
}

QString LanguageCardModel::explanation() const
{
    return text(isAutomatic() ? "automaticOutputLanguageDesc" : "recognitionLanguageDesc");
}

void LanguageCardModel::setLanguageNotice(const QString &notice)
{
    if (m_notice == notice)
        return;
    m_notice = notice;
    emit changed();
}

QColor LanguageCardModel::accent() const
{
    return m_settings.effectiveAccentColor();
}
