#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// Keeps the user's keep-words (names, product words, jargon) out of a
// translation: each occurrence is swapped for a numbered token such as
// ZPX0X before translating and swapped back afterwards.
class TranslationGlossary {
public:
    TranslationGlossary() = delete;

    struct Shield {
        QString text;
        // token -> term as the keep-word list spells it; only terms that occurred.
        QMap<QString, QString> tokens;
    };

    // The keep-words of a free text: split at commas, semicolons and line
    // feeds, trimmed, at least two characters, without case-insensitive repeats.
    static QStringList terms(const QString &keepWords);

    // Replaces every occurrence of each term (ignoring case and diacritics)
    // by the term's token, in list order. A term never matches inside a
    // token that an earlier term put in place.
    static Shield protect(const QString &text, const QStringList &terms);

    // Puts the terms back for their tokens, ignoring case, in one pass over
    // the text, so the order of the map does not matter.
    static QString restore(const QString &text, const QMap<QString, QString> &tokens);

    static QString token(qsizetype position);
};
