#include "EnchantSpellChecker.h"

#include <enchant.h>

#include <QSet>

namespace {

// Every string one edit away from `word`: a letter dropped, two neighbours
// swapped, a letter replaced or inserted. Letters are a-z (A-Z for a word in
// capitals), the word's own other letters, and each letter in the other case
// ("iphone" is one edit from "iPhone").
QStringList oneEditAway(const QString &word)
{
    const bool capitals = word == word.toUpper() && word != word.toLower();
    QString alphabet = capitals ? QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ") : QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    for (QChar c : word) {
        if (!alphabet.contains(c.toLower()) && !alphabet.contains(c.toUpper()))
            alphabet += c;
    }
    QSet<QString> seen;
    QStringList edits;
    auto add = [&](const QString &candidate) {
        if (!candidate.isEmpty() && candidate != word && !seen.contains(candidate)) {
            seen.insert(candidate);
            edits.append(candidate);
        }
    };
    for (qsizetype i = 0; i <= word.size(); ++i) {
        if (i < word.size())
            add(QString(word).remove(i, 1));
        if (i + 1 < word.size()) {
            QString swapped = word;
            std::swap(swapped[i], swapped[i + 1]);
            add(swapped);
        }
        for (QChar c : alphabet) {
            if (i < word.size()) {
                QString replaced = word;
                replaced[i] = c;
                add(replaced);
            }
            add(QString(word).insert(i, c));
        }
        if (i < word.size()) {
            const QChar c = word.at(i);
            QString toggled = word;
            toggled[i] = c.isUpper() ? c.toLower() : c.toUpper();
            add(toggled);
        }
    }
    return edits;
}

constexpr qsizetype kCachedWords = 16384;

} // namespace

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
    std::lock_guard lock(m_mutex);
    const auto cached = m_known.constFind(word);
    if (cached != m_known.constEnd())
        return *cached;
    const bool known = check(word);
    if (m_known.size() >= kCachedWords)
        m_known.clear();
    m_known.insert(word, known);
    return known;
}

bool EnchantSpellChecker::check(const QString &word) const
{
    const QByteArray utf8 = word.toUtf8();
    // Below 0 is an error of the checker: count the word as known.
    return enchant_dict_check(m_dict, utf8.constData(), utf8.size()) <= 0;
}

QStringList EnchantSpellChecker::suggestions(const QString &word) const
{
    if (!m_dict)
        return {};
    {
        std::lock_guard lock(m_mutex);
        const auto cached = m_suggestions.constFind(word);
        if (cached != m_suggestions.constEnd())
            return *cached;
    }
    // The dictionary's words one edit away. Enchant's own suggestion search
    // takes 50 to 100 ms a word, and a correction is only ever one of its
    // suggestions that lies one edit away, alone there: the dictionary can
    // tell that word by word in a few milliseconds. Two are enough to know
    // there is no single one.
    std::lock_guard lock(m_mutex);
    QStringList known;
    for (const QString &candidate : oneEditAway(word)) {
        if (!check(candidate))
            continue;
        known.append(candidate);
        if (known.size() > 1)
            break;
    }
    if (m_suggestions.size() >= kCachedWords)
        m_suggestions.clear();
    m_suggestions.insert(word, known);
    return known;
}
