#pragma once

#include <QString>

// Turns the raw text of a dictation take into the text that is inserted.
class TranscriptFormatter {
public:
    // Removes recogniser loops: a phrase of 3 to 40 words said twice or more
    // in a row, a word of two or more characters said three times or more,
    // then repeated sentences. Pure; safe on any thread.
    static QString collapseRepeatedPhrases(const QString &text);
    // Drops a sentence of more than two words that repeats the one before it
    // (ignoring case, punctuation and spaces). When one is dropped the kept
    // sentences are joined by spaces, line breaks gone; otherwise the text
    // comes back unchanged.
    static QString collapseRepeatedSentences(const QString &text);

    // The first letter made upper case (it may grow: "ß" gives "SS").
    static QString uppercaseFirstLetter(const QString &text);
    // The first letter of the text and the first letter after each ".", "!",
    // "?", "।" or line break made upper case, whatever stands between.
    static QString sentenceCased(const QString &text);
    // Trimmed, then leading ",", ".", ";", ":" and "…" removed.
    static QString stripLeadingSpuriousPunctuation(const QString &text);
};
