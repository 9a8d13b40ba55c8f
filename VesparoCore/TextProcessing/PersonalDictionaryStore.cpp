/*
 * Keeps the user's dictionary as an in-memory list backed by a database collection, and applies it
 * to text. Changes go to the database first and reach the list only when that succeeded; then
 * entriesChanged discards the cached matcher, which the next replacement call rebuilds. If the
 * database could not be opened at the start, upserts and removals first try to load the list
 * again. CSV import parses records and feeds them through the ordinary upsert. Lookups read the
 * list, while export reads the database itself.
 */
#include "PersonalDictionaryStore.h"

#include "Persistence/PrivateFile.h"
#include "TextPattern.h"
#include "TextScan.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <algorithm>

namespace {

const QString kDictionaryCollection = QString::fromLatin1(PersonalDictionaryStore::collectionName);

// Entries are stored with the creation time of 0001-01-01 (the distant past).
QDateTime distantPast()
{
    return QDateTime::fromMSecsSinceEpoch(-62135769600000LL, Qt::UTC);
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x000A: case 0x000B: case 0x000C: case 0x000D: case 0x0085: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

// The flag outlives parsing because fieldValue trims only fields that were not quoted.
struct CsvField {
    QString text;
    bool quoted = false;
};

// The records of comma-separated text (RFC 4180): fields end at a comma and
// records at a line break, except inside double quotes, where a doubled
// quote stands for one quote. Spaces before an opening quote are ignored;
// a quote that never closes runs to the end of the text.
QList<QList<CsvField>> csvRecords(const QString &text)
{
    QList<QList<CsvField>> records;
    QList<CsvField> record;
    CsvField field;
    bool fieldStarted = false;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto endField = [&] {
        record.append(field);
        field = CsvField();
        fieldStarted = false;
    };
    while (i < n) {
        const QChar c = text.at(i);
        // A quote opens a quoted field only at the start of a field; later in the field it is
        // ordinary text, so ab"c keeps its quote.
        if (!fieldStarted) {
            // j looks ahead without moving i, so when no quote follows, the leading spaces are
            // still read as part of the field.
            qsizetype j = i;
            while (j < n && (text.at(j) == u' ' || text.at(j) == u'\t'))
                ++j;
            fieldStarted = true;
            if (j < n && text.at(j) == u'"') {
                field.quoted = true;
                // Inside quotes, commas and line breaks are plain text. For "a""b" the doubled
                // quote adds one quote and the next single one ends the loop, giving a"b.
                for (i = j + 1; i < n; ++i) {
                    if (text.at(i) != u'"') {
                        field.text.append(text.at(i));
                    } else if (i + 1 < n && text.at(i + 1) == u'"') {
                        field.text.append(u'"');
                        ++i;
                    } else {
                        break;
                    }
                }
                // Steps over the closing quote. When the quote never closed, i passes n and the
                // outer loop ends.
                ++i;
                continue;
            }
        }
        if (c == u',') {
            endField();
            ++i;
        } else if (isLineBreak(c)) {
            // A blank line becomes a record with one empty field, which the import skips for
            // having no second field.
            endField();
            records.append(record);
            record.clear();
            // CR LF is one break.
            i += c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n' ? 2 : 1;
        } else {
            // Text after a closing quote belongs to the field as written.
            field.text.append(c);
            ++i;
        }
    }
    // Stores a last record that has no line break after it. Text ending in "a," still gets its
    // empty second field, because the record already holds "a"; text ending in a line break adds
    // nothing.
    if (fieldStarted || !record.isEmpty()) {
        endField();
        records.append(record);
    }
    return records;
}

// A field as stored: quoted text exactly, other text trimmed.
QString fieldValue(const CsvField &field)
{
    return field.quoted ? field.text : field.text.trimmed();
}

} // namespace

PersonalDictionaryStore::PersonalDictionaryStore(const QString &fileURL, QObject *parent)
    : QObject(parent)
    , m_persistence(kDictionaryCollection, QString::fromLatin1(legacyFileName), fileURL)
    , m_unreadable(QStringLiteral("dictionary entry"),
                   QStringLiteral("One saved dictionary word cannot be read and is not shown."),
                   QStringLiteral("%1 saved dictionary words cannot be read and are not shown."))
    , m_clock([] { return QDateTime::currentDateTimeUtc(); })
{
    try {
        // The import has to come before the load, so that the entries it stores are in the list
        // read just below.
        m_persistence.migrateLegacy<DictionaryEntry>([](LocalDatabase &database, const DictionaryEntry &entry) {
            // Imported as read: neither trimmed nor otherwise changed.
            database.put(entry, kDictionaryCollection, entry.id, distantPast(), distantPast(), entry.spoken);
        });
        m_entries = m_unreadable.load<DictionaryEntry>(m_persistence.usableDatabase(), kDictionaryCollection);
        m_loaded = true;
        m_lastError = m_unreadable.notice();
    } catch (const RetryableOpenFailure &failure) {
        // Opened, imported and read at the next use.
        m_lastError = failure.message();
    } catch (const PersistenceFailure &failure) {
        m_persistence.recordFailure(failure.message());
        m_lastError = failure.message();
    }
    // Any code that changes m_entries must emit entriesChanged, or replacements go on using the
    // old entries. Connected here, ahead of outside listeners, so a directly connected listener
    // that asks for replacements already gets a fresh index.
    connect(this, &PersonalDictionaryStore::entriesChanged, this, [this] { m_replacementIndex.reset(); });
}

void PersonalDictionaryStore::setLastError(const QString &message)
{
    // A null and an empty QString compare equal, so the null state is compared separately to
    // notice a change between "no message" and an empty one.
    if (m_lastError.isNull() == message.isNull() && m_lastError == message)
        return;
    m_lastError = message;
    emit lastErrorChanged();
}

// Updating an entry writes the same fixed creation time as adding it; only the update time tells
// writes apart.
void PersonalDictionaryStore::write(LocalDatabase &db, const DictionaryEntry &entry, const QDateTime &updated)
{
    db.put(entry, kDictionaryCollection, entry.id, distantPast(), updated, entry.spoken);
}

void PersonalDictionaryStore::loadIfNotYet()
{
    if (m_loaded)
        return;
    try {
        m_entries = m_unreadable.load<DictionaryEntry>(m_persistence.usableDatabase(), kDictionaryCollection);
    } catch (const PersistenceFailure &) {
        // m_loaded stays false, so the next change tries the load again.
        return;
    }
    m_loaded = true;
    emit entriesChanged();
    setLastError(m_unreadable.notice());
}

bool PersonalDictionaryStore::upsert(const QString &spoken, const QString &replacement, DictionaryOrigin origin,
                                     std::optional<bool> isSnippet)
{
    const QString trimmed = spoken.trimmed();
    if (trimmed.isEmpty())
        return false;
    // Must come before the search: with an unloaded list, a stored entry would seem new and be
    // written a second time under another id.
    loadIfNotYet();

    // Points into m_entries, so the list must not change until the last use of it below, where the
    // snippet flag is chosen.
    const DictionaryEntry *existing = nullptr;
    for (const DictionaryEntry &entry : std::as_const(m_entries)) {
        if (entry.spoken.compare(trimmed, Qt::CaseInsensitive) == 0) {
            existing = &entry;
            break;
        }
    }
    const bool existingIsManual = existing && existing->origin == DictionaryOrigin::manual;
    // Leaving the manual entry alone counts as success, so the caller sees true although nothing
    // was written.
    if (origin == DictionaryOrigin::automatic && existingIsManual)
        return true;

    DictionaryEntry entry;
    // Keeping the id makes the write an update of the stored entry and lets the loop below find it
    // in the list.
    entry.id = existing ? existing->id : QUuid::createUuid();
    entry.spoken = trimmed;
    entry.replacement = replacement;
    // A manual write turns a learned entry into a manual one; the opposite case has already
    // returned.
    entry.origin = existingIsManual ? DictionaryOrigin::manual : origin;
    if (origin == DictionaryOrigin::automatic)
        entry.isSnippet = false;
    else
        entry.isSnippet = isSnippet.value_or(existing ? existing->isSnippet : false);

    // The database comes first: when the write fails, the list still shows what is stored.
    try {
        write(m_persistence.usableDatabase(), entry, m_clock());
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return false;
    }

    // An updated entry keeps its place and a new one goes to the end. The order counts, since
    // vocabulary hints and replacements of equal length follow it.
    bool replaced = false;
    for (DictionaryEntry &current : m_entries) {
        if (current.id == entry.id) {
            current = entry;
            replaced = true;
            break;
        }
    }
    if (!replaced)
        m_entries.append(entry);
    emit entriesChanged();
    setLastError(m_unreadable.notice());
    return true;
}

bool PersonalDictionaryStore::remove(const QUuid &id)
{
    return remove(QSet<QUuid>{id}) == 1;
}

int PersonalDictionaryStore::remove(const QSet<QUuid> &ids)
{
    if (ids.isEmpty())
        return 0;
    loadIfNotYet();
    int removed = 0;
    try {
        LocalDatabase &db = m_persistence.usableDatabase();
        // Runs before any row is deleted, so a PersistenceFailure thrown here leaves the entries
        // in place and the result is 0.
        m_persistence.removeLegacyCopies();
        QList<QUuid> known;
        for (const DictionaryEntry &entry : std::as_const(m_entries)) {
            if (ids.contains(entry.id))
                known.append(entry.id);
        }
        // Unknown ids never reach the database, not even as an empty
        // transaction that would wait for another writer's lock.
        if (!known.isEmpty()) {
            // All rows or none, so the list and the database never disagree.
            db.transaction([&] {
                for (const QUuid &id : std::as_const(known))
                    db.remove(kDictionaryCollection, id);
            });
            // Reached only when the transaction did not throw. Counts the ids found in the list,
            // so three ids with one unknown give 2.
            removed = static_cast<int>(known.size());
        }
    } catch (const PersistenceFailure &failure) {
        setLastError(failure.message());
        return 0;
    }
    if (removed > 0) {
        m_entries.removeIf([&ids](const DictionaryEntry &entry) { return ids.contains(entry.id); });
        emit entriesChanged();
    }
    setLastError(m_unreadable.notice());
    return removed;
}

// Each record is written on its own: one that fails or has a blank spoken form is not counted, and
// the following ones are still tried. Two records with the same spoken form both count, the later
// one updating the earlier.
int PersonalDictionaryStore::importCSV(const QString &text)
{
    int stored = 0;
    for (const QList<CsvField> &record : csvRecords(text)) {
        // A record without a comma is no pair.
        if (record.size() < 2)
            continue;
        const QString spoken = fieldValue(record.first());
        // Commas that were not quoted stay in the replacement («a, b, c»).
        QString replacement;
        if (record.size() == 2) {
            replacement = fieldValue(record.at(1));
        } else {
            // The raw field texts are joined so that inner spaces survive: "list, a, b, c" has the
            // fields " a", " b" and " c", which join to " a, b, c" and are trimmed to "a, b, c".
            QStringList rest;
            for (qsizetype k = 1; k < record.size(); ++k)
                rest.append(record.at(k).text);
            replacement = rest.join(u',').trimmed();
        }
        // Checked on every record, not just the first.
        if (spoken.compare(QLatin1String("spoken"), Qt::CaseInsensitive) == 0)
            continue;
        if (upsert(spoken, replacement, DictionaryOrigin::manual))
            ++stored;
    }
    return stored;
}

qsizetype PersonalDictionaryStore::exportTo(const QString &path) const
{
    // A failure to open is thrown to the caller and does not touch lastError, unlike in the
    // changing methods.
    LocalDatabase &db = m_persistence.usableDatabase();
    QStringList unreadable;
    QJsonArray array;
    // Read from the database, not from m_entries, so the export is complete even when the list has
    // not been loaded.
    for (const DictionaryEntry &entry :
         db.loadReadable<DictionaryEntry>(kDictionaryCollection, {}, std::numeric_limits<std::int64_t>::max(), 0,
                                          unreadable))
        array.append(entry.toJson());
    PrivateFile::writeAtomically(path, QJsonDocument(array).toJson(QJsonDocument::Compact));
    PrivateFile::restrict(path);
    return unreadable.size();
}

QStringList PersonalDictionaryStore::recognitionVocabulary() const
{
    QStringList vocabulary;
    for (const DictionaryEntry &entry : m_entries) {
        // Counts accepted hints, so skipped entries do not use up the limit.
        if (vocabulary.size() == 40)
            break;
        if (entry.isSnippet && TextScan::graphemeCount(entry.replacement) > 48)
            continue;
        if (!entry.replacement.isEmpty())
            vocabulary.append(entry.replacement);
    }
    return vocabulary;
}

std::optional<QString> PersonalDictionaryStore::wholeUtteranceExpansion(const QString &text) const
{
    static const TextPattern trailingMarks("[.!?]+$");
    static const TextPattern commandPhrase(
        "^(?:(?:hey\\s+)?quilvo[,.]?\\s+)?(?:please\\s+)?(?:insert|paste|use|say)\\s+", TextPattern::CaseInsensitive);

    QString name = TextScan::trimmed(text);
    if (name.isEmpty())
        return std::nullopt;
    // The marks go first, then the command words: "Please insert my address." becomes "Please
    // insert my address" and then "my address". The command pattern needs a space after the verb,
    // so a bare "insert" remains as a name.
    name = trailingMarks.replaceAllLiteral(name, u"");
    name = TextScan::trimmed(commandPhrase.replaceAllLiteral(name, u""));
    // An utterance made only of marks, such as "...", ends up empty here.
    if (name.isEmpty())
        return std::nullopt;
    // The whole remaining name must match, so a snippet's name inside a longer sentence expands
    // nothing. The first match in list order wins.
    for (const DictionaryEntry &entry : m_entries) {
        if (entry.isSnippet && entry.spoken.compare(name, Qt::CaseInsensitive) == 0)
            return entry.replacement;
    }
    return std::nullopt;
}

const PersonalDictionaryStore::ReplacementIndex &PersonalDictionaryStore::replacementIndex() const
{
    if (m_replacementIndex)
        return *m_replacementIndex;

    // Longest spoken form first, by user-perceived characters; equal lengths
    // keep the list order. A blank spoken form (possible in an older file)
    // would match the empty text at every word edge.
    struct Candidate {
        const DictionaryEntry *entry;
        qsizetype length;
    };
    std::vector<Candidate> candidates;
    for (const DictionaryEntry &entry : m_entries) {
        if (!entry.isSnippet && !TextScan::trimmed(entry.spoken).isEmpty())
            candidates.push_back({&entry, TextScan::graphemeCount(entry.spoken)});
    }
    // The matcher takes the first form that fits at a position, so "New York City" has to be tried
    // before "New York" or it would never be found.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate &a, const Candidate &b) { return a.length > b.length; });

    // Both lists are filled in step, because a match reports its form's index and that index picks
    // the replacement.
    QStringList forms;
    QStringList replacements;
    for (const Candidate &candidate : candidates) {
        forms.append(candidate.entry->spoken);
        replacements.append(candidate.entry->replacement);
    }
    m_replacementIndex.reset(new ReplacementIndex{replacements, DictionaryMatcher(forms)});
    return *m_replacementIndex;
}

ProtectedText PersonalDictionaryStore::protectReplacements(const QString &text) const
{
    const ReplacementIndex &index = replacementIndex();
    QList<ProtectedText::Span> spans;
    // Offsets are UTF-16 units, the same units QString indexes by, and the spans arrive in text
    // order without overlap.
    for (const DictionaryMatcher::Match &match : index.matcher.findAll(text))
        spans.append({match.offset, match.length, index.replacements.at(match.form)});
    if (spans.isEmpty())
        return ProtectedText{text, {}};
    return ProtectedText::replacing(text, spans);
}
