#pragma once

#include "Platform/SpellChecker.h"

#include <QHash>
#include <QStringList>

// A spell checker for tests: the words it was given are misspelled, each
// with its suggestions; every other word is known. Can lack a dictionary.
class InMemorySpellChecker : public SpellChecker {
public:
    explicit InMemorySpellChecker(QHash<QString, QStringList> misspelled = {}, bool hasDictionary = true)
        : m_misspelled(std::move(misspelled))
        , m_hasDictionary(hasDictionary)
    {
    }

    bool hasDictionary() const override { return m_hasDictionary; }
    // Every word looked up, in order.
    QStringList lookedUp() const { return m_lookedUp; }

protected:
    bool isKnownWord(const QString &word) const override
    {
        m_lookedUp.append(word);
        return !m_misspelled.contains(word);
    }
    QStringList suggestions(const QString &word) const override { return m_misspelled.value(word); }

private:
    QHash<QString, QStringList> m_misspelled;
    bool m_hasDictionary;
    mutable QStringList m_lookedUp;
};
