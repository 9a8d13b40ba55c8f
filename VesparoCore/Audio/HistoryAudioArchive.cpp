#include "Audio/HistoryAudioArchive.h"

#include "Audio/AudioFileError.h"
#include "Audio/PrivateFileSystem.h"
#include "Audio/RecordingNames.h"
#include "Platform/AppPaths.h"
#include "Platform/PrivateFiles.h"
#include "Platform/UuidText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace {

bool isWAV(const QString &name)
{
    return QFileInfo(name).suffix().toLower() == QLatin1String("wav");
}

QStringList contentsOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Unsorted);
}

void removeQuietly(const QString &path)
{
    try {
        PrivateFileSystem::removeWithoutFollowingLinks(path);
    } catch (const AudioFileError &) {
    }
}

// Segment files by their index, so a take plays in recording order even past
// "segment-9999.wav"; other names after them, by name.
bool recordingOrder(const QString &a, const QString &b)
{
    constexpr qint64 unnumbered = std::numeric_limits<qint64>::max();
    const qint64 ia = RecordingNames::segmentIndex(a).value_or(unnumbered);
    const qint64 ib = RecordingNames::segmentIndex(b).value_or(unnumbered);
    return ia != ib ? ia < ib : a < b;
}

} // namespace

HistoryAudioArchive::HistoryAudioArchive(const QString &directory)
    : m_directory(directory.isEmpty() ? AppPaths::historyAudioDirectory() : directory)
{
}

HistoryAudioArchive &HistoryAudioArchive::shared()
{
    static HistoryAudioArchive archive;
    return archive;
}

QString HistoryAudioArchive::entryFolder(const QUuid &id) const
{
    return m_directory + QLatin1Char('/') + uuidText(id);
}

bool HistoryAudioArchive::hasAudio(const QUuid &id) const
{
    return !audioURLs(id).isEmpty();
}

QStringList HistoryAudioArchive::audioURLs(const QUuid &id) const
{
    const QString folder = entryFolder(id);
    if (!PrivateFiles::entryExists(folder))
        return {};
    QStringList names;
    for (const QString &name : contentsOf(folder)) {
        if (isWAV(name))
            names.append(name);
    }
    std::stable_sort(names.begin(), names.end());
    QStringList urls;
    for (const QString &name : names)
        urls.append(folder + QLatin1Char('/') + name);
    return urls;
}

bool HistoryAudioArchive::preserveSession(const QString &sessionFolder, const QUuid &id) const
{
    QStringList names;
    for (const QString &name : contentsOf(sessionFolder)) {
        if (isWAV(name))
            names.append(name);
    }
    if (names.isEmpty())
        return false;
    std::stable_sort(names.begin(), names.end(), recordingOrder);
    QStringList files;
    for (const QString &name : names)
        files.append(QDir(sessionFolder).filePath(name));
    return preserve(files, id);
}

bool HistoryAudioArchive::preserveFile(const QString &file, const QUuid &id) const
{
    if (!isWAV(file) || !QFileInfo::exists(file))
        return false;
    return preserve({file}, id);
}

bool HistoryAudioArchive::preserve(const QStringList &files, const QUuid &id) const
{
    const Hold hold(*m_lock);
    try {
        PrivateFileSystem::makePrivateDirectory(m_directory);
        const QString folder = entryFolder(id);
        if (PrivateFiles::entryExists(folder))
            PrivateFileSystem::removeWithoutFollowingLinks(folder);
        PrivateFileSystem::makePrivateDirectory(folder);
        for (qsizetype i = 0; i < files.size(); ++i) {
            const QString name = files.size() == 1 ? QStringLiteral("take.wav") : RecordingNames::segmentFileName(i);
            const QString copy = folder + QLatin1Char('/') + name;
            PrivateFileSystem::copyPrivately(files[i], copy);
        }
        return true;
    } catch (const AudioFileError &error) {
        qWarning("Quilvo: History audio preserve failed: %s", qUtf8Printable(error.message()));
        return false;
    }
}

// Under the lock: a prune deleting a folder inside the one being removed
// would make that removal fail halfway.
void HistoryAudioArchive::remove(const QUuid &id) const
{
    const Hold hold(*m_lock);
    removeQuietly(entryFolder(id));
}

void HistoryAudioArchive::removeAll() const
{
    const Hold hold(*m_lock);
    removeQuietly(m_directory);
}

void HistoryAudioArchive::prune(const QSet<QUuid> &keeping, const std::function<bool(const QUuid &)> &stillUnused) const
{
    if (!PrivateFiles::entryExists(m_directory))
        return;
    for (const QString &name : contentsOf(m_directory)) {
        const auto id = RecordingNames::parseUUID(name);
        if (!id || keeping.contains(*id))
            continue;
        while (m_lock->waiting.load() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::lock_guard lock(m_lock->mutex);
        if (!stillUnused || stillUnused(*id))
            removeQuietly(m_directory + QLatin1Char('/') + name);
    }
}

HistoryAudioArchive::Hold::Hold(Lock &lock) : m_lock(lock)
{
    ++m_lock.waiting;
    m_lock.mutex.lock();
    --m_lock.waiting;
}

HistoryAudioArchive::Hold::~Hold()
{
    m_lock.mutex.unlock();
}
