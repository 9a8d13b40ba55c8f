// Build-time program: turns the manifest of what the build links (written by
// cmake/ThirdPartyNotices.cmake) into the open-source notices of the About &
// Legal page, as one JSON file compiled into the app.
//
//   quilvo-notice-collector <manifest> <notices.json>
//
// A linked file is traced to its Debian package (dpkg-query), the packages are
// grouped by their source package, and each group's notice is that package's
// copyright file. The common licence texts a notice points to
// (/usr/share/common-licenses/...) are kept once and named by the notice; an
// LGPL version 3 notice also names the GPL version 3 it builds on. A linked
// file that no package owns lands in "unresolved" (a test fails on it).
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdio>

namespace {

// One entry of the page while it is being built. A component from the manifest fills it in one go,
// whereas a Debian group collects packages and files path by path and gets its text afterwards.
// The files stay inside this program: they are not written to the JSON and serve to report a group
// whose text cannot be found.
struct Notice {
    QString key; // the source package, or the component's own key
    QString title;
    QString copyright;
    QString text;
    QStringList packages;
    QStringList files;
};

struct Known {
    const char *key;
    const char *title;
    // Where the copyright file does not name the holder first.
    const char *copyright = nullptr;
};

// The page's order, and the names users know these components by. Anything
// else follows, by title, under its source package's name.
constexpr Known knownComponents[] = {
    {"whisper.cpp", "whisper.cpp (Speech Recognition Engine)"},
    {"nlohmann-json3", "JSON for Modern C++ (Speech Worker Messages)"},
    {"whisper-models", "OpenAI Whisper Models"},
    {"qt6-base", "Qt 6 (Application Framework)"},
    {"qt6-svg", "Qt 6 SVG (Drawings and Icons)"},
    {"qt6-multimedia", "Qt 6 Multimedia (Microphone and Sounds)"},
    {"qtkeychain", "QtKeychain (Desktop Keyring Access)"},
    {"sqlite3", "SQLite (Local Database)"},
    {"silero-vad", "Silero VAD (Voice Activity Model)"},
    {"miniaudio", "miniaudio (Audio Decoding in whisper-cli)"},
    {"stb-vorbis", "stb_vorbis (Audio Decoding in whisper-cli)"},
    {"libsoxr", "libsoxr (Audio Resampling)"},
    {"at-spi2-core", "AT-SPI (Accessibility Bus Client)"},
    {"enchant-2", "Enchant (Spell Checking)"},
    {"glib2.0", "GLib (Utility Library)"},
    {"libx11", "Xlib (X Window System Client Library)"},
    {"libxcb", "libxcb (X Protocol C Bindings)"},
    {"libxi", "libXi (X Input Extension)"},
    {"libxtst", "libXtst (X Test Extension)"},
    {"dbus", "D-Bus (Message Bus Library)"},
    {"libglvnd", "libglvnd (OpenGL Dispatch)"},
    {"glibc", "GNU C Library"},
    {"gcc-12", "GCC Runtime Libraries (libstdc++, libgcc, libgomp)", "Copyright (C) Free Software Foundation, Inc."},
};

// Gives the index in the table, or the table's size for a key that is not there. With 23 rows,
// "whisper.cpp" gives 0, "gcc-12" gives 22 and an unlisted key gives 23. Unlisted keys therefore
// tie behind the listed ones, and callers must compare the result with the size before using it as
// an index.
int rankOf(const QString &key)
{
    for (int i = 0; i < int(std::size(knownComponents)); ++i) {
        if (key == QLatin1String(knownComponents[i].key))
            return i;
    }
    return int(std::size(knownComponents));
}

QString titleOf(const QString &key)
{
    const int rank = rankOf(key);
    return rank < int(std::size(knownComponents)) ? QString::fromUtf8(knownComponents[rank].title) : key;
}

// Null has two meanings here, an unlisted key and a listed one without a fixed line. The caller
// treats both alike and searches the text.
const char *knownCopyright(const QString &key)
{
    const int rank = rankOf(key);
    return rank < int(std::size(knownComponents)) ? knownComponents[rank].copyright : nullptr;
}

// Returns standard output alone, and nothing when the program cannot start or takes longer than 60
// seconds. The exit code is deliberately left out of the result: dpkg-query reports failure when a
// single path has no owner, yet its output still holds the answers for the other paths.
QByteArray run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The C locale keeps dpkg-query's messages untranslated, which the "diversion by" test in
    // owners() depends on.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return process.readAllStandardOutput();
}

// The package owning each path ("pkg:arch, other: /path" lines). A merged
// /usr makes dpkg know some files only by their old /lib or /bin name.
QHash<QString, QString> owners(const QStringList &paths)
{
    // The keys are the paths as dpkg printed them, so a file found in the second round is stored
    // without its leading "/usr". Callers have to look up both spellings.
    QHash<QString, QString> found;
    QStringList asked = paths;
    // The first round asks for the paths as given, the second for the shortened form of those
    // still unowned. For example, /usr/lib/libz.so.1 is asked again as /lib/libz.so.1. The
    // emptiness test avoids starting dpkg-query without a path.
    for (int round = 0; round < 2 && !asked.isEmpty(); ++round) {
        const QString output = QString::fromUtf8(run(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("-S")} + asked));
        for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // The separator is a colon with a space after it, so the colon of an architecture
            // suffix does not split the line: "libc6:amd64: /lib/x" divides before "/lib/x".
            const qsizetype separator = line.indexOf(QLatin1String(": "));
            if (separator < 0 || line.startsWith(QLatin1String("diversion by")))
                continue;
            const QString path = line.mid(separator + 2).trimmed();
            // When several packages share a file, the first one named stands for it, and its
            // architecture is dropped: "libc6:amd64, libc6:i386" becomes "libc6".
            QString package = line.left(separator).section(QLatin1Char(','), 0, 0).trimmed();
            package = package.section(QLatin1Char(':'), 0, 0);
            if (!found.contains(path))
                found.insert(path, package);
        }
        QStringList again;
        for (const QString &path : asked) {
            if (!found.contains(path) && path.startsWith(QLatin1String("/usr/")))
                again << path.mid(4);
        }
        asked = again;
    }
    return found;
}

// Maps binary packages to their source packages with one dpkg-query call for the whole list. A
// package installed for two architectures prints two lines under one name, and the later line
// replaces the earlier. A package without a usable line is left out, and main() then uses its own
// name as the source.
QHash<QString, QString> sourcesOf(const QStringList &packages)
{
    QHash<QString, QString> sources;
    const QString output = QString::fromUtf8(
        run(QStringLiteral("dpkg-query"),
            QStringList{QStringLiteral("-W"), QStringLiteral("-f=${Package}\t${source:Package}\n")} + packages));
    for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.size() == 2 && !fields[1].isEmpty())
            sources.insert(fields[0], fields[1]);
    }
    return sources;
}

// An unreadable file and an empty one both give an empty string, which the callers take as "no
// text here".
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The copyright line shown under the title: the "Files: *" paragraph's
// holder in a machine-readable copyright file, else the first line that
// states a copyright with a year.
QString copyrightLine(const QString &text)
{
    // Matches an angle-bracketed mail address and the spaces before it. The required @ leaves
    // other bracketed text, such as a web address, in place.
    static const QRegularExpression email(QStringLiteral("\\s*<[^>]*@[^>]*>"));
    const QStringList lines = text.split(QLatin1Char('\n'));
    QString found;
    bool inMainParagraph = false;
    for (qsizetype i = 0; i < lines.size() && found.isEmpty(); ++i) {
        const QString &line = lines[i];
        if (line.startsWith(QLatin1String("Files:")))
            inMainParagraph = line.mid(6).trimmed() == QLatin1String("*");
        if (!inMainParagraph || !line.startsWith(QLatin1String("Copyright:")))
            continue;
        found = line.mid(10).trimmed();
        // The holders may start on the next line.
        if (found.isEmpty() && i + 1 < lines.size() && lines[i + 1].startsWith(QLatin1Char(' ')))
            found = lines[i + 1].trimmed();
        break;
    }
    if (found.isEmpty()) {
        static const QRegularExpression stated(QStringLiteral("^\\s*Copyright\\b.*\\b(19|20)\\d\\d"),
                                               QRegularExpression::CaseInsensitiveOption);
        for (const QString &line : lines) {
            if (stated.match(line).hasMatch()) {
                found = line.trimmed();
                break;
            }
        }
    }
    found.remove(email);
    found = found.trimmed();
    if (found.startsWith(QLatin1String("Copyright:")))
        found = found.mid(10).trimmed();
    // A list of holders that runs on to the next line leaves a comma at the end of its first line.
    if (found.endsWith(QLatin1Char(',')))
        found.chop(1);
    if (found.isEmpty())
        return QStringLiteral("See the licence text");
    if (!found.startsWith(QLatin1String("Copyright"), Qt::CaseInsensitive) && !found.startsWith(QChar(0x00A9)))
        found.prepend(QStringLiteral("Copyright "));
    return found;
}

// The common licence texts a notice points to, by file name, in the order
// first named; the GPL version 3 follows an LGPL version 3 it builds on.
QStringList referencedLicenses(const QString &text)
{
    // The dot has to be allowed for names such as "LGPL-2.1", so the full stop of a sentence is
    // captured as well and is removed afterwards.
    static const QRegularExpression reference(QStringLiteral("/usr/share/common-licenses/([A-Za-z0-9.+-]+)"));
    const QString folder = QStringLiteral("/usr/share/common-licenses/");
    QStringList names;
    // Duplicates are tested after links are resolved, so a text naming both "GPL" and "GPL-3"
    // yields one entry when the link leads there.
    auto add = [&](const QString &name) {
        if (!names.contains(name))
            names << name;
    };
    for (auto it = reference.globalMatch(text); it.hasNext();) {
        // Existence is tested before each cut, so a dot that belongs to a real name survives:
        // "GPL-2." loses its dot because no such file exists, but "LGPL-2.1" is kept whole.
        QString name = it.next().captured(1);
        // A sentence may end right after the name.
        while (!name.isEmpty() && !QFileInfo::exists(folder + name) && name.endsWith(QLatin1Char('.')))
            name.chop(1);
        const QFileInfo file(folder + name);
        if (!file.exists())
            continue;
        // "GPL" and "LGPL" are links to the current versions.
        const QString resolved = QFileInfo(file.canonicalFilePath()).fileName();
        add(resolved);
        if (resolved == QLatin1String("LGPL-3"))
            add(QStringLiteral("GPL-3"));
    }
    return names;
}

} // namespace

// Returns 2 for wrong arguments and 1 when a file cannot be read or written or a component has no
// text. Unresolved files do not change the exit code; they are printed and recorded in the JSON.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: quilvo-notice-collector <manifest> <notices.json>\n");
        return 2;
    }
    QFile manifest(arguments[1]);
    if (!manifest.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "quilvo-notice-collector: cannot read %s\n", qPrintable(arguments[1]));
        return 1;
    }

    QList<Notice> notices;
    QStringList linked;
    // A line must have both the right first word and the exact number of tab-separated fields.
    // Others, including the empty piece after a final newline, are skipped.
    for (const QByteArray &raw : manifest.readAll().split('\n')) {
        const QStringList fields = QString::fromUtf8(raw).split(QLatin1Char('\t'));
        if (fields.value(0) == QLatin1String("linked") && fields.size() == 2) {
            const QFileInfo file(fields[1]);
            // Links are followed because a library is often linked through a development name,
            // libfoo.so for libfoo.so.1.2, that may belong to another package. A path that does
            // not exist is kept as written, so it can still be reported.
            linked << (file.exists() ? file.canonicalFilePath() : fields[1]);
        } else if (fields.value(0) == QLatin1String("component") && fields.size() == 5) {
            Notice notice;
            notice.key = fields[1];
            notice.title = fields[2].isEmpty() ? titleOf(fields[1]) : fields[2];
            notice.text = readText(fields[4]);
            // A component names its licence file explicitly, so a missing text stops the program
            // here, unlike a linked file without a notice.
            if (notice.text.isEmpty()) {
                std::fprintf(stderr, "quilvo-notice-collector: no licence text in %s\n", qPrintable(fields[4]));
                return 1;
            }
            notice.copyright = fields[3].isEmpty() ? copyrightLine(notice.text) : fields[3];
            notice.files << fields[4];
            notices << notice;
        }
    }
    // This has to follow the resolving of links, since different names can lead to one file.
    linked.removeDuplicates();

    const QHash<QString, QString> packageOf = owners(linked);
    QStringList packages;
    QJsonArray unresolved;
    for (const QString &path : linked) {
        // The second lookup drops "/usr", matching the keys that the second round of owners()
        // stores. The grouping loop below must use the same lookup, or a path could be missing
        // from both the notices and the unresolved list.
        const QString package = packageOf.value(path, packageOf.value(path.mid(4)));
        if (package.isEmpty())
            unresolved.append(path);
        else if (!packages.contains(package))
            packages << package;
    }
    const QHash<QString, QString> sourceOf = sourcesOf(packages);

    QMap<QString, Notice> bySource;
    for (const QString &path : linked) {
        const QString package = packageOf.value(path, packageOf.value(path.mid(4)));
        if (package.isEmpty())
            continue;
        const QString source = sourceOf.value(package, package);
        // The first file of a source creates its entry; later files, also from sibling packages,
        // add to it.
        Notice &notice = bySource[source];
        notice.key = source;
        notice.title = titleOf(source);
        if (!notice.packages.contains(package))
            notice.packages << package;
        notice.files << path;
    }
    for (auto it = bySource.begin(); it != bySource.end(); ++it) {
        Notice &notice = it.value();
        for (const QString &package : notice.packages) {
            notice.text = readText(QStringLiteral("/usr/share/doc/%1/copyright").arg(package));
            if (!notice.text.isEmpty())
                break;
        }
        // Without a text the whole group is dropped from the notices, and its files are reported
        // one by one.
        if (notice.text.isEmpty()) {
            for (const QString &file : notice.files)
                unresolved.append(file);
            continue;
        }
        const char *copyright = knownCopyright(notice.key);
        notice.copyright = copyright ? QString::fromUtf8(copyright) : copyrightLine(notice.text);
        notices << notice;
    }

    // Rank decides first, so "sqlite3" precedes any unlisted key. Two unlisted keys share a rank
    // and are ordered by title, ignoring case. Full ties keep their earlier order, with manifest
    // components ahead of Debian groups.
    std::stable_sort(notices.begin(), notices.end(), [](const Notice &a, const Notice &b) {
        const int rankA = rankOf(a.key);
        const int rankB = rankOf(b.key);
        if (rankA != rankB)
            return rankA < rankB;
        return a.title.compare(b.title, Qt::CaseInsensitive) < 0;
    });

    QJsonArray list;
    QJsonObject licenses;
    for (const Notice &notice : notices) {
        const QStringList referenced = referencedLicenses(notice.text);
        for (const QString &name : referenced) {
            if (!licenses.contains(name))
                licenses.insert(name, readText(QStringLiteral("/usr/share/common-licenses/") + name));
        }
        // The text goes out without the common licences; "licenses" lists their names, which are
        // keys into the root object of the same name.
        list.append(QJsonObject{
            {QStringLiteral("key"), notice.key},
            {QStringLiteral("title"), notice.title},
            {QStringLiteral("copyright"), notice.copyright},
            {QStringLiteral("text"), notice.text},
            {QStringLiteral("licenses"), QJsonArray::fromStringList(referenced)},
            {QStringLiteral("packages"), QJsonArray::fromStringList(notice.packages)},
        });
    }
    const QJsonObject root{
        {QStringLiteral("notices"), list},
        {QStringLiteral("licenses"), licenses},
        {QStringLiteral("unresolved"), unresolved},
    };
    for (const QJsonValue &path : unresolved)
        std::fprintf(stderr, "quilvo-notice-collector: no notice for %s\n", qPrintable(path.toString()));

    // The output is opened after all the collecting, so a failure before this point leaves an
    // existing file untouched.
    QFile output(arguments[2]);
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "quilvo-notice-collector: cannot write %s\n", qPrintable(arguments[2]));
        return 1;
    }
    output.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return output.error() == QFileDevice::NoError ? 0 : 1;
}
