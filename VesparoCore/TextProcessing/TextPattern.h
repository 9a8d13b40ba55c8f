#pragma once

#include <QFlags>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringView>

#include <functional>
#include <mutex>
#include <optional>

// The one way text rules use regular expressions. A pattern is compiled on
// first use and then shared (Unicode properties always on, so \b, \w, \d and
// \s know every script); every pattern ever constructed is listed by
// `registered()` so a test can compile them all.
//
// Replacement templates: "$n" is capture group n (the longest run of digits
// that names an existing group; empty when the group took no part), a
// backslash makes the next character literal ("\$" is a dollar sign). Any
// other "$" is literal. `replaceAllLiteral` inserts its text as it is.
//
// A pattern that fails to compile matches nothing: every replace returns its
// input. Text with unpaired surrogates is matched with each of them read as
// U+FFFD (the expression engine refuses such text), and comes back so.
//
// Thread: a constructed pattern can be used from any thread at once.
class TextPattern {
public:
    enum Option { NoOption = 0x0, CaseInsensitive = 0x1 };
    Q_DECLARE_FLAGS(Options, Option)

    // `utf8Pattern` must outlive the pattern (a string literal).
    explicit TextPattern(const char *utf8Pattern, Options options = NoOption);
    explicit TextPattern(const QString &pattern, Options options = NoOption);
    ~TextPattern();

    TextPattern(const TextPattern &) = delete;
    TextPattern &operator=(const TextPattern &) = delete;

    QString pattern() const;
    Options options() const { return m_options; }
    bool isValid() const;
    // The compile error, empty for a valid pattern.
    QString errorString() const;

    const QRegularExpression &regex() const;

    bool matches(const QString &text) const;
    QRegularExpressionMatch firstMatch(const QString &text, qsizetype from = 0) const;
    // Non-overlapping matches, left to right.
    QList<QRegularExpressionMatch> allMatches(const QString &text) const;

    QString replaceAll(const QString &text, QStringView replacementTemplate) const;
    QString replaceAllLiteral(const QString &text, QStringView literal) const;
    // `replacement` returns the text for one match; returning the match's own
    // text leaves it as it was.
    QString replaceAllWith(const QString &text,
                           const std::function<QString(const QRegularExpressionMatch &)> &replacement) const;

    // `replacementTemplate` expanded for one match.
    static QString expandTemplate(QStringView replacementTemplate, const QRegularExpressionMatch &match);
    // `text` with every unpaired surrogate replaced by U+FFFD (same length).
    static QString withValidUtf16(const QString &text);

    static QList<const TextPattern *> registered();

private:
    void compile() const;

    const char *m_utf8 = nullptr;
    QString m_pattern;
    Options m_options;
    mutable std::once_flag m_compiled;
    mutable std::optional<QRegularExpression> m_regex;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TextPattern::Options)

// The rule tables' shorthand, taken into a file with `using TextPatternOptions::CI;`.
namespace TextPatternOptions {
inline constexpr auto CI = TextPattern::CaseInsensitive;
}
