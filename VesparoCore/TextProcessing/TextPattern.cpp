/*
 * Wraps a regular expression that is compiled on first use and applies it to text that may hold
 * broken UTF-16. Each constructor enrolls the object in a process-wide list and the destructor
 * takes it out again. Matching and replacing first go through `isValid`, which compiles the
 * pattern if needed, and then run on a copy repaired by `withValidUtf16`. A pattern that does not
 * compile matches nothing and leaves text as it was. The replace functions all end in
 * `replaceAllWith` and differ only in how they produce the text for a match.
 */
#include "TextPattern.h"

#include <QtDebug>

namespace {

struct Registry {
    std::mutex mutex;
    QList<const TextPattern *> patterns;
};

Registry &registry()
{
    // Built during the first pattern's constructor, so it exists before any static pattern is
    // complete and is destroyed after it; the destructor can still lock the mutex at exit.
    static Registry instance;
    return instance;
}

void enroll(const TextPattern *pattern)
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.patterns.append(pattern);
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

} // namespace

TextPattern::TextPattern(const char *utf8Pattern, Options options)
    : m_utf8(utf8Pattern)
    , m_options(options)
{
    enroll(this);
}

TextPattern::TextPattern(const QString &pattern, Options options)
    : m_pattern(pattern)
    , m_options(options)
{
    enroll(this);
}

TextPattern::~TextPattern()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    r.patterns.removeOne(this);
}

QString TextPattern::pattern() const
{
    return m_utf8 ? QString::fromUtf8(m_utf8) : m_pattern;
}

void TextPattern::compile() const
{
    // Threads that arrive together wait here until one has stored `m_regex`; afterwards it is only
    // read. A broken pattern is also logged just once this way.
    std::call_once(m_compiled, [this] {
        QRegularExpression::PatternOptions options = QRegularExpression::UseUnicodePropertiesOption;
        if (m_options.testFlag(CaseInsensitive))
            options |= QRegularExpression::CaseInsensitiveOption;
        QRegularExpression regex(pattern(), options);
        if (regex.isValid())
            regex.optimize();
        else
            qWarning().noquote() << "Quilvo: A text rule does not compile and is skipped:" << regex.errorString();
        m_regex = std::move(regex);
    });
}

const QRegularExpression &TextPattern::regex() const
{
    compile();
    return *m_regex;
}

bool TextPattern::isValid() const
{
    return regex().isValid();
}

QString TextPattern::errorString() const
{
    return isValid() ? QString() : regex().errorString();
}

bool TextPattern::matches(const QString &text) const
{
    return isValid() && regex().match(withValidUtf16(text)).hasMatch();
}

QRegularExpressionMatch TextPattern::firstMatch(const QString &text, qsizetype from) const
{
    if (!isValid())
        return {};
    // `from` counts UTF-16 units of `text`; it stays right because the repair never changes the
    // length.
    return regex().match(withValidUtf16(text), from);
}

QList<QRegularExpressionMatch> TextPattern::allMatches(const QString &text) const
{
    QList<QRegularExpressionMatch> found;
    if (!isValid())
        return found;
    QRegularExpressionMatchIterator it = regex().globalMatch(withValidUtf16(text));
    while (it.hasNext())
        found.append(it.next());
    return found;
}

QString TextPattern::replaceAllWith(const QString &text,
                                    const std::function<QString(const QRegularExpressionMatch &)> &replacement) const
{
    if (!isValid())
        return text;
    const QString subject = withValidUtf16(text);
    QRegularExpressionMatchIterator it = regex().globalMatch(subject);
    // Without a match the repaired copy is returned, so a lone surrogate still comes back as
    // U+FFFD.
    if (!it.hasNext())
        return subject;
    QString out;
    out.reserve(subject.size());
    qsizetype copied = 0;
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Copies the stretch between the previous match and this one. For "a", two spaces, "b" and
        // a match at 1 to 3, "a" is copied here and "b" after the loop.
        out.append(QStringView(subject).mid(copied, match.capturedStart() - copied));
        out.append(replacement(match));
        copied = match.capturedEnd();
    }
    out.append(QStringView(subject).mid(copied));
    return out;
}

QString TextPattern::replaceAll(const QString &text, QStringView replacementTemplate) const
{
    return replaceAllWith(text, [replacementTemplate](const QRegularExpressionMatch &match) {
        return expandTemplate(replacementTemplate, match);
    });
}

QString TextPattern::replaceAllLiteral(const QString &text, QStringView literal) const
{
    // Skips `expandTemplate`, so "$1" or a backslash in `literal` is inserted as written.
    const QString fixed = literal.toString();
    return replaceAllWith(text, [&fixed](const QRegularExpressionMatch &) { return fixed; });
}

QString TextPattern::expandTemplate(QStringView replacementTemplate, const QRegularExpressionMatch &match)
{
    const int groups = match.regularExpression().captureCount();
    QString out;
    const qsizetype n = replacementTemplate.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = replacementTemplate.at(i);
        // A backslash makes the next character literal, so "\$1" gives "$1"; one at the very end
        // stands for itself.
        if (c == QLatin1Char('\\') && i + 1 < n) {
            out.append(replacementTemplate.at(++i));
            continue;
        }
        if (c != QLatin1Char('$') || i + 1 >= n || !isAsciiDigit(replacementTemplate.at(i + 1))) {
            out.append(c);
            continue;
        }
        int group = replacementTemplate.at(++i).digitValue();
        while (i + 1 < n && isAsciiDigit(replacementTemplate.at(i + 1))) {
            const int longer = group * 10 + replacementTemplate.at(i + 1).digitValue();
            // Takes further digits only while such a group exists: with one group, "$12" is group
            // 1 followed by "2".
            if (longer > groups)
                break;
            group = longer;
            ++i;
        }
        // A number beyond the last group inserts nothing; "$0" is the whole match.
        if (group <= groups)
            out.append(match.captured(group));
    }
    return out;
}

QString TextPattern::withValidUtf16(const QString &text)
{
    if (text.isValidUtf16())
        return text;
    QString repaired = text;
    const qsizetype n = repaired.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = repaired.at(i);
        if (c.isHighSurrogate() && i + 1 < n && repaired.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        // Reached by a surrogate without its partner. One unit replaces one unit, so match
        // positions also hold in the caller's text.
        if (c.isSurrogate())
            repaired[i] = QChar::ReplacementCharacter;
    }
    return repaired;
}

QList<const TextPattern *> TextPattern::registered()
{
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    // The list is copied under the lock, but its pointers last only as long as the patterns
    // themselves.
    return r.patterns;
}
