#pragma once

#include "Platform/SpellChecker.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

struct str_enchant_broker;
struct str_enchant_dict;

// The desktop's spell checker through Enchant-2, with the US English
// dictionary (hunspell-en-us). The user's own Enchant word list counts as
// known words. Answers are remembered for the run. Suggestions are the
// dictionary's words one edit away (at most two: enough to tell whether there
// is a single correction). When no English dictionary can be loaded the
// checker has no dictionary and finds nothing.
//
// Thread: any thread; calls are serialised.
class EnchantSpellChecker : public SpellChecker {
public:
    // `language` is an Enchant tag such as "en_US".
    explicit EnchantSpellChecker(const QString &language = QStringLiteral("en_US"));
    ~EnchantSpellChecker() override;

    EnchantSpellChecker(const EnchantSpellChecker &) = delete;
    EnchantSpellChecker &operator=(const EnchantSpellChecker &) = delete;

    bool hasDictionary() const override { return m_dict != nullptr; }
    // The tag of the dictionary in use; empty without one.
    QString dictionaryTag() const { return m_tag; }

    // One checker for the whole program, loaded on first use.
    static std::shared_ptr<SpellChecker> sharedEnglish();

protected:
    bool isKnownWord(const QString &word) const override;
    QStringList suggestions(const QString &word) const override;

private:
    // With the lock held.
    bool check(const QString &word) const;

    str_enchant_broker *m_broker = nullptr;
    str_enchant_dict *m_dict = nullptr;
    QString m_tag;
    mutable std::mutex m_mutex;
    mutable QHash<QString, bool> m_known;
    mutable QHash<QString, QStringList> m_suggestions;
};
