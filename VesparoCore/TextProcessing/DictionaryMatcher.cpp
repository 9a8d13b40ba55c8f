/*
 * Finds whole-word occurrences of many forms in one pass over a text, ignoring case. The
 * constructor builds a tree with one node per case-folded code point, and the node where a form
 * ends holds its list index. The search walks that tree from each word start, so the number of
 * forms does not multiply the work. Matches do not overlap and are given in UTF-16 units of the
 * original text.
 */
#include "DictionaryMatcher.h"

#include <QChar>

namespace {

struct CodePoint {
    char32_t value;
    qsizetype size;
};

// An unpaired surrogate counts as one code point of its own.
CodePoint codePointAt(QStringView text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(i + 1)), 2};
    return {c.unicode(), 1};
}

// Needs i of at least 1; the search tests for the start of the text first.
CodePoint codePointBefore(QStringView text, qsizetype i)
{
    const QChar c = text.at(i - 1);
    if (c.isLowSurrogate() && i >= 2 && text.at(i - 2).isHighSurrogate())
        return {QChar::surrogateToUcs4(text.at(i - 2), c), 2};
    return {c.unicode(), 1};
}

// Folds one code point to one, so "ß" does not match "ss".
char32_t folded(char32_t c)
{
    return QChar::toCaseFolded(c);
}

// The underscore joins words, the apostrophe does not: "cat" is found in "cat's" but not in
// "cat_1".
bool isWordCharacter(char32_t c)
{
    return c == U'_' || QChar::isLetterOrNumber(c);
}

quint64 key(int node, char32_t c)
{
    // The node fills the upper 32 bits and the code point the lower, so two different pairs cannot
    // share a key.
    return (quint64(quint32(node)) << 32) | quint64(c);
}

} // namespace

DictionaryMatcher::DictionaryMatcher(const QStringList &forms)
{
    // The root, node 0, where every walk begins.
    m_nodes.emplace_back();
    for (int index = 0; index < forms.size(); ++index) {
        const QStringView form = forms.at(index);
        if (form.isEmpty())
            continue;
        int node = 0;
        for (qsizetype i = 0; i < form.size();) {
            const CodePoint cp = codePointAt(form, i);
            node = addChild(node, folded(cp.value));
            i += cp.size;
        }
        // Forms equal ignoring case: the first one in list order wins.
        if (m_nodes[std::size_t(node)].form < 0)
            m_nodes[std::size_t(node)].form = index;
    }
}

int DictionaryMatcher::child(int node, char32_t c) const
{
    const auto found = m_children.find(key(node, c));
    return found == m_children.end() ? -1 : found->second;
}

int DictionaryMatcher::addChild(int node, char32_t c)
{
    // The number offered is the index the new node gets when it is appended next, so the two steps
    // belong together.
    const auto [it, inserted] = m_children.try_emplace(key(node, c), int(m_nodes.size()));
    if (inserted)
        m_nodes.emplace_back();
    return it->second;
}

QList<DictionaryMatcher::Match> DictionaryMatcher::findAll(QStringView text) const
{
    QList<Match> matches;
    if (isEmpty())
        return matches;
    const qsizetype length = text.size();
    qsizetype start = 0;
    while (start < length) {
        const CodePoint first = codePointAt(text, start);
        const bool atWordStart = start == 0 || !isWordCharacter(codePointBefore(text, start).value);
        if (atWordStart) {
            int bestForm = -1;
            qsizetype bestEnd = start;
            int node = 0;
            qsizetype at = start;
            while (at < length) {
                const CodePoint cp = codePointAt(text, at);
                node = child(node, folded(cp.value));
                if (node < 0)
                    break;
                at += cp.size;
                const int form = m_nodes[std::size_t(node)].form;
                // A lower list index beats a longer match. With "new" before "new york" in the
                // list, "new york" yields "new"; in the reverse order the longer form replaces it.
                if (form < 0 || (bestForm >= 0 && form > bestForm))
                    continue;
                // In "cats" the form "cat" is passed over here, but the walk goes on, as a longer
                // form may still end at a word boundary.
                if (at == length || !isWordCharacter(codePointAt(text, at).value)) {
                    bestForm = form;
                    bestEnd = at;
                }
            }
            if (bestForm >= 0) {
                matches.append({start, bestEnd - start, bestForm});
                start = bestEnd;
                continue;
            }
        }
        // Moves by a whole code point, so the search does not start inside a surrogate pair.
        start += first.size;
    }
    return matches;
}
