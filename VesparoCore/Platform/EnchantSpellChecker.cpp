#include "EnchantSpellChecker.h"
#include "Common/BackgroundWork.h"

#include <enchant.h>

#include <QSet>

#include <utility>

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

// Every dictionary read, shared by all checkers for the run, and the one lock
// that serialises Enchant calls (a dictionary is not safe for two threads).
class DictionaryLibrary {
public:
    static DictionaryLibrary &instance()
    {
        // Never freed: a dictionary is millions of small allocations, and
        // giving them back one by one held up every exit by a tenth of a
        // second. The process's end gives the memory back at once.
        static DictionaryLibrary *const library = new DictionaryLibrary;
        return *library;
    }

    std::mutex mutex;

    // With the lock held. Null when the tag's dictionary is not installed.
    EnchantDict *dictionary(const QString &tag)
    {
        const auto found = m_dicts.constFind(tag);
        if (found != m_dicts.constEnd())
            return *found;
        if (!m_broker)
            m_broker = enchant_broker_init();
        EnchantDict *dict = nullptr;
        const QByteArray utf8 = tag.toUtf8();
        if (m_broker && !utf8.isEmpty() && enchant_broker_dict_exists(m_broker, utf8.constData()))
            dict = enchant_broker_request_dict(m_broker, utf8.constData());
        m_dicts.insert(tag, dict);
        return dict;
    }

private:
    DictionaryLibrary() = default;

    EnchantBroker *m_broker = nullptr;
    QHash<QString, EnchantDict *> m_dicts;
};

// With the library's lock held.
bool check(EnchantDict *dict, const QString &word)
{
    const QByteArray utf8 = word.toUtf8();
    // Below 0 is an error of the checker: count the word as known.
    return enchant_dict_check(dict, utf8.constData(), utf8.size()) <= 0;
}

// Two of the dictionary's words written as one ("greenlit", "bloodwork"):
// the word lists hold few compounds, so it is no slip of a word nearby.
// With the library's lock held.
bool isCompound(EnchantDict *dict, const QString &word)
{
    constexpr qsizetype shortestPart = 3;
    for (qsizetype split = shortestPart; split + shortestPart <= word.size(); ++split) {
        if (check(dict, word.left(split)) && check(dict, word.mid(split)))
            return true;
    }
    return false;
}

} // namespace

EnchantSpellChecker::EnchantSpellChecker(const QStringList &languages, const QStringList &alsoKnown)
    : m_languages(languages)
    , m_alsoKnown(alsoKnown)
{
}

void EnchantSpellChecker::load(bool inBackground) const
{
    std::call_once(m_loaded, [this, inBackground] {
        DictionaryLibrary &library = DictionaryLibrary::instance();
        std::lock_guard lock(library.mutex);
        // No fallback to the bare language: "en" may well be another
        // country's spelling, which is what the corrections must not bring in.
        for (const QString &tag : m_languages) {
            if (inBackground && BackgroundWork::quitting())
                return;
            m_dict = library.dictionary(tag);
            if (m_dict) {
                m_tag = tag;
                break;
            }
        }
        if (!m_dict)
            return;
        for (const QString &tag : m_alsoKnown) {
            if (inBackground && BackgroundWork::quitting())
                return;
            if (tag == m_tag)
                continue;
            if (EnchantDict *other = library.dictionary(tag))
                m_otherDicts.append(other);
        }
    });
}

bool EnchantSpellChecker::hasDictionary() const
{
    load();
    return m_dict != nullptr;
}

QString EnchantSpellChecker::dictionaryTag() const
{
    load();
    return m_tag;
}

void EnchantSpellChecker::loadInBackground()
{
    // A quit drops the job when it has not begun, and one under way stops
    // after the dictionary it is reading: a quit soon after the start waits
    // for one dictionary at most. The checker lives until the job is done.
    static_cast<void>(BackgroundWork::run([self = shared_from_this()] { self->load(true); }));
}

QStringList EnchantSpellChecker::englishDictionaries()
{
    return {QStringLiteral("en_US"), QStringLiteral("en_GB"), QStringLiteral("en_CA"), QStringLiteral("en_AU")};
}

std::shared_ptr<EnchantSpellChecker> EnchantSpellChecker::sharedEnglish(const QStringList &languages)
{
    static std::mutex mutex;
    static QHash<QString, std::shared_ptr<EnchantSpellChecker>> checkers;
    const QString key = languages.join(QLatin1Char(','));
    std::lock_guard lock(mutex);
    std::shared_ptr<EnchantSpellChecker> &checker = checkers[key];
    if (!checker)
        checker = std::make_shared<EnchantSpellChecker>(languages, englishDictionaries());
    return checker;
}

bool EnchantSpellChecker::isKnownWord(const QString &word) const
{
    if (!hasDictionary())
        return true;
    std::lock_guard lock(DictionaryLibrary::instance().mutex);
    const auto cached = m_known.constFind(word);
    if (cached != m_known.constEnd())
        return *cached;
    bool known = check(m_dict, word);
    for (qsizetype i = 0; !known && i < m_otherDicts.size(); ++i)
        known = check(m_otherDicts.at(i), word);
    if (m_known.size() >= kCachedWords)
        m_known.clear();
    m_known.insert(word, known);
    return known;
}

QStringList EnchantSpellChecker::suggestions(const QString &word) const
{
    if (!hasDictionary())
        return {};
    std::lock_guard lock(DictionaryLibrary::instance().mutex);
    const auto cached = m_suggestions.constFind(word);
    if (cached != m_suggestions.constEnd())
        return *cached;
    // The dictionary's words one edit away. Enchant's own suggestion search
    // takes 50 to 100 ms a word, and a correction is only ever one of its
    // suggestions that lies one edit away, alone there: the dictionary can
    // tell that word by word in a few milliseconds. Two are enough to know
    // there is no single one.
    QStringList known;
    for (const QString &candidate : isCompound(m_dict, word) ? QStringList() : oneEditAway(word)) {
        if (!check(m_dict, candidate))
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
