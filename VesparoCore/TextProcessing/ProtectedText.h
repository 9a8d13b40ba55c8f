#pragma once

#include <QList>
#include <QString>

#include <utility>

// A text in which spans that the cleanup must not touch stand replaced by
// placeholder tokens, with what each token restores to.
//
// A token is "QUILVOLITERAL", the 32 upper-case hex digits of a UUID drawn
// once per protection call, "X", the span's index and "END": letters and
// digits only, upper case, so every stage sees one word that casing leaves
// alone, and index 1 never matches inside index 10. Layers made one after
// another are restored last layer first; a later span may hold an earlier
// layer's token, which the earlier layer's restore then resolves.
//
// Plain value; any thread.
struct ProtectedText {
    struct Span {
        qsizetype offset = 0; // UTF-16 code units
        qsizetype length = 0;
        QString restoreText;
    };

    static constexpr const char *tokenPrefix = "QUILVOLITERAL";

    QString text;
    // (token, restore text), last span first.
    QList<std::pair<QString, QString>> replacements;

    // Spans are numbered in the order given. A span that is empty, lies
    // outside the text, splits a surrogate pair or overlaps another span is
    // left unprotected (no entry).
    static ProtectedText replacing(const QString &text, const QList<Span> &spans);

    // `processed` with every token of this value replaced by its restore text,
    // tokens compared ignoring case. Tokens no longer present are ignored.
    QString restore(const QString &processed) const;
};

// The literal spans of a text: inline code, URLs, e-mail addresses, paths and
// joined identifiers (hyphenated words, 3:30, 12.5 included), numbers with
// separators, shell variables, C++/C#-style names and camel-case identifiers.
// Sentence punctuation a span swallowed at its end stays outside it.
struct LiteralProtection {
    static ProtectedText protect(const QString &text);
};
