#pragma once

#include "Common/SpeechLanguage.h"
#include "TextProcessing/EnglishSpellingVariant.h"
#include "TranscriptCleanupLevel.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class PersonalDictionaryStore;
class SpellChecker;
struct SpokenCorrection;

// Turns the raw text of a dictation take into the text that is inserted: a
// fixed sequence of text stages chosen by the cleanup level, the smart-
// formatting and capitalisation switches and the language. Dictionary
// replacements and literal spans (code, URLs, addresses, paths, numbers) are
// shielded from the stages and come back verbatim.
//
// Thread: `clean` and the spell-checking stage on one thread at a time; the
// static stages are pure and safe on any thread. Nothing here fails or throws.
class TranscriptFormatter {
public:
    // A spoken list marker ("number two", "second is").
    struct ListMarker {
        qsizetype offset = 0; // UTF-16 code units of the whole marker phrase
        qsizetype length = 0;
        int number = 0;
        bool hasLinkingVerb = false;
    };
    // The marker text of list item 1, 2, ...
    using MarkerText = std::function<QString(int)>;

    // The store is not owned and must outlive the formatter. Autocorrection
    // uses the desktop's dictionaries of the English spelling a take asks for.
    explicit TranscriptFormatter(PersonalDictionaryStore &dictionaryStore);
    // One spell checker for every English spelling. Without one (or with one
    // without a dictionary) autocorrection does nothing.
    TranscriptFormatter(PersonalDictionaryStore &dictionaryStore, std::shared_ptr<SpellChecker> spellChecker);

    // Compiles the text rules a cleanup in `language` uses, on any thread, by
    // cleaning a sample without a dictionary or spell checker: the first
    // take's cleanup then compiles nothing.
    static void warmUp(SpeechLanguage language);

    // The desktop's English checker for a spelling (`system` follows the
    // locale), shared by every formatter.
    static std::shared_ptr<SpellChecker> desktopSpellChecker(EnglishSpellingVariant spelling);
    // The one for the locale's spelling.
    static std::shared_ptr<SpellChecker> defaultSpellChecker() { return desktopSpellChecker(EnglishSpellingVariant::system); }
    // Starts reading the desktop's dictionaries on a worker thread, so the
    // first take need not wait for them.
    static void preloadDesktopSpellChecker(EnglishSpellingVariant spelling);

    QString clean(const QString &text, bool capitalizeSentences, TranscriptCleanupLevel cleanupLevel,
                  bool smartFormatting, SpeechLanguage language, EnglishSpellingVariant englishSpelling) const noexcept;

    // The spoken self-corrections of a raw take worth remembering in the
    // dictionary: only words the recogniser got wrong, said again (see
    // `SpokenSelfCorrection::isWorthRemembering`); a word the spell checker
    // or the dictionary knows is known. Without a checker nothing is.
    QList<SpokenCorrection> correctionsToRemember(const QString &raw, SpeechLanguage language) const;

    // Disfluencies and recogniser loops.
    // Removes recogniser loops: a phrase of 3 to 40 words said twice or more
    // in a row, a word of two or more characters said three times or more,
    // then repeated sentences.
    static QString collapseRepeatedPhrases(const QString &text);
    // Drops a sentence of more than two words that repeats the one before it
    // (ignoring case, punctuation and spaces). When one is dropped the kept
    // sentences are joined by spaces, line breaks gone; otherwise the text
    // comes back unchanged.
    static QString collapseRepeatedSentences(const QString &text);
    static QString removeDisfluencies(const QString &text, TranscriptCleanupLevel level, SpeechLanguage language);
    // [BLANK_AUDIO], [music], (inaudible) and the like, removed.
    static QString removeNonSpeechTags(const QString &text);
    static QString stripAssistantDirectives(const QString &text, SpeechLanguage language);

    // Dictated addresses, times, punctuation words and numbers.
    static QString formatExplicitSpokenEmail(const QString &text, SpeechLanguage language);
    static QString formatExplicitSpokenTimes(const QString &text, SpeechLanguage language);
    static QString applySpokenPunctuation(const QString &text, SpeechLanguage language);
    static QString formatSpokenCardinalNumbers(const QString &text, SpeechLanguage language);

    // Dictated structure.
    static QString formatExplicitGeneratedNumericList(const QString &text, SpeechLanguage language);
    static QString formatSpokenItemList(const QString &text, SpeechLanguage language);
    static QString applySpokenLineBreaks(const QString &text, SpeechLanguage language);
    static QString formatExplicitStructure(const QString &text, SpeechLanguage language);
    static QString formatExplicitBulletList(const QString &text, SpeechLanguage language);
    static QString formatNumberedEnumeration(const QString &text);
    // A heading line ("<prefix>:", left out when empty) and one line per item:
    // marker, space, the item with its first letter upper-cased.
    static QString composeList(const QString &prefix, const QStringList &items, const MarkerText &marker);
    // The items of a spoken run ("milk, eggs and bread"); none when an item
    // has more than six words (dropping it would lose dictated words).
    static std::optional<QStringList> splitSpokenItems(const QString &text);
    static bool looksLikeSpokenItemRun(const QString &text);

    // Spacing, grammar and casing.
    static QString normalizeSpacingAroundPunctuation(const QString &text, SpeechLanguage language);
    // Autocorrection writes the given English spelling; it never changes a
    // word of the personal dictionary.
    QString refineGrammarAndAutocorrect(const QString &text, SpeechLanguage language,
                                        EnglishSpellingVariant spelling = EnglishSpellingVariant::system) const;
    // The first letter of the text and the first letter after each ".", "!",
    // "?", "।" or line break made upper case, whatever stands between.
    static QString sentenceCased(const QString &text);
    // Trimmed, then leading ",", ".", ";", ":" and "…" removed.
    static QString stripLeadingSpuriousPunctuation(const QString &text);
    // The first letter made upper case (it may grow: "ß" gives "SS").
    static QString uppercaseFirstLetter(const QString &text);

private:
    TranscriptFormatter() = default; // no dictionary: only for warming up

    QString autocorrect(const QString &text, EnglishSpellingVariant spelling) const;
    QString cleanSteps(const QString &text, bool capitalizeSentences, TranscriptCleanupLevel cleanupLevel,
                       bool smartFormatting, SpeechLanguage language, EnglishSpellingVariant englishSpelling) const;

    PersonalDictionaryStore *m_dictionaryStore = nullptr;
    // The checker for the locale's spelling; with the desktop's checkers,
    // autocorrection takes the one of each take's spelling instead.
    std::shared_ptr<SpellChecker> m_spellChecker;
    bool m_desktopSpellChecker = false;
};
