#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

// Finds a dictionary's spoken forms in a text in one pass, as the single
// case-insensitive alternation
//   (?<![\p{L}\p{N}_])(?:form0|form1|…)(?![\p{L}\p{N}_])
// of the escaped forms would: matches left to right without overlap; at each
// position the first form in list order that matches and is not followed by
// a letter, digit or underscore wins. Case is compared by simple Unicode case
// folding, code point by code point, as the expression engine does.
//
// One expression of that kind fails to compile beyond about 2,000 forms and
// compiles slowly well before; this trie over the folded forms costs one
// walk per word start whatever the dictionary's size.
//
// Immutable after construction; any thread may read it.
class DictionaryMatcher {
public:
    struct Match {
        qsizetype offset = 0; // UTF-16 code units
        qsizetype length = 0;
        int form = 0; // index into the forms given to the constructor
        friend bool operator==(const Match &, const Match &) = default;
    };

    // `forms` in order of trial. Empty forms never match.
    explicit DictionaryMatcher(const QStringList &forms);

    QList<Match> findAll(QStringView text) const;

    bool isEmpty() const { return m_nodes.size() <= 1; }

private:
    struct Node {
        int form = -1; // lowest form index that ends here, -1 when none
    };

    int child(int node, char32_t folded) const;
    int addChild(int node, char32_t folded);

    std::vector<Node> m_nodes;
    // (node << 32 | folded code point) → child node
    std::unordered_map<quint64, int> m_children;
};
