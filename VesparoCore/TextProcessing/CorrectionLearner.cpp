/*
 * Compares a heard text with its corrected form and hands the differences to the dictionary as
 * pairs. Both texts have their white space normalised before being split into words. Short pairs
 * become one whole lesson, and the others go through a word alignment that isolates the stretches
 * that differ. Letter case is ignored in comparisons but kept in the lessons.
 */
#include "CorrectionLearner.h"

#include "PersonalDictionaryStore.h"

#include <QSet>

#include <algorithm>

namespace {

using Lesson = CorrectionLearner::Lesson;

// Runs of white space (line breaks included) become one space; trimmed.
QString normalize(const QString &text)
{
    return text.simplified();
}

QStringList correctionWords(const QString &text)
{
    QStringList list;
    qsizetype start = -1;
    // Runs one step past the last character, so the end of the text closes the last word as a
    // space would.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool space = i == text.size() || text.at(i).isSpace();
        if (space && start >= 0) {
            list.append(text.mid(start, i - start));
            start = -1;
        } else if (!space && start < 0) {
            start = i;
        }
    }
    return list;
}

bool sameIgnoringCase(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QString joined(const QStringList &list, qsizetype from, qsizetype to)
{
    return list.mid(from, to - from).join(QLatin1Char(' '));
}

qsizetype countWords(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

// A greedy alignment: after each common run, the nearest point (at most 6
// correctionWords ahead on each side) where the texts meet again closes the stretch
// that differs.
QList<Lesson> tokenLessons(const QStringList &a, const QStringList &b)
{
    const qsizetype countA = a.size();
    const qsizetype countB = b.size();
    QList<Lesson> found;
    qsizetype i = 0;
    qsizetype j = 0;
    while (true) {
        while (i < countA && j < countB && sameIgnoringCase(a.at(i), b.at(j))) {
            ++i;
            ++j;
        }
        if (i == countA && j == countB)
            break;

        const qsizetype wa = std::min<qsizetype>(countA - i, 6);
        const qsizetype wb = std::min<qsizetype>(countB - j, 6);
        // If no meeting point is found, both rests form one last stretch and the loop ends after
        // it.
        qsizetype meetA = countA;
        qsizetype meetB = countB;
        bool met = false;
        // Skips as few heard words as possible first: six corrected words ahead with no heard word
        // skipped is tried before one heard word skipped.
        for (qsizetype da = 0; da <= wa && !met; ++da) {
            for (qsizetype db = 0; db <= wb; ++db) {
                if (da == 0 && db == 0)
                    continue;
                const qsizetype pa = i + da;
                const qsizetype pb = j + db;
                // Both texts ending together counts as a meeting; one ending alone does not, as
                // there is no word to compare.
                const bool bothEnd = pa == countA && pb == countB;
                const bool bothInside = pa < countA && pb < countB;
                if (bothEnd || (bothInside && sameIgnoringCase(a.at(pa), b.at(pb)))) {
                    meetA = pa;
                    meetB = pb;
                    met = true;
                    break;
                }
            }
        }

        const QString spoken = joined(a, i, meetA);
        const QString replacement = joined(b, j, meetB);
        // Pure insertions and deletions teach nothing.
        if (!spoken.isEmpty() && !replacement.isEmpty() && !sameIgnoringCase(spoken, replacement)
            && countWords(spoken) <= 5 && countWords(replacement) <= 5)
            found.append({spoken, replacement});

        i = meetA;
        j = meetB;
        // The meeting word is common to both texts, so it is stepped over.
        if (met && i < countA && j < countB) {
            ++i;
            ++j;
        }
    }

    QList<Lesson> unique;
    QSet<QString> seen;
    for (const Lesson &lesson : std::as_const(found)) {
        // Repeats are recognised ignoring case, and the first spelling found is the one kept, in
        // text order.
        const QString key = lesson.spoken.toLower() + QStringLiteral("→") + lesson.replacement.toLower();
        if (!seen.contains(key)) {
            seen.insert(key);
            unique.append(lesson);
        }
    }
    return unique;
}

} // namespace

QList<Lesson> CorrectionLearner::lessons(const QString &heard, const QString &corrected)
{
    const QString h = normalize(heard);
    const QString c = normalize(corrected);
    if (h.isEmpty() || c.isEmpty() || sameIgnoringCase(h, c))
        return {};

    const QStringList a = correctionWords(h);
    const QStringList b = correctionWords(c);
    // Both sides must be short: 3 words against 9 go to the alignment. A whole lesson includes the
    // words both texts share, so it is tied to the full phrase.
    if (a.size() >= 1 && a.size() <= 8 && b.size() >= 1 && b.size() <= 8) {
        const QString spoken = a.join(QLatin1Char(' '));
        const QString replacement = b.join(QLatin1Char(' '));
        if (!sameIgnoringCase(spoken, replacement))
            return {{spoken, replacement}};
    }
    return tokenLessons(a, b);
}

int CorrectionLearner::apply(const QString &heard, const QString &corrected, PersonalDictionaryStore &store)
{
    int accepted = 0;
    // A lesson the store refuses is left out of the count and does not stop the ones after it.
    for (const Lesson &lesson : lessons(heard, corrected)) {
        if (store.upsert(lesson.spoken, lesson.replacement, DictionaryOrigin::automatic))
            ++accepted;
    }
    return accepted;
}
