// Runs one piece of the product in a fresh process, for what a test cannot do
// to itself: lower a resource limit, give up a privilege, die by a signal or
// be killed mid-write. A fresh program, not a fork of the test: a forked copy
// of a process with threads can wait for good on a lock that one of them held.
//
//   quilvo-test-child <step> [arguments...]
//
// Steps (paths are absolute; the XDG folders come from the environment):
//   temporary <folder> <bytes>        creates a private temporary there, writes
//                                     the bytes and exits, as a writer that dies
//                                     before its rename
//   private-files-unreadable <root>   reads <root>/locked (mode 0000),
//                                     <root>/closed/inner (folder mode 0000) and
//                                     <root>/missing without the privileges that
//                                     let root read anything, then <root>/missing
//                                     and <root>/locked without file handles
//   preferences-unreadable handles|access
//                                     opens the preferences file without file
//                                     handles, or without the privileges, and
//                                     changes a setting that must not reach it
//   journal-unreadable <session> handles|access
//                                     opens the session's journal the same ways;
//                                     the open must fail
//   journal-no-file-size <session>    opens the session's journal with a file
//                                     size limit of 0 (the first byte written
//                                     kills the process with SIGXFSZ)
//   journal-writer <session> <n>      journals n transcribed segments, prints
//                                     "ready" and rewrites the journal until it
//                                     is killed
//   import-unreadable <legacy file> <database>
//                                     imports a store's legacy file without the
//                                     privileges; the import must report it
//                                     unreadable
//   read-refused <path>               reads the file whole and copies it; the
//                                     read must be refused as not a regular
//                                     file, the copy refused too (a
//                                     test runs this with a time limit: a
//                                     reader that waits or reads without end is
//                                     killed)
//   database-unreadable <database>    opens the database without the privileges;
//                                     it must fail as one that can be tried
//                                     again, naming the system's reason
//   history-disk-full <folder>        in a mount namespace of its own, fills a
//                                     small tmpfs at <folder>, makes a history
//                                     store there, then frees the space: the
//                                     store must save once there is room
//                                     (77: no mount could be made)
//   database-without-inodes <folder>  in a mount namespace of its own, puts a
//                                     damaged database (with its companions) on a
//                                     tmpfs at <folder> with every inode taken:
//                                     the open fails as one that can pass and
//                                     leaves the damaged file where it was,
//                                     also with one inode free (enough for the
//                                     file, not its journal); with room again
//                                     it is set aside, the set-aside listener
//                                     told once, and a new database made
//                                     (77: no mount could be made)
//   frozen-sound-server <pid>         records from the default input and plays a
//                                     cue, stops the sound server <pid> with
//                                     SIGSTOP and does what the end of a take
//                                     does on the main thread (stop cue,
//                                     microphone stop), then closes both; the
//                                     main thread must go on answering, a cue
//                                     thread left held on the server is
//                                     reported as such (the server gets
//                                     SIGCONT before the exit)
//   sound-server-stopped-at-start <pid>
//                                     stops the sound server <pid> before this
//                                     program first asks it anything: the
//                                     microphone checks of the main thread
//                                     answer within their bounds, a take's
//                                     access request fails saying the server
//                                     does not answer; after SIGCONT the input
//                                     is announced and found
//   history-playback-frozen-server <pid>
//                                     stops the sound server <pid> with
//                                     SIGSTOP and plays a history take (also
//                                     past the check that the server answers,
//                                     so that Qt waits for the stream), stops
//                                     one, closes the shared objects as
//                                     quitting does: the main thread must go
//                                     on answering and each playback end
//                                     within its bound. After SIGCONT the
//                                     held threads end and a take plays to
//                                     its end
//   microphone-server-gone <pid> <fifo>
//                                     takes with the app's recorder while the
//                                     sound server <pid> is stopped (also past
//                                     the check that it answers, so that Qt
//                                     waits for the stream, and quitting in
//                                     the middle of such a start): each start
//                                     ends within its bound saying the server
//                                     does not answer, the main thread goes on
//                                     answering. After SIGCONT a take records;
//                                     SIGKILL ends it with what it recorded.
//                                     The test starts the server again without
//                                     a microphone, seconds later: a take says
//                                     there is none;
//                                     with a pipe source loaded again (its
//                                     FIFO beside <fifo>), a take records
//                                     (until Qt has connected again, a take
//                                     says the server does not answer)
//   microphone-default-changes        with a second input made the server's
//                                     default, records from it (not from the
//                                     first one listed); a change of another
//                                     input leaves the capture alone, a new
//                                     default interrupts it as a device change
//                                     and the capture started again records
//                                     from the new default
//   microphone-stop-during-check <shim folder> <fifo>
//                                     with the pactl of the shim in the folder
//                                     (see PactlShim), a take whose server
//                                     changes its default output, so that the
//                                     capture asks the server, which the shim
//                                     holds;
//                                     a tone fed through the FIFO meanwhile,
//                                     then a stop: the stop comes back at
//                                     once, leaves no pactl and the take
//                                     holds every sample from the tone on
//   microphone-stop-as-server-answers <fifo>
//                                     a take whose server changes its default
//                                     output; where the server has answered
//                                     the capture's question, the capture
//                                     thread stops (a test hook) while a tone
//                                     is fed, then a stop: the take holds
//                                     every sample from the tone on
//   microphone-owner-ends-during-check <shim folder> quits|is-killed
//                                     the same held take; then the owner
//                                     drops the recorder and ends, or is
//                                     killed (the test looks for the shim's
//                                     runs left behind)
// Exit status: 0 when the step saw what it expects, else a small number that
// names the check that failed.
#include "Audio/AudioCuePlayer.h"
#include "Audio/AudioFileError.h"
#include "Audio/AudioSessionJournal.h"
#include "Audio/AudioSinkTakeQueue.h"
#include "Audio/HistoryTakePlayer.h"
#include "Audio/RetiredAudioOutputs.h"
#include "Audio/SoundEffectCueLibrary.h"
#include "Audio/RecordingNames.h"
#include "Audio/HistoryAudioArchive.h"
#include "Audio/MicrophoneRecorder.h"
#include "Persistence/LocalDatabase.h"
#include "Persistence/PersistenceFailure.h"
#include "Platform/JsonFilePreferencesStore.h"
#include "Platform/PactlAudioOutput.h"
#include "Platform/PrivateFiles.h"
#include "Stores/TranscriptHistoryStore.h"
#include "Platform/QtAudioInputSource.h"
#include "Platform/AudioDeviceList.h"
#include "Platform/SystemPermissionProbes.h"
#include "Coordinator/InputDeviceMicrophoneAccess.h"
#include "Common/DictationError.h"
#include "Common/SharedObjectScope.h"
#include "CaptureTestSupport.h"
#include "PactlShim.h"
#include "PipeSourceFeeder.h"
#include "ProcessTable.h"
#include "WAVTestFiles.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMediaDevices>
#include <QProcess>
#include <QTimer>
#include <QString>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// From now on no file can be opened (EMFILE), as when the process has used up
// its file handles. False when the limit could not be set.
rlim_t g_savedFileLimit = 0;

bool exhaustFileHandles()
{
    // Every descriptor below the lowest free one is in use: a limit there
    // makes the next open fail.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (lowestFree < 0)
        return false;
    ::close(lowestFree);
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    g_savedFileLimit = limit.rlim_cur;
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

bool allowOpeningFiles()
{
    rlimit limit {};
    if (g_savedFileLimit == 0 || ::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return false;
    limit.rlim_cur = g_savedFileLimit;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// Gives up the privileges that let root open any file whatever its mode, so
// a file of mode 0000 cannot be read, as for every other user. Does nothing
// for other users.
bool dropFileAccessOverride()
{
    if (::geteuid() != 0)
        return true;
    __user_cap_header_struct header {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] {};
    if (::syscall(SYS_capget, &header, data) != 0)
        return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) {
        data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        data[CAP_TO_INDEX(capability)].permitted &= ~CAP_TO_MASK(capability);
    }
    return ::syscall(SYS_capset, &header, data) == 0;
}

QString argument(char **argv, int index)
{
    return QString::fromLocal8Bit(argv[index]);
}

int temporary(const QString &folder, const QByteArray &bytes)
{
    int fd = -1;
    QString path;
    return PrivateFiles::createTemporary(folder, fd, path) == 0
            && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size()
        ? 0
        : 1;
}

int privateFilesUnreadable(const QString &root)
{
    if (!dropFileAccessOverride())
        return 10;
    QByteArray read;
    if (PrivateFiles::readAll(root + QStringLiteral("/locked"), read) != EACCES)
        return 1;
    if (PrivateFiles::entryStatus(root + QStringLiteral("/locked")) != 0)
        return 2;
    if (PrivateFiles::entryStatus(root + QStringLiteral("/closed/inner")) != EACCES)
        return 3;
    // Without a file handle a missing file is still told apart; one that is
    // there cannot be read.
    if (!exhaustFileHandles())
        return 11;
    if (PrivateFiles::readAll(root + QStringLiteral("/missing"), read) != ENOENT)
        return 4;
    return PrivateFiles::readAll(root + QStringLiteral("/locked"), read) == EMFILE ? 0 : 5;
}

int preferencesUnreadable(bool handlesExhausted)
{
    // The checked build's type check needs descriptors of its own the first
    // time it meets a type: meet the store and its warning while some are
    // left (a store of a folder fails to read it and writes nothing).
    { JsonFilePreferencesStore met(QStringLiteral("/")); }
    if (handlesExhausted ? !exhaustFileHandles() : !dropFileAccessOverride())
        return 10;
    JsonFilePreferencesStore store;
    if (handlesExhausted && !allowOpeningFiles())
        return 11;
    if (store.readFailure().isEmpty() || store.value(QStringLiteral("selectedLanguage")))
        return 1;
    // Changes work in memory but never reach the file.
    store.setString(QStringLiteral("selectedLanguage"), QStringLiteral("de"));
    store.flush();
    if (store.string(QStringLiteral("selectedLanguage")) != QStringLiteral("de") || store.lastWriteSucceeded())
        return 2;
    return 0;
}

int journalUnreadable(const QString &session, bool handlesExhausted)
{
    const QString journalFile = session + QStringLiteral("/journal.json");
    // The checked build's type check needs descriptors of its own the first
    // time it meets a type: throw and catch one while some are left.
    try {
        throw AudioFileError::fromErrno("Could not read", journalFile, EACCES);
    } catch (const AudioFileError &seen) {
        if (seen.kind() != AudioFileError::Kind::fileSystem || seen.message().isEmpty())
            return 11;
    }
    if (handlesExhausted ? !exhaustFileHandles() : !dropFileAccessOverride())
        return 10;
    try {
        AudioSessionJournal journal(session, QStringLiteral("en"), false, QString());
    } catch (const AudioFileError &error) {
        return error.kind() == AudioFileError::Kind::fileSystem
                && error.message().startsWith(QStringLiteral("Could not read ") + journalFile + QStringLiteral(": "))
            ? 0
            : 2;
    }
    return 1;
}

int journalNoFileSize(const QString &session)
{
    // Any byte written kills the process.
    const rlimit noCore{0, 0};
    rlimit noBytes{};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::getrlimit(RLIMIT_FSIZE, &noBytes) != 0)
        return 10;
    noBytes.rlim_cur = 0;
    if (::setrlimit(RLIMIT_FSIZE, &noBytes) != 0)
        return 10;
    AudioSessionJournal journal(session, QStringLiteral("en"), false, QString());
    return 1;
}

int journalWriter(const QString &session, int segments)
{
    try {
        AudioSessionJournal journal(session, QStringLiteral("en"), false, QString());
        for (int i = 0; i < segments; ++i) {
            const QString file = journal.createSegmentURL(i);
            QFile out(file);
            if (!out.open(QIODevice::WriteOnly) || out.write(WAVTestFiles::wav(WAVTestFiles::silence(1600))) < 0)
                return 2;
            out.close();
            journal.addSegment(i, file, 0.1);
            journal.updateSegmentStatus(i, SegmentStatus::transcribing);
            journal.updateSegmentStatus(i, SegmentStatus::transcribed, QStringLiteral("word%1").arg(i));
        }
        std::printf("ready\n");
        std::fflush(stdout);
        // Keep rewriting the journal until the kill lands.
        for (qint64 n = 0;; ++n) {
            journal.updateSegmentStatus(int(n % segments), SegmentStatus::transcribed,
                                        QStringLiteral("word%1").arg(n % segments));
        }
    } catch (...) {
        return 3;
    }
}

// The smallest record a store keeps.
struct Note {
    QUuid id;
    QString text;
    QDateTime when;

    QJsonObject toJson() const { return {{"id", id.toString(QUuid::WithoutBraces)}, {"text", text}}; }
    static Note fromJson(const QJsonValue &value)
    {
        return {QUuid::fromString(value[QLatin1String("id")].toString()), value[QLatin1String("text")].toString(),
                QDateTime::fromMSecsSinceEpoch(0, Qt::UTC)};
    }
};

int importUnreadable(const QString &legacyFile, const QString &database)
{
    if (!dropFileAccessOverride())
        return 10;
    try {
        LocalDatabase db(database);
        db.migrate<Note>(legacyFile, QStringLiteral("notes"), [&](const Note &record) {
            db.put(record, QStringLiteral("notes"), record.id, record.when, record.when, record.text);
        });
    } catch (const PersistenceFailure &failure) {
        return failure.message()
                == QStringLiteral("An existing data file is unreadable. It has been preserved; restore a backup "
                                  "before saving new items.")
            ? 0
            : 2;
    }
    return 1;
}

int readRefused(const QString &path)
{
    // A reader that does not stop ends here, before it fills the memory or
    // (copying) the disk.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(2));
        std::_Exit(3);
    }).detach();
    const rlimit noCore{0, 0};
    const rlimit fewBytes{1 << 20, 1 << 20};
    if (::setrlimit(RLIMIT_CORE, &noCore) != 0 || ::setrlimit(RLIMIT_FSIZE, &fewBytes) != 0)
        return 10;
    QByteArray bytes;
    if (PrivateFiles::readAll(path, bytes) != PrivateFiles::notRegularFile || !bytes.isEmpty())
        return 1;
    return PrivateFiles::copyPrivately(path, path + QStringLiteral(".copy")) != 0 ? 0 : 2;
}

int databaseUnreadable(const QString &database)
{
    if (!dropFileAccessOverride())
        return 10;
    try {
        LocalDatabase db(database);
    } catch (const RetryableOpenFailure &failure) {
        return failure.message().contains(QStringLiteral("could not be opened: Permission denied")) ? 0 : 2;
    } catch (const PersistenceFailure &) {
        return 3;
    }
    return 1;
}

int historyDiskFull(const QString &folder)
{
    // The mount is this process's alone and goes with it.
    const QByteArray target = QFile::encodeName(folder);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", target.constData(), "tmpfs", 0, "size=256k") != 0)
        return 77;
    const QString filler = folder + QStringLiteral("/filler");
    {
        QFile fill(filler);
        if (!fill.open(QIODevice::WriteOnly))
            return 11;
        const QByteArray block(4096, 'x');
        while (fill.write(block) == block.size() && fill.flush()) {
        }
    }
    TranscriptHistoryStore store(folder + QStringLiteral("/history.json"), std::nullopt,
                                 HistoryAudioArchive(folder + QStringLiteral("/audio")));
    if (!store.lastError().contains(QStringLiteral("disk is full")))
        return 1;
    const QUuid id = QUuid::createUuid();
    if (store.add(QStringLiteral("first try"), QDateTime::currentDateTimeUtc(), id))
        return 2;
    if (!QFile::remove(filler))
        return 12;
    if (!store.add(QStringLiteral("once there is room"), QDateTime::currentDateTimeUtc(), id) || !store.lastError().isNull()
        || store.entries().size() != 1 || store.entries().first().text != QStringLiteral("once there is room"))
        return 3;
    return 0;
}

int databaseWithoutInodes(const QString &folder)
{
    const QByteArray target = QFile::encodeName(folder);
    if (::unshare(CLONE_NEWNS) != 0 || ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", target.constData(), "tmpfs", 0, "size=4m,nr_inodes=64") != 0)
        return 77;
    const QString store = folder + QStringLiteral("/Vesparo");
    const QString database = store + QStringLiteral("/Quilvo.sqlite3");
    const QByteArray damaged(8192, 'x');
    const QByteArray journal("journal of the damaged file");
    const auto write = [](const QString &path, const QByteArray &bytes) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    const auto read = [](const QString &path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Companions as a connection leaves them (the index is only read).
    const QByteArray index(32768, '\0');
    if (::mkdir(QFile::encodeName(store).constData(), 0700) != 0 || !write(database, damaged)
        || !write(database + QStringLiteral("-wal"), journal) || !write(database + QStringLiteral("-shm"), index))
        return 11;
    QStringList fillers;
    for (;;) {
        const QString filler = folder + QStringLiteral("/filler-%1").arg(fillers.size());
        const int fd = ::open(QFile::encodeName(filler).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno != ENOSPC)
                return 12;
            break;
        }
        ::close(fd);
        fillers << filler;
    }
    QStringList told;
    LocalDatabase::setSetAsideListener([&told](const QString &notice) { told << notice; });
    const auto untouched = [&] {
        return read(database) == damaged && read(database + QStringLiteral("-wal")) == journal
            && PrivateFiles::entryExists(database + QStringLiteral("-shm"))
            && QDir(store).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() == 3;
    };
    // No inode at all, then one: the new file can be made, its journal not.
    for (int freed = 0; freed < 2; ++freed) {
        if (freed > 0 && !QFile::remove(fillers.takeLast()))
            return 13;
        try {
            LocalDatabase db(database);
            return 1 + freed * 10;
        } catch (const RetryableOpenFailure &failure) {
            if (!failure.message().contains(QStringLiteral("is damaged and was left as it is")))
                return 2 + freed * 10;
        } catch (const PersistenceFailure &) {
            return 3 + freed * 10;
        }
        if (!untouched())
            return 4 + freed * 10;
        if (!told.isEmpty())
            return 5 + freed * 10;
    }
    for (const QString &filler : std::as_const(fillers))
        QFile::remove(filler);
    try {
        LocalDatabase db(database);
        const QString aside = db.setAsidePath();
        if (aside.isEmpty() || read(aside) != damaged || read(aside + QStringLiteral("-wal")) != journal)
            return 31;
        if (told != QStringList{db.setAsideNotice().value_or(QString())})
            return 32;
        db.execute("CREATE TABLE IF NOT EXISTS probe(x)");
    } catch (const PersistenceFailure &) {
        return 33;
    }
    LocalDatabase::setSetAsideListener({});
    return 0;
}

int frozenSoundServer(pid_t server)
{
    int argumentCount = 1;
    char name[] = "quilvo-test-child";
    char *arguments[] = {name, nullptr};
    QCoreApplication application(argumentCount, arguments);
    const auto spin = [](qint64 ms) {
        QElapsedTimer spun;
        spun.start();
        while (spun.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    // Without the sounds compiled in, no cue would reach the server at all.
    if (!QFile::exists(SoundEffectCueLibrary::resourcePath(QStringLiteral("Pop"))))
        return 9;
    auto player = std::make_unique<AudioCuePlayer>(std::make_unique<SoundEffectCueLibrary>());
    auto source = std::make_unique<QtAudioInputSource>();
    std::atomic<int> buffers{0};
    const QFuture<AudioInputFormat> opened = source->start(
        AudioInputSource::FormatChoice::preferSpeech, {[&buffers](AudioInputBuffer) { ++buffers; }, {}});
    QElapsedTimer clock;
    clock.start();
    while (!opened.isFinished() && clock.elapsed() < 10000)
        spin(10);
    if (!opened.isFinished() || opened.isCanceled() || opened.resultCount() == 0)
        return 2;
    player->playRecordStart();
    // The cue reaches the server (as a stream of its), so the server's
    // freeze below meets a client that is really connected.
    bool streamSeen = false;
    for (clock.restart(); !streamSeen && clock.elapsed() < 3000; spin(30)) {
        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
                    {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
        streamSeen = pactl.waitForFinished(1000) && !pactl.readAllStandardOutput().trimmed().isEmpty();
    }
    if (!streamSeen)
        return 10;
    spin(1000);
    if (buffers.load() == 0)
        return 3;
    if (::kill(server, SIGSTOP) != 0)
        return 4;

    // The end of a take, on this (the main) thread.
    clock.restart();
    player->playRecordStop();
    for (int i = 0; i < 20; ++i)
        player->preview(SystemSoundCue::glass);
    const qint64 cueMs = clock.elapsed();
    clock.restart();
    source->stop();
    const qint64 stopMs = clock.elapsed();
    // The event loop goes on turning while the server stays stopped.
    qint64 longestGap = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTick.restart()); });
    tick.start();
    spin(1500);
    tick.stop();
    clock.restart();
    player.reset();
    source.reset();
    const qint64 closeMs = clock.elapsed();
    // The cue thread, held by the stopped server, was left behind: that must
    // be known, so the app's end skips the exit handler that would abort on
    // it. Answered, the thread ends.
    const bool heldReported = SoundEffectCueLibrary::isWaitingForSoundServer();
    ::kill(server, SIGCONT);
    if (!heldReported)
        return 9;
    for (clock.restart(); SoundEffectCueLibrary::isWaitingForSoundServer() && clock.elapsed() < 10000;)
        spin(50);
    if (SoundEffectCueLibrary::isWaitingForSoundServer())
        return 11;
    std::fprintf(stderr, "cue %lld ms, microphone stop %lld ms, longest turn %lld ms, close %lld ms\n",
                 static_cast<long long>(cueMs), static_cast<long long>(stopMs), static_cast<long long>(longestGap),
                 static_cast<long long>(closeMs));
    if (cueMs > 200)
        return 5;
    if (stopMs > 1000)
        return 6;
    if (longestGap > 300)
        return 7;
    if (closeMs > SoundEffectCueLibrary::closeWait.count() + 2000)
        return 8;
    return 0;
}

int soundServerStoppedAtStart(pid_t server)
{
    int argumentCount = 1;
    char name[] = "quilvo-test-child";
    char *arguments[] = {name, nullptr};
    QCoreApplication application(argumentCount, arguments);
    if (::kill(server, SIGSTOP) != 0)
        return 1;
    QElapsedTimer clock;
    clock.start();
    SystemPermissionProbes probes;
    bool announced = false;
    probes.setChangeHandler([&announced] { announced = true; });
    // The first look waits a little for the server, later ones not at all.
    if (probes.microphoneAvailable())
        return 2;
    const qint64 firstMs = clock.elapsed();
    clock.restart();
    InputDeviceMicrophoneAccess access;
    const bool authorized = access.isAuthorized();
    const qint64 secondMs = clock.elapsed();
    if (authorized)
        return 3;
    if (!AudioDeviceList::isWaitingForSoundServer())
        return 4;

    // A take asks for the microphone: the main thread turns while it waits,
    // and the answer names the server.
    clock.restart();
    QFuture<bool> request = access.requestAccess();
    qint64 longestGap = 0;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    while (!request.isFinished() && clock.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        longestGap = std::max(longestGap, sinceTurn.restart());
    }
    const qint64 requestMs = clock.elapsed();
    QString failure;
    try {
        request.waitForFinished();
    } catch (const SystemError &error) {
        failure = error.description();
    } catch (...) {
    }
    std::fprintf(stderr, "first look %lld ms, second %lld ms, request %lld ms (longest turn %lld ms): %s\n",
                 static_cast<long long>(firstMs), static_cast<long long>(secondMs),
                 static_cast<long long>(requestMs), static_cast<long long>(longestGap),
                 qPrintable(failure));
    if (firstMs > AudioDeviceList::firstWait.count() + 300 || secondMs > 100)
        return 5;
    if (!request.isFinished() || longestGap > 300)
        return 6;
    if (!failure.startsWith(QStringLiteral("The sound server is not answering")))
        return 7;

    // Once the server answers, the input is announced and found.
    ::kill(server, SIGCONT);
    for (clock.restart(); !announced && clock.elapsed() < 10000;)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!announced || !probes.microphoneAvailable())
        return 8;
    if (AudioDeviceList::isWaitingForSoundServer())
        return 9;
    request = access.requestAccess();
    if (!request.isFinished() || !request.result())
        return 10;
    return 0;
}

// Turns the event loop until `done` or `limitMs` passed; the longest time the
// loop did not turn goes into `longestGap`. False when `done` never held.
bool turnUntil(const std::function<bool()> &done, qint64 limitMs, qint64 &longestGap)
{
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] { longestGap = std::max(longestGap, sinceTurn.restart()); });
    tick.start();
    while (!done() && clock.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    longestGap = std::max(longestGap, sinceTurn.elapsed());
    return done();
}

int sinkInputCount()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sink-inputs")});
    if (!pactl.waitForFinished(2000))
        return -1;
    return int(pactl.readAllStandardOutput().count('\n'));
}

int historyPlaybackFrozenServer(pid_t server)
{
    int argumentCount = 1;
    char name[] = "quilvo-test-child";
    char *arguments[] = {name, nullptr};
    QCoreApplication application(argumentCount, arguments);
    std::optional<SharedObjectScope> shared(std::in_place);
    QTemporaryDir folder;
    const QString take = folder.filePath(QStringLiteral("segment-0000.wav"));
    const qint64 takeMs = 400;
    WAVTestFiles::writeFile(take, WAVTestFiles::wav(WAVTestFiles::silence(16 * takeMs)));
    const QUuid id = QUuid::createUuid();

    // As the app plays, and with a server check that always passes: then the
    // output stream itself waits on the stopped server.
    auto player = std::make_unique<HistoryTakePlayer>();
    auto unchecked = std::make_unique<HistoryTakePlayer>([](const QStringList &files) {
        return std::make_unique<AudioSinkTakeQueue>(files, nullptr, [] { return true; });
    });
    const auto ended = [](HistoryTakePlayer &p) { return [&p] { return p.playingID().isNull(); }; };

    // The app asks for the devices first, so Qt connects before any play.
    if (!AudioDeviceList::shared().hasInput().value_or(false))
        return 2;
    qint64 gap = 0;
    QElapsedTimer clock;
    if (::kill(server, SIGSTOP) != 0)
        return 1;
    // Each play hands over at once; the main thread keeps turning; the take
    // ends by itself within its bound.
    const struct {
        const char *name;
        HistoryTakePlayer &player;
        qint64 limitMs;
    } plays[] = {
        // The check's own time-out is 1 s.
        {"checked", *player, 1000 + 1000},
        {"unchecked", *unchecked, AudioSinkTakeQueue::answerLimit.count() + 1000},
    };
    for (const auto &p : plays) {
        gap = 0;
        clock.restart();
        p.player.play(id, {take});
        const qint64 callMs = clock.elapsed();
        const bool end = turnUntil(ended(p.player), 10000, gap);
        const qint64 endMs = clock.elapsed();
        std::fprintf(stderr, "%s play on the stopped server: call %lld ms, ended after %lld ms, longest turn %lld ms\n",
                     p.name, static_cast<long long>(callMs), static_cast<long long>(endMs),
                     static_cast<long long>(gap));
        if (callMs > 100 || gap > 300)
            return 3;
        if (!end || endMs > p.limitMs)
            return 4;
        // Only the unchecked stream still waits on the server, off the main
        // thread. (A thread waiting there when the server is killed can take
        // the program down with it.)
        if (AudioSinkTakeQueue::isWaitingForSoundServer() != (&p.player == unchecked.get()))
            return 5;
    }
    // Stop ends a playback that waits on the server at once.
    unchecked->play(id, {take});
    clock.restart();
    unchecked->stop();
    if (clock.elapsed() > 50 || !unchecked->playingID().isNull())
        return 6;
    // Quitting: the players and the shared objects go while the server holds
    // two playback threads.
    clock.restart();
    player.reset();
    unchecked.reset();
    shared.reset();
    const qint64 closeMs = clock.elapsed();
    std::fprintf(stderr, "closing with the server stopped: %lld ms\n", static_cast<long long>(closeMs));
    if (closeMs > RetiredAudioOutputs::defaultSettle.count() + AudioSinkTakeQueue::closeWait.count())
        return 7;

    // The server answers again: the threads it held end, no stream of theirs
    // stays, and a take plays to its end.
    shared.emplace();
    player = std::make_unique<HistoryTakePlayer>();
    ::kill(server, SIGCONT);
    if (!turnUntil([] { return !AudioSinkTakeQueue::isWaitingForSoundServer(); }, 10000, gap))
        return 8;
    if (!turnUntil([] { return sinkInputCount() == 0; }, 3000, gap))
        return 9;
    clock.restart();
    player->play(id, {take});
    if (!turnUntil(ended(*player), 10000, gap) || clock.elapsed() < takeMs - 50)
        return 10;
    return 0;
}

// Writes digital silence into a pipe source's FIFO at real-time pace while it
// exists, on the monotonic clock: a write that came late (a busy machine)
// makes up for the time it missed; silence that did not fit is not owed.
class SilenceFeeder {
public:
    explicit SilenceFeeder(const QString &fifo)
    {
        // The daemon holds the FIFO open for reading, so this open succeeds.
        m_fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        std::signal(SIGPIPE, SIG_IGN);
        m_thread = std::thread([this] {
            // 16 kHz mono 16-bit.
            constexpr qint64 bytesPerSecond = 32000;
            const char silence[3200] = {};
            const auto begun = std::chrono::steady_clock::now();
            qint64 sent = 0;
            while (!m_quit) {
                const auto elapsed = std::chrono::steady_clock::now() - begun;
                const qint64 due =
                    std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * bytesPerSecond / 1000000
                    & ~qint64(1);
                while (sent < due) {
                    const ssize_t written =
                        ::write(m_fd, silence, size_t(std::min<qint64>(due - sent, qint64(sizeof silence))));
                    if (written <= 0) {
                        sent = due;
                        break;
                    }
                    sent += written;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~SilenceFeeder()
    {
        if (m_fd < 0)
            return;
        m_quit = true;
        m_thread.join();
        ::close(m_fd);
    }
    SilenceFeeder(const SilenceFeeder &) = delete;
    SilenceFeeder &operator=(const SilenceFeeder &) = delete;
    bool isOpen() const { return m_fd >= 0; }

private:
    int m_fd = -1;
    std::atomic<bool> m_quit{false};
    std::thread m_thread;
};

// Whether the sound server at PULSE_SERVER answers its own tool, asked until
// it does or `limitMs` passed.
bool serverAnswersWithin(qint64 limitMs, qint64 &longestGap)
{
    return turnUntil([] { return PactlAudioOutput().sourceNames().has_value(); }, limitMs, longestGap);
}

int microphoneServerGone(pid_t server, const QString &fifo)
{
    int argumentCount = 1;
    char name[] = "quilvo-test-child";
    char *arguments[] = {name, nullptr};
    QCoreApplication application(argumentCount, arguments);
    // The app asks for the devices first, so Qt connects before any take;
    // its first answer, however slow the build (a checked one).
    qint64 firstAnswer = 0;
    if (!turnUntil([] { return AudioDeviceList::shared().hasInput().value_or(false); }, 10000, firstAnswer))
        return 2;
    QTemporaryDir folder;
    std::vector<std::unique_ptr<AudioSessionJournal>> journals;
    const auto newJournal = [&]() -> AudioSessionJournal & {
        const QString session = folder.filePath(QStringLiteral("session-%1").arg(journals.size()));
        journals.push_back(std::make_unique<AudioSessionJournal>(session, QStringLiteral("en"), false, QString()));
        return *journals.back();
    };
    // A take's start: how long start() held the main thread, when the start
    // ended, the event loop's longest turn meanwhile and the failure.
    struct Start {
        qint64 callMs = 0;
        qint64 endMs = 0;
        qint64 gap = 0;
        bool ended = false;
        QString failure;
    };
    const auto startTake = [](MicrophoneRecorder &recorder, AudioSessionJournal &journal) {
        Start start;
        QElapsedTimer clock;
        clock.start();
        const QFuture<void> started = recorder.start(journal);
        start.callMs = clock.elapsed();
        start.ended = turnUntil([&] { return started.isFinished(); }, 10000, start.gap);
        start.endMs = clock.elapsed();
        if (start.ended)
            start.failure = CaptureTest::failureOf(started);
        return start;
    };
    const auto report = [](const char *what, const Start &start) {
        std::fprintf(stderr, "%s: start() %lld ms, ended %s after %lld ms (longest turn %lld ms): %s\n", what,
                     static_cast<long long>(start.callMs), start.ended ? "" : "not", static_cast<long long>(start.endMs),
                     static_cast<long long>(start.gap), qPrintable(start.failure));
    };
    const auto unchecked = [] {
        return std::make_unique<QtAudioInputSource>(
            [](ChildProcesses &) { return std::optional(QtAudioInputSource::ServerInputs()); });
    };
    const QString notAnswering = SoundServerNotAnswering().description();
    QElapsedTimer clock;
    qint64 gap = 0;

    // A take on the stopped server: at once with the check, at the open
    // limit past it (Qt then waits for the stream).
    if (::kill(server, SIGSTOP) != 0)
        return 1;
    const struct {
        const char *name;
        bool checked;
        qint64 limitMs;
    } stoppedTakes[] = {
        // The check's own time-out is 1 s.
        {"checked take on the stopped server", true, 1000 + 1000},
        {"unchecked take on the stopped server", false, QtAudioInputSource::openLimit.count() + 1000},
    };
    for (const auto &take : stoppedTakes) {
        MicrophoneRecorder recorder(take.checked ? std::make_unique<QtAudioInputSource>() : unchecked());
        const Start start = startTake(recorder, newJournal());
        report(take.name, start);
        if (start.callMs > 100 || start.gap > 300)
            return 3;
        if (!start.ended || start.endMs > take.limitMs)
            return 4;
        if (start.failure != notAnswering)
            return 5;
        // Only the stream Qt waits for holds a thread, off the main thread.
        if (QtAudioInputSource::isWaitingForSoundServer() == take.checked)
            return 6;
        // Nothing is left half-started.
        clock.restart();
        const QFuture<QString> stopped = recorder.stop();
        if (clock.elapsed() > 50 || CaptureTest::failureOf(stopped) != DictationError::notRecording().message())
            return 7;
    }
    // Quitting while a start waits for the stream: the recorder goes at once.
    {
        auto recorder = std::make_unique<MicrophoneRecorder>(unchecked());
        const QFuture<void> started = recorder->start(newJournal());
        turnUntil([] { return false; }, 200, gap);
        if (started.isFinished())
            return 8;
        clock.restart();
        recorder.reset();
        const qint64 closeMs = clock.elapsed();
        std::fprintf(stderr, "recorder closed in the middle of its start: %lld ms\n", static_cast<long long>(closeMs));
        if (closeMs > 100)
            return 8;
    }

    // Answered, the held threads stop waiting, and a take records until the
    // server is killed: then it ends by itself with what it recorded.
    ::kill(server, SIGCONT);
    gap = 0;
    if (!turnUntil([] { return !QtAudioInputSource::isWaitingForSoundServer(); }, 10000, gap))
        return 9;
    {
        MicrophoneRecorder recorder;
        bool lost = false;
        recorder.setOnCaptureLost([&lost] { lost = true; });
        AudioSessionJournal &journal = newJournal();
        const Start start = startTake(recorder, journal);
        report("take on the server answering again", start);
        if (!start.ended || !start.failure.isEmpty())
            return 10;
        turnUntil([] { return false; }, 600, gap);
        if (::kill(server, SIGKILL) != 0)
            return 1;
        gap = 0;
        clock.restart();
        const bool ended = turnUntil([&lost] { return lost; }, 5000, gap);
        std::fprintf(stderr, "server killed during the take: capture lost after %lld ms (longest turn %lld ms)\n",
                     static_cast<long long>(clock.elapsed()), static_cast<long long>(gap));
        if (!ended || gap > 300)
            return 11;
        const QFuture<QString> stopped = recorder.stop();
        if (!CaptureTest::failureOf(stopped).isEmpty() || journal.manifest().segments.isEmpty()
            || journal.manifest().segments.first().duration < 0.4)
            return 12;
    }
    // The test starts the server again, without a microphone.
    if (!serverAnswersWithin(20000, gap))
        return 13;
    {
        MicrophoneRecorder recorder;
        const Start start = startTake(recorder, newJournal());
        report("take on the server started again without a microphone", start);
        if (!start.ended || start.endMs > 2000 || start.gap > 300)
            return 14;
        if (start.failure != DictationError::microphoneDenied().message())
            return 15;
        if (QtAudioInputSource::isWaitingForSoundServer())
            return 16;
    }

    // The microphone comes back (a pipe source of a FIFO of its own, fed with
    // silence from here): a take records, once Qt has connected to the new
    // server (until then a take fails at once).
    const QString again = fifo + QStringLiteral(".again");
    if (QProcess::execute(QStringLiteral("pactl"),
                          {QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                           QStringLiteral("source_name=quilvo_test_microphone"), QStringLiteral("file=") + again,
                           QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1")})
            != 0
        || QProcess::execute(QStringLiteral("pactl"),
                             {QStringLiteral("set-default-source"), QStringLiteral("quilvo_test_microphone")})
            != 0)
        return 17;
    SilenceFeeder feeder(again);
    if (!feeder.isOpen())
        return 17;
    MicrophoneRecorder recorder;
    AudioSessionJournal *journal = nullptr;
    Start start;
    for (clock.restart(); clock.elapsed() < 10000;) {
        journal = &newJournal();
        start = startTake(recorder, *journal);
        if (!start.ended || start.endMs > 2000 || start.gap > 300) {
            report("take once the microphone is back", start);
            return 18;
        }
        if (start.failure.isEmpty())
            break;
        // Until Qt has connected again, a take says the server does not answer.
        if (start.failure != notAnswering) {
            report("take once the microphone is back", start);
            return 21;
        }
        turnUntil([] { return false; }, 300, gap);
    }
    report("take once the microphone is back", start);
    if (!start.failure.isEmpty())
        return 19;
    turnUntil([] { return false; }, 600, gap);
    const QFuture<QString> stopped = recorder.stop();
    const QList<AudioSegmentRecord> segments = journal->manifest().segments;
    std::fprintf(stderr, "recorded %.2f s in 0.6 s (longest turn %lld ms), stop: %s\n",
                 segments.isEmpty() ? 0.0 : segments.first().duration, static_cast<long long>(gap),
                 qPrintable(CaptureTest::failureOf(stopped)));
    if (!CaptureTest::failureOf(stopped).isEmpty() || segments.isEmpty() || segments.first().duration < 0.4)
        return 20;
    return 0;
}

bool pactl(const QStringList &arguments)
{
    QProcess tool;
    tool.setStandardOutputFile(QProcess::nullDevice());
    tool.start(QStringLiteral("pactl"), arguments);
    return tool.waitForFinished(5000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// The name of the source our one recording stream reads from; empty when
// there is not exactly one.
QString recordedSource()
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), {QStringLiteral("--format=json"), QStringLiteral("list"),
                                          QStringLiteral("source-outputs")});
    if (!pactl.waitForFinished(2000))
        return {};
    const QJsonArray outputs = QJsonDocument::fromJson(pactl.readAllStandardOutput()).array();
    if (outputs.size() != 1)
        return {};
    const int index = outputs.first().toObject().value(QLatin1String("source")).toInt(-1);
    pactl.start(QStringLiteral("pactl"),
                {QStringLiteral("--format=json"), QStringLiteral("list"), QStringLiteral("short"), QStringLiteral("sources")});
    if (!pactl.waitForFinished(2000))
        return {};
    for (const QJsonValue &source : QJsonDocument::fromJson(pactl.readAllStandardOutput()).array()) {
        if (source.toObject().value(QLatin1String("index")).toInt(-2) == index)
            return source.toObject().value(QLatin1String("name")).toString();
    }
    return {};
}

int microphoneDefaultChanges()
{
    int argumentCount = 1;
    char name[] = "quilvo-test-child";
    char *arguments[] = {name, nullptr};
    QCoreApplication application(argumentCount, arguments);
    // A second input, loaded after the microphone, made the default.
    const QString first = QStringLiteral("quilvo_test_microphone");
    const QString second = QStringLiteral("quilvo_test_headset");
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-source"),
                QStringLiteral("source_name=") + second})
        || !pactl({QStringLiteral("set-default-source"), second}))
        return 1;
    // The list's first answer, however slow the build (a checked one).
    qint64 firstAnswer = 0;
    if (!turnUntil([] { return AudioDeviceList::shared().hasInput().value_or(false); }, 10000, firstAnswer))
        return 2;
    std::atomic<qint64> received{0};
    std::atomic<int> interruptions{0};
    std::atomic<bool> onlyDeviceChanges{true};
    AudioInputSource::Handlers handlers;
    handlers.buffer = [&received](AudioInputBuffer buffer) { received += buffer.bytes.size(); };
    handlers.interrupted = [&](AudioInputSource::Interruption kind, const QString &) {
        if (kind != AudioInputSource::Interruption::deviceChanged)
            onlyDeviceChanges = false;
        ++interruptions;
    };
    qint64 gap = 0;
    const auto recordsFrom = [&](const QFuture<AudioInputFormat> &started, const QString &source) {
        if (!turnUntil([&] { return started.isFinished(); }, 5000, gap) || !CaptureTest::failureOf(started).isEmpty())
            return false;
        const qint64 before = received;
        if (!turnUntil([&] { return received > before + 3200; }, 3000, gap))
            return false;
        const QString actual = recordedSource();
        std::fprintf(stderr, "recording from %s\n", qPrintable(actual));
        return actual == source;
    };
    QtAudioInputSource source;
    if (!recordsFrom(source.start(AudioInputSource::FormatChoice::requireSpeech, handlers), second))
        return 3;

    // Another input changes (its level): the take goes on as it was.
    if (!pactl({QStringLiteral("set-source-volume"), first, QStringLiteral("50%")}))
        return 4;
    turnUntil([] { return false; }, 700, gap);
    if (interruptions != 0)
        return 5;

    // The first input made the default again, as a desktop's sound settings do.
    if (!pactl({QStringLiteral("set-default-source"), first}))
        return 6;
    if (!turnUntil([&] { return interruptions > 0; }, 5000, gap))
        return 7;
    if (!onlyDeviceChanges)
        return 8;
    if (!recordsFrom(source.restart(), first))
        return 9;
    source.stop();
    std::fprintf(stderr, "longest turn of the event loop: %lld ms\n", static_cast<long long>(gap));
    return gap > 300 ? 10 : 0;
}

// Starts a take of `recorder` with a second output loaded, whose defaults
// the test then changes. 0 once it runs, else the number of the failed check.
int startTakeBesideSecondOutput(MicrophoneRecorder &recorder, AudioSessionJournal &journal)
{
    if (!pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                QStringLiteral("sink_name=quilvo_test_headphones")}))
        return 21;
    qint64 gap = 0;
    if (!turnUntil([] { return AudioDeviceList::shared().hasInput().value_or(false); }, 10000, gap))
        return 22;
    const QFuture<void> started = recorder.start(journal);
    if (!turnUntil([&] { return started.isFinished(); }, 10000, gap) || !CaptureTest::failureOf(started).isEmpty())
        return 23;
    return 0;
}

// Starts a take of `recorder` whose server questions the shim holds from then
// on. 0 once it runs, else the number of the failed check.
int startHeldTake(MicrophoneRecorder &recorder, AudioSessionJournal &journal, const PactlShim &shim)
{
    if (const int failed = startTakeBesideSecondOutput(recorder, journal))
        return failed;
    return shim.hold() ? 0 : 24;
}

// Changes the server's default output until `reached`: any change of the
// server's defaults is asked about, and a new default input would move the
// streams of the microphone. The capture's reader of the server's events may
// not have subscribed yet, and nothing tells when it has: the default goes
// back and forth until a change reaches it. 0 once reached, else the number
// of the failed check.
int changeDefaultOutputUntil(const std::function<bool()> &reached)
{
    qint64 gap = 0;
    for (int change = 0; change < 20; ++change) {
        if (!pactl({QStringLiteral("set-default-sink"),
                    change % 2 ? QStringLiteral("quilvo_test_speakers") : QStringLiteral("quilvo_test_headphones")}))
            return 25;
        if (turnUntil(reached, 1000, gap))
            return 0;
    }
    return 26;
}

// Until the capture's question of the server waits on the shim's hold.
int askUntilHeld(const PactlShim &shim)
{
    const qsizetype before = shim.heldRuns().size();
    return changeDefaultOutputUntil([&] { return shim.heldRuns().size() > before; });
}

// Whether the latest run of the shim that waits on its hold has not ended.
bool questionWaits(const PactlShim &shim)
{
    const QList<qint64> held = shim.heldRuns();
    return !held.isEmpty() && shim.running().contains(held.last());
}

// A second stream of the test's microphone, read on this thread. The server
// sends each piece of the input to both streams in turn over this process's
// one connection: once this stream has heard a piece, the capture's stream
// holds the pieces before it.
class InputWitness {
public:
    InputWitness()
    {
        QAudioDevice input;
        for (const QAudioDevice &device : QMediaDevices::audioInputs()) {
            if (device.id() == "quilvo_test_microphone")
                input = device;
        }
        if (input.isNull())
            return;
        QAudioFormat format;
        format.setSampleRate(16000);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_source = std::make_unique<QAudioSource>(input, format);
        QIODevice *witnessed = m_source->start();
        if (!witnessed)
            return;
        m_listening = true;
        QObject::connect(witnessed, &QIODevice::readyRead, [this, witnessed] { m_heard += witnessed->readAll(); });
    }
    bool isListening() const { return m_listening; }
    const QByteArray &heard() const { return m_heard; }
    // Whether it heard `tone` samples that sound, the last of them followed by
    // 0.1 s of silence (several of the server's pieces).
    bool heardToneAndSilence(qsizetype toneSamples) const
    {
        const std::vector<qint16> samples = CaptureTest::samplesOf(m_heard);
        const qsizetype sounding = std::count_if(samples.begin(), samples.end(), [](qint16 value) { return value; });
        const auto lastSound = std::find_if(samples.rbegin(), samples.rend(), [](qint16 value) { return value; });
        return sounding == toneSamples && lastSound - samples.rbegin() >= 1600;
    }
    void report(qsizetype toneSamples) const
    {
        const std::vector<qint16> samples = CaptureTest::samplesOf(m_heard);
        std::fprintf(stderr, "heard %zu samples, %lld sounding, %lld played\n", samples.size(),
                     static_cast<long long>(std::count_if(samples.begin(), samples.end(), [](qint16 v) { return v; })),
                     static_cast<long long>(toneSamples));
    }

private:
    std::unique_ptr<QAudioSource> m_source;
    QByteArray m_heard;
    bool m_listening = false;
};

// Whether the files of `journal` hold exactly what the witness heard, from the
// first tone's start to the last one's end.
bool keptWhatWasHeard(const AudioSessionJournal &journal, const InputWitness &witness)
{
    QByteArray recorded;
    for (const QString &file : journal.recordedAudioURLs())
        recorded += CaptureTest::wavPayload(file);
    const QByteArray expected = CaptureTest::withoutEdgeSilence(witness.heard());
    const QByteArray kept = CaptureTest::withoutEdgeSilence(recorded);
    std::fprintf(stderr, "recorded %lld of %lld bytes from the first tone on\n", static_cast<long long>(kept.size()),
                 static_cast<long long>(expected.size()));
    return !expected.isEmpty() && kept == expected;
}

int microphoneStopDuringCheck(const QString &shimFolder, const QString &fifo)
{
    int argumentCount = 1;
    char name[] = "quilvo-test-child";
    char *arguments[] = {name, nullptr};
    QCoreApplication application(argumentCount, arguments);
    const PactlShim shim(shimFolder);
    if (!shim.isValid())
        return 1;
    shim.useInThisProcess();
    PipeSourceFeeder feeder(fifo);
    if (!feeder.isOpen())
        return 2;
    qint64 gap = 0;
    if (!turnUntil([] { return AudioDeviceList::shared().hasInput().value_or(false); }, 10000, gap))
        return 3;

    InputWitness witness;
    if (!witness.isListening())
        return 4;

    QTemporaryDir folder;
    AudioSessionJournal journal(folder.filePath(QStringLiteral("session")), QStringLiteral("en"), false, QString());
    MicrophoneRecorder recorder;
    if (const int failed = startHeldTake(recorder, journal, shim))
        return failed;

    // A tone comes while the capture waits on its question, and is heard
    // with 0.1 s (several of the server's pieces) after it. The question
    // ends by itself after 1 s: on a machine too busy for that, the next
    // change is asked about, and the next tone comes.
    const QByteArray tone = CaptureTest::loudTone(0.2);
    qsizetype toneSamples = 0;
    bool stopDuringQuestion = false;
    for (int attempt = 0; attempt < 5 && !stopDuringQuestion; ++attempt) {
        if (const int failed = askUntilHeld(shim))
            return failed;
        feeder.play(tone);
        toneSamples += tone.size() / 2;
        if (!turnUntil([&] { return witness.heardToneAndSilence(toneSamples); }, 10000, gap)) {
            witness.report(toneSamples);
            return 5;
        }
        stopDuringQuestion = questionWaits(shim);
        if (!stopDuringQuestion)
            std::fprintf(stderr, "the question ended before the tone was heard; asking again\n");
    }
    if (!stopDuringQuestion)
        return 6;

    QElapsedTimer clock;
    clock.start();
    const QFuture<QString> stopped = recorder.stop();
    const qint64 stopMs = clock.elapsed();
    int pactlLeft = 0;
    for (const ProcessTable::Process &child : ProcessTable::childrenOf(::getpid()))
        pactlLeft += child.name == "pactl" ? 1 : 0;
    std::fprintf(stderr, "stop %lld ms, pactl left %d\n", static_cast<long long>(stopMs), pactlLeft);
    const bool kept = keptWhatWasHeard(journal, witness);
    if (!CaptureTest::failureOf(stopped).isEmpty())
        return 7;
    if (stopMs > QtAudioInputSource::closeWait.count() + 500)
        return 8;
    if (pactlLeft != 0)
        return 9;
    if (feeder.droppedSteps() != 0 || !kept)
        return 10;
    return 0;
}

int microphoneStopAsServerAnswers(const QString &fifo)
{
    int argumentCount = 1;
    char name[] = "quilvo-test-child";
    char *arguments[] = {name, nullptr};
    QCoreApplication application(argumentCount, arguments);
    PipeSourceFeeder feeder(fifo);
    if (!feeder.isOpen())
        return 2;
    qint64 gap = 0;
    if (!turnUntil([] { return AudioDeviceList::shared().hasInput().value_or(false); }, 10000, gap))
        return 3;
    InputWitness witness;
    if (!witness.isListening())
        return 4;

    // Once armed, the capture thread stays where the server has just answered
    // until the stop has come back, or for a fifth of what a stop waits for a
    // capture: a stop that waits for the capture gets it within that, one
    // that does not has come back long before.
    std::atomic<bool> armed{false};
    std::atomic<bool> answered{false};
    std::atomic<bool> stopping{false};
    std::atomic<bool> stopped{false};
    QtAudioInputSource::setServerAnsweredHook([&] {
        if (!armed.exchange(false))
            return;
        answered = true;
        QElapsedTimer waited;
        waited.start();
        while (!stopping && waited.elapsed() < 20000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        for (waited.restart(); !stopped && waited.elapsed() < QtAudioInputSource::closeWait.count() / 5;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    struct Unhook {
        ~Unhook() { QtAudioInputSource::setServerAnsweredHook({}); }
    } unhook;

    QTemporaryDir folder;
    AudioSessionJournal journal(folder.filePath(QStringLiteral("session")), QStringLiteral("en"), false, QString());
    MicrophoneRecorder recorder;
    if (const int failed = startTakeBesideSecondOutput(recorder, journal))
        return failed;
    armed = true;
    if (const int failed = changeDefaultOutputUntil([&] { return answered.load(); })) {
        stopping = true;
        return failed;
    }
    // The capture reads nothing more: the tone stays with the device.
    const QByteArray tone = CaptureTest::loudTone(0.2);
    feeder.play(tone);
    if (!turnUntil([&] { return witness.heardToneAndSilence(tone.size() / 2); }, 10000, gap)) {
        stopping = true;
        witness.report(tone.size() / 2);
        return 5;
    }
    QElapsedTimer clock;
    clock.start();
    stopping = true;
    const QFuture<QString> result = recorder.stop();
    stopped = true;
    std::fprintf(stderr, "stop %lld ms\n", static_cast<long long>(clock.elapsed()));
    const bool kept = keptWhatWasHeard(journal, witness);
    if (!CaptureTest::failureOf(result).isEmpty())
        return 7;
    if (feeder.droppedSteps() != 0 || !kept)
        return 10;
    return 0;
}

int microphoneOwnerEndsDuringCheck(const QString &shimFolder, const QByteArray &how)
{
    int argumentCount = 1;
    char name[] = "quilvo-test-child";
    char *arguments[] = {name, nullptr};
    QCoreApplication application(argumentCount, arguments);
    const PactlShim shim(shimFolder);
    if (!shim.isValid())
        return 1;
    shim.useInThisProcess();
    QTemporaryDir folder;
    AudioSessionJournal journal(folder.filePath(QStringLiteral("session")), QStringLiteral("en"), false, QString());
    auto recorder = std::make_unique<MicrophoneRecorder>();
    if (const int failed = startHeldTake(*recorder, journal, shim))
        return failed;
    if (const int failed = askUntilHeld(shim))
        return failed;
    if (how == "is-killed")
        ::raise(SIGKILL);
    QElapsedTimer clock;
    clock.start();
    recorder.reset();
    const qint64 closeMs = clock.elapsed();
    std::fprintf(stderr, "recorder dropped during the check in %lld ms\n", static_cast<long long>(closeMs));
    return closeMs > QtAudioInputSource::closeWait.count() + 500 ? 2 : 0;
}

int runStep(int argc, char **argv)
{
    const QByteArray step = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    if (step == "temporary" && argc == 4)
        return temporary(argument(argv, 2), QByteArray(argv[3]));
    if (step == "private-files-unreadable" && argc == 3)
        return privateFilesUnreadable(argument(argv, 2));
    if (step == "preferences-unreadable" && argc == 3)
        return preferencesUnreadable(QByteArray(argv[2]) == "handles");
    if (step == "journal-unreadable" && argc == 4)
        return journalUnreadable(argument(argv, 2), QByteArray(argv[3]) == "handles");
    if (step == "journal-no-file-size" && argc == 3)
        return journalNoFileSize(argument(argv, 2));
    if (step == "journal-writer" && argc == 4)
        return journalWriter(argument(argv, 2), QByteArray(argv[3]).toInt());
    if (step == "import-unreadable" && argc == 4)
        return importUnreadable(argument(argv, 2), argument(argv, 3));
    if (step == "read-refused" && argc == 3)
        return readRefused(argument(argv, 2));
    if (step == "database-unreadable" && argc == 3)
        return databaseUnreadable(argument(argv, 2));
    if (step == "database-without-inodes" && argc == 3)
        return databaseWithoutInodes(argument(argv, 2));
    if (step == "history-disk-full" && argc == 3)
        return historyDiskFull(argument(argv, 2));
    if (step == "frozen-sound-server" && argc == 3)
        return frozenSoundServer(pid_t(QByteArray(argv[2]).toLongLong()));
    if (step == "sound-server-stopped-at-start" && argc == 3)
        return soundServerStoppedAtStart(pid_t(QByteArray(argv[2]).toLongLong()));
    if (step == "microphone-server-gone" && argc == 4)
        return microphoneServerGone(pid_t(QByteArray(argv[2]).toLongLong()), argument(argv, 3));
    if (step == "microphone-default-changes" && argc == 2)
        return microphoneDefaultChanges();
    if (step == "microphone-stop-during-check" && argc == 4)
        return microphoneStopDuringCheck(argument(argv, 2), argument(argv, 3));
    if (step == "microphone-stop-as-server-answers" && argc == 3)
        return microphoneStopAsServerAnswers(argument(argv, 2));
    if (step == "microphone-owner-ends-during-check" && argc == 4)
        return microphoneOwnerEndsDuringCheck(argument(argv, 2), QByteArray(argv[3]));
    if (step == "history-playback-frozen-server" && argc == 3)
        return historyPlaybackFrozenServer(pid_t(QByteArray(argv[2]).toLongLong()));
    std::fprintf(stderr, "quilvo-test-child: unknown step or arguments\n");
    return 64;
}

} // namespace

int main(int argc, char **argv)
{
    const int status = runStep(argc, argv);
    // Without the exit handlers: the leak check at exit needs file handles
    // and privileges a step may have given up.
    std::fflush(nullptr);
    ::_exit(status);
}
