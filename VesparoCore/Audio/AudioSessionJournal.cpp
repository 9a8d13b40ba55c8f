#include "Audio/AudioSessionJournal.h"

#include "Audio/AudioFileError.h"
#include "Audio/PrivateFileSystem.h"
#include "Audio/RecordingNames.h"
#include "Audio/WAVAudioChunker.h"
#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

const char *const AudioSessionJournal::journalFileName = "journal.json";

namespace {

double secondsOfAudio(const QString &wavFile)
{
    QByteArray bytes;
    if (PrivateFiles::readAll(wavFile, bytes, WAVAudioChunker::maximumFileBytes, PrivateFiles::Links::refuse) != 0)
        return 0;
    try {
        const auto payload = WAVAudioChunker::pcmPayloadBounds(bytes);
        return double(payload.byteCount) / WAVAudioChunker::bytesPerSecond;
    } catch (const AudioFileError &) {
        return 0;
    }
}

// The names of the folder's entries; throws when the folder cannot be read,
// so a failed listing never passes for a folder without segments.
QStringList entryNames(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        throw AudioFileError::fromErrno(QStringLiteral("Could not read"), folder, errno);
    QStringList names;
    while (true) {
        errno = 0;
        const dirent *entry = ::readdir(dir);
        if (!entry)
            break;
        names.append(QFile::decodeName(entry->d_name));
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0)
        throw AudioFileError::fromErrno(QStringLiteral("Could not read"), folder, error);
    return names;
}

} // namespace

AudioSessionJournal::AudioSessionJournal(const QString &sessionDirectory, const QString &language,
                                         bool translateToEnglish, const QString &translatorTarget)
    : m_sessionDirectory(QDir::cleanPath(QDir(sessionDirectory).absolutePath()))
{
    PrivateFileSystem::makePrivateDirectory(m_sessionDirectory);

    QByteArray bytes;
    // A journal lists a few hundred segments at most.
    const int readError = PrivateFiles::readAll(journalPath(), bytes, 16LL * 1024 * 1024, PrivateFiles::Links::refuse);
    if (readError == 0) {
        if (const std::optional<SessionManifest> stored = SessionManifest::fromJSON(bytes)) {
            m_manifest = *stored;
            adoptUnlistedSegments();
            return;
        }
        setAside();
    } else if (readError != ENOENT) {
        // No file handles left, no permission, an I/O error: the journal may
        // be perfectly good, so nothing is set aside or rebuilt.
        throw AudioFileError::fromErrno(QStringLiteral("Could not read"), journalPath(), readError);
    }

    QString name = QFileInfo(m_sessionDirectory).fileName();
    name.remove(QStringLiteral("session-"));
    m_manifest.sessionId = RecordingNames::parseUUID(name).value_or(QUuid::createUuid());
    m_manifest.createdAt = QDateTime::currentDateTimeUtc();
    m_manifest.language = language;
    m_manifest.translateToEnglish = translateToEnglish;
    m_manifest.translatorTarget = translatorTarget;
    m_manifest.retranslatePending = false;
    // Segment files without a journal: one set aside just now, or one lost
    // to a crash between setting it aside and saving its replacement.
    m_manifest.segments = segmentsFromFiles();
    save();
}

QString AudioSessionJournal::journalPath() const
{
    return m_sessionDirectory + QLatin1Char('/') + QLatin1String(journalFileName);
}

void AudioSessionJournal::setAside()
{
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    const QString base = journalPath() + QStringLiteral(".corrupt-") + stamp;
    QString target = base;
    for (int n = 2; PrivateFiles::entryExists(target); ++n)
        target = base + QLatin1Char('-') + QString::number(n);
    if (::rename(QFile::encodeName(journalPath()).constData(), QFile::encodeName(target).constData()) != 0)
        throw AudioFileError::fromErrno(QStringLiteral("Could not set aside the unreadable journal"),
                                        journalPath(), errno);
    m_setAsideJournal = target;
}

QList<AudioSegmentRecord> AudioSessionJournal::segmentsFromFiles(const QList<AudioSegmentRecord> &listed) const
{
    QList<AudioSegmentRecord> segments;
    for (const QString &name : entryNames(m_sessionDirectory)) {
        const auto index = RecordingNames::segmentIndex(name);
        const auto isListed = [&](const AudioSegmentRecord &record) { return record.id == *index; };
        if (!index || std::any_of(listed.cbegin(), listed.cend(), isListed))
            continue;
        const QString path = m_sessionDirectory + QLatin1Char('/') + name;
        struct stat st {};
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        segments.append({*index, name, SegmentStatus::recorded, QString(), secondsOfAudio(path)});
    }
    std::stable_sort(segments.begin(), segments.end(),
                     [](const AudioSegmentRecord &a, const AudioSegmentRecord &b) { return a.id < b.id; });
    return segments;
}

void AudioSessionJournal::adoptUnlistedSegments()
{
    // A segment is journalled when it is closed, so a take killed mid-segment
    // leaves its open segment's file unlisted, and a crash during the first
    // one an empty list: without this its audio would pass for no speech.
    const QList<AudioSegmentRecord> unlisted = segmentsFromFiles(m_manifest.segments);
    if (unlisted.isEmpty())
        return;
    m_manifest.segments.append(unlisted);
    std::stable_sort(m_manifest.segments.begin(), m_manifest.segments.end(),
                     [](const AudioSegmentRecord &a, const AudioSegmentRecord &b) { return a.id < b.id; });
    save();
}

void AudioSessionJournal::save()
{
    // Saved up to 40 times in a four-minute take, on the main thread: the
    // write is checked here, the wait for the disk happens elsewhere. Until
    // then only a power cut can undo it, and a journal that cut leaves
    // unreadable is set aside and rebuilt from the segment files.
    PrivateFileSystem::writeAtomicallyFlushingLater(journalPath(), m_manifest.toJSON());
}

QString AudioSessionJournal::createSegmentURL(qint64 index) const
{
    return m_sessionDirectory + QLatin1Char('/') + RecordingNames::segmentFileName(index);
}

void AudioSessionJournal::addSegment(qint64 index, const QString &url, double duration)
{
    QString path = url;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QString name = QFileInfo(path).fileName();
    if (!PrivateFiles::isPlainFileName(name))
        throw AudioFileError(AudioFileError::Kind::invalidData,
                             QStringLiteral("Not a segment file name: %1").arg(url));
    auto &segments = m_manifest.segments;
    segments.removeIf([index](const AudioSegmentRecord &record) { return record.id == index; });
    segments.append({index, name, SegmentStatus::recorded, QString(), duration});
    std::stable_sort(segments.begin(), segments.end(),
                     [](const AudioSegmentRecord &a, const AudioSegmentRecord &b) { return a.id < b.id; });
    save();
}

void AudioSessionJournal::markTranslator(const QString &target)
{
    m_manifest.translatorTarget = target;
    m_manifest.translateToEnglish = target == QLatin1String("en");
    m_manifest.language = QStringLiteral("auto");
    m_manifest.retranslatePending = true;
    save();
}

void AudioSessionJournal::prepareRetranslation()
{
    if (!m_manifest.retranslatePending)
        return;
    for (AudioSegmentRecord &segment : m_manifest.segments) {
        segment.status = SegmentStatus::recorded;
        segment.text.clear();
    }
    m_manifest.retranslatePending = false;
    save();
}

void AudioSessionJournal::updateSegmentStatus(qint64 index, SegmentStatus status,
                                              const std::optional<QString> &text)
{
    for (AudioSegmentRecord &segment : m_manifest.segments) {
        if (segment.id != index)
            continue;
        segment.status = status;
        if (text)
            segment.text = *text;
        save();
        return;
    }
}

QString AudioSessionJournal::assembledTranscript() const
{
    QList<AudioSegmentRecord> ordered = m_manifest.segments;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AudioSegmentRecord &a, const AudioSegmentRecord &b) { return a.id < b.id; });
    QStringList texts;
    for (const AudioSegmentRecord &segment : ordered) {
        if (segment.status == SegmentStatus::transcribed && !segment.text.isEmpty())
            texts.append(segment.text);
    }
    return texts.join(QLatin1Char(' '));
}

bool AudioSessionJournal::hasPendingWork() const
{
    return std::any_of(m_manifest.segments.cbegin(), m_manifest.segments.cend(),
                       [](const AudioSegmentRecord &s) { return s.status != SegmentStatus::transcribed; });
}

QStringList AudioSessionJournal::recordedAudioURLs() const
{
    QStringList urls;
    for (const AudioSegmentRecord &segment : m_manifest.segments)
        urls.append(m_sessionDirectory + QLatin1Char('/') + segment.filename);
    return urls;
}

QStringList AudioSessionJournal::pendingSegments() const
{
    QStringList urls;
    for (const AudioSegmentRecord &segment : m_manifest.segments) {
        const QString path = m_sessionDirectory + QLatin1Char('/') + segment.filename;
        if (segment.status != SegmentStatus::transcribed && QFileInfo::exists(path))
            urls.append(path);
    }
    return urls;
}

void AudioSessionJournal::discard()
{
    PrivateFileSystem::removeWithoutFollowingLinks(m_sessionDirectory);
}
