#include "EnchantSpellChecker.h"

#include <enchant.h>

EnchantSpellChecker::EnchantSpellChecker(const QString &language)
{
    m_broker = enchant_broker_init();
    if (!m_broker)
        return;
    // The bare language as a fallback for a differently named dictionary.
    const QStringList tags{language, language.section(QLatin1Char('_'), 0, 0)};
    for (const QString &tag : tags) {
        const QByteArray utf8 = tag.toUtf8();
        if (utf8.isEmpty() || !enchant_broker_dict_exists(m_broker, utf8.constData()))
            continue;
        m_dict = enchant_broker_request_dict(m_broker, utf8.constData());
        if (m_dict) {
            m_tag = tag;
            break;
        }
    }
}

EnchantSpellChecker::~EnchantSpellChecker()
{
    if (m_broker && m_dict)
        enchant_broker_free_dict(m_broker, m_dict);
    if (m_broker)
        enchant_broker_free(m_broker);
}

std::shared_ptr<SpellChecker> EnchantSpellChecker::sharedEnglish()
{
    static const std::shared_ptr<SpellChecker> checker = std::make_shared<EnchantSpellChecker>();
    return checker;
}

bool EnchantSpellChecker::isKnownWord(const QString &word) const
{
    if (!m_dict)
        return true;
    const QByteArray utf8 = word.toUtf8();
    std::lock_guard lock(m_mutex);
    // Below 0 is an error of the checker: count the word as known.
    return enchant_dict_check(m_dict, utf8.constData(), utf8.size()) <= 0;
}

QStringList EnchantSpellChecker::suggestions(const QString &word) const
{
    QStringList found;
    if (!m_dict)
        return found;
    const QByteArray utf8 = word.toUtf8();
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    char **list = enchant_dict_suggest(m_dict, utf8.constData(), utf8.size(), &count);
    if (!list)
        return found;
    for (size_t i = 0; i < count; ++i)
        found.append(QString::fromUtf8(list[i]));
    enchant_dict_free_string_list(m_dict, list);
    return found;
}
