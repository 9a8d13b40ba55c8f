/*
 * Maps the recogniser's language codes to the table's languages and builds the prompt of terms
 * handed to recognition. A detected code passes through baseCode() and fromBaseCode(), and
 * formattingLanguage() falls back to English when they find nothing. The prompt joins the built-in
 * terms and the user's vocabulary after cleaning each term.
 */
#include "SpeechLanguage.h"

#include <QSet>

std::optional<QString> SpeechLanguage::englishName() const
{
    // Without this check a null name would come back as an empty string instead of no value.
    if (!entry().englishName)
        return std::nullopt;
    return QString(QLatin1String(entry().englishName));
}

QString SpeechLanguage::baseCode(const QString &code)
{
    const QString lower = code.toLower();
    // "zh-Hans" gives "zh" and "-en" gives "en", while "-" has no pieces and is returned as it is.
    // Only "-" splits: "pt_BR" becomes "pt_br", which matches no language.
    const QStringList pieces = lower.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return pieces.isEmpty() ? lower : pieces.first();
}

std::optional<SpeechLanguage> SpeechLanguage::fromBaseCode(const QString &base)
{
    if (base == QLatin1String("cmn") || base == QLatin1String("yue"))
        return SpeechLanguage(chinese);
    const std::optional<SpeechLanguage> language = fromRawValue(QStringView(base));
    // "auto" and "hinglish" are raw values in the table, so the lookup finds them and they must be
    // refused here.
    if (!language || *language == automatic || *language == hinglish)
        return std::nullopt;
    return language;
}

SpeechLanguage SpeechLanguage::formattingLanguage(const std::optional<QString> &detectedCode, SpeechLanguage selected)
{
    // An explicit choice wins over whatever was detected.
    if (selected != automatic)
        return selected;
    if (!detectedCode)
        return english;
    // "de-AT" becomes "de" and gives German; an unknown "xx" gives English.
    return fromBaseCode(baseCode(*detectedCode)).value_or(SpeechLanguage(english));
}

const QStringList &SpeechLanguage::builtInRecognitionTerms()
{
    static const QStringList terms{
        QStringLiteral("Quilvo"), QStringLiteral("ChatGPT"), QStringLiteral("OpenAI"), QStringLiteral("Apple"),
        QStringLiteral("macOS"), QStringLiteral("iPhone"), QStringLiteral("iPad"), QStringLiteral("Google"),
        QStringLiteral("Chrome"), QStringLiteral("Safari"), QStringLiteral("Microsoft"), QStringLiteral("Windows"),
        QStringLiteral("WhatsApp"), QStringLiteral("Slack"), QStringLiteral("Notion"), QStringLiteral("Stripe"),
        QStringLiteral("Supabase"), QStringLiteral("Vercel"), QStringLiteral("GitHub"), QStringLiteral("YouTube"),
        QStringLiteral("LinkedIn"), QStringLiteral("Instagram"), QStringLiteral("Facebook"), QStringLiteral("Amazon"),
        QStringLiteral("Shopify"), QStringLiteral("Tesla"), QStringLiteral("Cursor"), QStringLiteral("VS Code"),
    };
    return terms;
}

namespace {

bool usableTerm(const QString &term)
{
    if (term.isEmpty())
        return false;
    // Counted in code points, so an emoji that takes two QChars counts once; 80 pass, 81 do not.
    const QList<uint> scalars = term.toUcs4();
    if (scalars.size() > 80)
        return false;
    for (const uint c : scalars) {
        // One such character rejects the whole term, even an invisible zero-width joiner, which is
        // a format character.
        const QChar::Category category = QChar::category(char32_t(c));
        if (c == '\n' || c == '\r' || category == QChar::Other_Control || category == QChar::Other_Format)
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> SpeechLanguage::recognitionPrompt(const QStringList &vocabulary)
{
    QStringList kept;
    QSet<QString> seen;
    // Built-in terms go first, so their spelling wins: "github" in the vocabulary is dropped as a
    // repeat of "GitHub".
    for (const QStringList *list : {&builtInRecognitionTerms(), &vocabulary}) {
        for (const QString &raw : *list) {
            const QString term = raw.trimmed();
            if (!usableTerm(term))
                continue;
            const QString folded = term.toCaseFolded();
            if (seen.contains(folded))
                continue;
            seen.insert(folded);
            kept.append(term);
        }
    }
    if (kept.isEmpty())
        return std::nullopt;
    return kept.join(QStringLiteral(", "));
}
