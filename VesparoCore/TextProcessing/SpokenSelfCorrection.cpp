#include "SpokenSelfCorrection.h"

#include "TextPattern.h"
#include "TextScan.h"

#include <optional>

namespace {

const TextPattern &cuePattern()
{
    static const TextPattern pattern(
        "(?i)\\b(?:no\\s*,?\\s*)?(?:sorry matlab|nahi matlab|i meant|scratch that|no wait|sorry)\\b\\s*,?\\s*");
    return pattern;
}

const TextPattern &spaceRuns()
{
    static const TextPattern pattern("[\\t ]{2,}");
    return pattern;
}

struct Rewrite {
    QString left;
    std::optional<SpokenCorrection> correction;
};

bool learnable(const QStringList &discarded, const QStringList &replacement)
{
    const auto fits = [](const QStringList &words) { return words.size() >= 1 && words.size() <= 4; };
    return fits(discarded) && fits(replacement)
        && discarded.join(QLatin1Char(' ')).compare(replacement.join(QLatin1Char(' ')), Qt::CaseInsensitive) != 0;
}

// «sorry about the delay» is an apology, not a correction.
bool isApologyContinuation(const QString &cue, const QString &right)
{
    const QString c = cue.toLower();
    if (!c.contains(QLatin1String("sorry")) || c.contains(QLatin1String("no")) || c.contains(QLatin1String("matlab")))
        return false;
    const QString r = right.toLower();
    for (const char *start : {"about ", "for ", "that ", "but "}) {
        if (r.startsWith(QLatin1String(start)))
            return true;
    }
    return false;
}

// `left` without its last clause (split at ",.!?;"), for "scratch that".
QString withoutLastClause(const QString &left)
{
    static const QString separators = QStringLiteral(",.!?;");
    QStringList pieces;
    QString piece;
    for (const QChar c : left) {
        if (separators.contains(c)) {
            if (!piece.isEmpty())
                pieces.append(piece);
            piece.clear();
        } else {
            piece.append(c);
        }
    }
    if (!piece.isEmpty())
        pieces.append(piece);
    if (pieces.isEmpty())
        return QString();
    const QString clause = TextScan::trimmed(pieces.last());
    if (clause.isEmpty())
        return left;
    return TextScan::trimmed(QStringView(left).left(left.lastIndexOf(clause)));
}

std::optional<Rewrite> rewrite(const QString &left, const QString &right, const QString &cue)
{
    if (right.isEmpty()) {
        if (cue.toLower().contains(QLatin1String("scratch that")))
            return Rewrite{withoutLastClause(left), std::nullopt};
        return std::nullopt;
    }
    if (isApologyContinuation(cue, right))
        return std::nullopt;
    const QStringList rightWords = TextScan::words(right);
    const QStringList leftWords = TextScan::words(left);
    const qsizetype n = std::min({rightWords.size(), leftWords.size(), qsizetype(8)});
    if (n == 0)
        return std::nullopt;
    const QStringList discarded = leftWords.mid(leftWords.size() - n);
    const QStringList replacement = rightWords.mid(0, n);
    Rewrite r{leftWords.mid(0, leftWords.size() - n).join(QLatin1Char(' ')), std::nullopt};
    if (learnable(discarded, replacement))
        r.correction = SpokenCorrection{discarded.join(QLatin1Char(' ')), replacement.join(QLatin1Char(' '))};
    return r;
}

bool endsAnApology(QStringView before)
{
    const QString tail = before.right(8).toString().toLower();
    return tail.endsWith(QLatin1String("i'm ")) || tail.endsWith(QLatin1String("im "))
        || tail.endsWith(QLatin1String("i am "));
}

QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text.at(start)))
        ++start;
    while (end > start && blank(text.at(end - 1)))
        --end;
    return text.mid(start, end - start).toString();
}

} // namespace

SpokenSelfCorrection::Result SpokenSelfCorrection::apply(const QString &text, SpeechLanguage language)
{
    const QString code = language.rawValue();
    if (code != QLatin1String("en") && code != QLatin1String("auto") && code != QLatin1String("hinglish"))
        return {text, {}};

    Result result{text, {}};
    bool rewritten = false;
    // Cues before `boundary` are still to be handled. After a rewrite the
    // text in front of it has changed, so the cues are searched again there
    // instead of trusting positions found before.
    qsizetype boundary = text.size();
    while (boundary > 0) {
        QString &current = result.text;
        const QList<QRegularExpressionMatch> cues = cuePattern().allMatches(current.left(boundary));
        if (cues.isEmpty())
            break;
        qsizetype start = cues.last().capturedStart();
        const qsizetype end = cues.last().capturedEnd();
        for (qsizetype k = cues.size() - 2; k >= 0 && cues.at(k).capturedEnd() == start; --k)
            start = cues.at(k).capturedStart();
        const QString cue = current.mid(start, end - start);

        const QString lowerCue = cue.toLower();
        if (lowerCue.contains(QLatin1String("sorry")) && !lowerCue.contains(QLatin1String("matlab"))
            && endsAnApology(QStringView(current).left(start))) {
            boundary = start;
            continue;
        }

        const QString left = TextScan::trimmed(QStringView(current).left(start));
        const QString rightRaw = current.mid(end);
        const std::optional<Rewrite> r = rewrite(left, TextScan::trimmed(rightRaw), cue);
        if (!r) {
            boundary = start;
            continue;
        }
        const QString rest = trimmedSpacesAndTabs(rightRaw);
        const QString separator = !r->left.isEmpty() && !rest.isEmpty() ? QStringLiteral(" ") : QString();
        current = r->left + separator + rest;
        boundary = r->left.size();
        rewritten = true;
        if (r->correction)
            result.learned.append(*r->correction);
    }

    if (!rewritten)
        return {text, {}};
    result.text = TextScan::trimmed(spaceRuns().replaceAllLiteral(result.text, u" "));
    return result;
}
