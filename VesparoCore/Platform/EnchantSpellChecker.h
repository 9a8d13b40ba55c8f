#pragma once

#include "Platform/SpellChecker.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

struct str_enchant_dict;

// The desktop's spell checker through Enchant-2 and the Hunspell English
// dictionaries (hunspell-en-us, -en-gb, -en-ca, -en-au). One dictionary gives
// the corrections; a word that any of the others knows counts as known too,
// so a British spelling is never "corrected" to the American one or the other
// way round. The user's own Enchant word list counts as known words. Answers
// are remembered for the run. Suggestions are the dictionary's words one edit
// away (at most two: enough to tell whether there is a single correction),
// and none for two of its words written as one ("greenlit").
// Without the dictionary for corrections the checker has none and finds
// nothing.
//
// Reading a dictionary takes 150 to 250 ms. Each is read once for the whole
// program, on first use of a checker that needs it, or ahead of time by
// `loadInBackground`; a call that needs one still being read waits for it.
//
// Thread: any thread; calls are serialised.
class EnchantSpellChecker : public SpellChecker, public std::enable_shared_from_this<EnchantSpellChecker> {
public:
    // `languages` are Enchant tags such as "en_GB", best first: the first
    // installed one gives the corrections. `alsoKnown` are the tags of
    // dictionaries whose words also count as known (those installed).
    explicit EnchantSpellChecker(const QStringList &languages = {QStringLiteral("en_US")},
                                 const QStringList &alsoKnown = {});

    EnchantSpellChecker(const EnchantSpellChecker &) = delete;
    EnchantSpellChecker &operator=(const EnchantSpellChecker &) = delete;

    bool hasDictionary() const override;
    // The tag of the dictionary in use; empty without one.
    QString dictionaryTag() const;

    // Reads the dictionaries on a worker thread now, unless they are read.
    void loadInBackground();

    // The English dictionaries the checkers know of.
    static QStringList englishDictionaries();
    // One checker per list of languages for the whole program, correcting
    // with the first installed of `languages` and knowing the words of every
    // other English dictionary.
    static std::shared_ptr<EnchantSpellChecker> sharedEnglish(const QStringList &languages = {QStringLiteral("en_US")});

protected:
    bool isKnownWord(const QString &word) const override;
    QStringList suggestions(const QString &word) const override;

private:
    // `inBackground`: gives up before each dictionary once the program
    // quits (BackgroundWork::quitting()).
    void load(bool inBackground = false) const;

    const QStringList m_languages;
    const QStringList m_alsoKnown;
    mutable std::once_flag m_loaded;
    // Set once by `load`; the dictionaries belong to the program-wide library.
    mutable str_enchant_dict *m_dict = nullptr;
    mutable QList<str_enchant_dict *> m_otherDicts;
    mutable QString m_tag;
    // Guarded by the library's lock.
    mutable QHash<QString, bool> m_known;
    mutable QHash<QString, QStringList> m_suggestions;
};
