// The Legal page's notices against what the built programs really load:
// every shared library a program names (its ELF "NEEDED" entries) must come
// from a package that has a notice.
#include "AccountPages/OpenSourceNotices.h"

#include "TestConfig.h"

#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Follows each built program from its file to a licence notice. readelf names the libraries it
// needs, ldd turns the names into paths, and dpkg-query finds the package and then the Debian
// source package, which must equal the key of a notice. All these tools run through run(), which
// gives back text only, so a tool that fails shows up later as a missing library or owner. The
// last test reads the notices' licence texts instead.
QString run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The C locale keeps the tools' output untranslated, as the parsing below looks for fixed
    // English words.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    // Also false when the program could not be started. The exit code is not looked at, because
    // dpkg-query reports failure when it knows only some of the paths, and its answers for the
    // others are still wanted.
    if (!process.waitForFinished(30000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The libraries the program names itself, by where the loader finds them.
QStringList neededLibraries(const QString &program)
{
    QStringList names;
    // Takes the name between the brackets: "(NEEDED) Shared library: [libm.so.6]" gives libm.so.6.
    static const QRegularExpression needed(QStringLiteral("\\(NEEDED\\)\\s+Shared library: \\[([^\\]]+)\\]"));
    for (auto it = needed.globalMatch(run(QStringLiteral("readelf"), {QStringLiteral("-d"), program})); it.hasNext();)
        names << it.next().captured(1);
    QStringList paths;
    // ldd also lists what the libraries need in turn, so its lines serve only to look up the names
    // from readelf.
    const QStringList lines = run(QStringLiteral("ldd"), {program}).split(QLatin1Char('\n'));
    for (const QString &name : names) {
        QString found = name; // unresolved: named as it is, and fails below
        for (const QString &line : lines) {
            // "libm.so.6 => /lib/libm.so.6 (0x...)" has the path as its third part. The loader
            // itself is listed without an arrow, as "/lib64/ld-linux-x86-64.so.2 (0x...)", and is
            // recognised by the end of its first part.
            const QStringList parts = line.trimmed().split(QLatin1Char(' '));
            if (parts.size() >= 3 && parts[0] == name && parts[1] == QLatin1String("=>"))
                found = parts[2];
            else if (!parts.isEmpty() && parts[0].endsWith(QLatin1Char('/') + name))
                found = parts[0];
        }
        paths << found;
    }
    return paths;
}

// The Debian source package behind each file, by the package that installed
// it; asked in one go, since every question reads dpkg's whole database. A
// merged /usr makes dpkg know some files only under their older /lib name.
QHash<QString, QString> sourcePackagesOwning(const QStringList &files)
{
    QHash<QString, QString> packageOf; // as asked -> package
    QStringList asked;
    // Links are resolved first. With a merged /usr, where /lib is a link, /lib/libm.so.6 is thus
    // asked for by its place under /usr/lib.
    for (const QString &file : files)
        asked << QFileInfo(file).canonicalFilePath();
    // The first round asks for the resolved paths, the second for the unanswered ones without
    // their /usr. The loop ends early once nothing is left to ask.
    for (int round = 0; round < 2 && !asked.isEmpty(); ++round) {
        const QString output = run(QStringLiteral("dpkg-query"), QStringList{QStringLiteral("-S")} + asked);
        for (const QString &line : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            // In "libc6:amd64: /usr/lib/libc.so.6" the first colon followed by a space comes after
            // the architecture, so the left part is "libc6:amd64" and the rest is the path.
            const qsizetype separator = line.indexOf(QLatin1String(": "));
            if (separator > 0) {
                // If several packages share the path, the first is taken; cutting at the colon
                // then drops the architecture, so "libc6:amd64" becomes "libc6".
                packageOf.insert(line.mid(separator + 2).trimmed(),
                                 line.left(separator).section(QLatin1Char(','), 0, 0).section(QLatin1Char(':'), 0, 0));
            }
        }
        QStringList again;
        for (const QString &path : asked) {
            // Dropping four characters removes "/usr" and keeps the slash: "/usr/lib/a.so" is
            // asked for again as "/lib/a.so".
            if (!packageOf.contains(path) && path.startsWith(QLatin1String("/usr/")))
                again << path.mid(4);
        }
        asked = again;
    }
    QHash<QString, QString> sourceOf;
    // A package that owns several of the files appears here more than once; its answers are equal,
    // so the later ones change nothing.
    const QStringList packages(packageOf.begin(), packageOf.end());
    const QString sources = run(QStringLiteral("dpkg-query"),
                                QStringList{QStringLiteral("-W"), QStringLiteral("-f=${Package}\t${source:Package}\n")}
                                    + packages);
    for (const QString &line : sources.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        sourceOf.insert(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1, 1));
    QHash<QString, QString> result;
    for (const QString &file : files) {
        const QString canonical = QFileInfo(file).canonicalFilePath();
        // A path answered in the second round was stored without its "/usr", so the shortened form
        // is tried when the full one is unknown.
        const QString package = packageOf.value(canonical, packageOf.value(canonical.mid(4)));
        // Files without an owner are left out, and the test reads that as an empty source. A
        // package whose source is not known stands under its own name.
        if (!package.isEmpty())
            result.insert(file, sourceOf.value(package, package));
    }
    return result;
}

TEST(OpenSourceNotices, EveryLibraryTheInstalledProgramsLoadHasANotice)
{
    const QList<OpenSourceNotice> notices = openSourceNotices();
    ASSERT_FALSE(notices.isEmpty());
    EXPECT_TRUE(filesWithoutNotice().isEmpty()) << "linked without a notice: "
                                                << filesWithoutNotice().join(QStringLiteral(", ")).toStdString();
    // Pairs rather than a set of libraries, so that a failure can name the program; a library that
    // several programs load is listed for each of them.
    QList<QPair<QString, QString>> loads; // program, library
    for (const char *program : {"Quilvo", "quilvo-speech-worker", "whisper-cli"}) {
        const QString path = QStringLiteral(QUILVO_TEST_BIN_DIR "/") + QLatin1String(program);
        ASSERT_TRUE(QFileInfo::exists(path)) << program;
        const QStringList libraries = neededLibraries(path);
        // An empty list would let the checks below pass without checking anything, for example
        // when readelf is not installed.
        EXPECT_FALSE(libraries.isEmpty()) << program;
        for (const QString &library : libraries)
            loads.append({QLatin1String(program), library});
    }
    QStringList files;
    for (const auto &[program, library] : loads)
        files << library;
    const QHash<QString, QString> sourceOf = sourcePackagesOwning(files);
    for (const auto &[program, library] : loads) {
        const QString source = sourceOf.value(library);
        EXPECT_FALSE(source.isEmpty()) << program.toStdString() << " loads " << library.toStdString()
                                       << ", which no package installed";
        // The key is compared with the source package, so one notice covers all the packages built
        // from the same source.
        const bool covered = std::any_of(notices.begin(), notices.end(),
                                         [&](const OpenSourceNotice &notice) { return notice.key == source; });
        EXPECT_TRUE(covered) << program.toStdString() << " loads " << library.toStdString() << " of "
                             << source.toStdString() << ", which has no notice";
    }
    // Guards against output that is read only in part: the three programs together must give more
    // than twenty pairs, repeats included.
    EXPECT_GT(loads.size(), 20);
}

TEST(OpenSourceNotices, LesserGplNoticesCarryTheLicenceTheyBuildOn)
{
    const QList<OpenSourceNotice> notices = openSourceNotices();
    // Gives end() when no title contains the text, so each result is checked with ASSERT_NE before
    // it is read.
    const auto find = [&](const char *title) {
        return std::find_if(notices.begin(), notices.end(),
                            [&](const OpenSourceNotice &notice) { return notice.title.contains(QLatin1String(title)); });
    };
    // The \s+ lets the version stand on its own indented line below the title, as it does in the
    // licence texts.
    const QRegularExpression lgpl3(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE\\s+Version 3"));
    const QRegularExpression gpl3(QStringLiteral("(?<!LESSER )GNU GENERAL PUBLIC LICENSE\\s+Version 3"));
    const QRegularExpression lgpl21(QStringLiteral("GNU LESSER GENERAL PUBLIC LICENSE\\s+Version 2.1"));
    const auto qt = find("Qt 6 (Application Framework)");
    ASSERT_NE(qt, notices.end());
    EXPECT_TRUE(qt->licenseText.contains(lgpl3));
    EXPECT_TRUE(qt->licenseText.contains(gpl3)) << "the LGPL version 3 is read with the GPL it adds to";
    const auto soxr = find("libsoxr");
    ASSERT_NE(soxr, notices.end());
    EXPECT_TRUE(soxr->licenseText.contains(lgpl21));
    // Every notice that points to a common licence carries its text.
    for (const OpenSourceNotice &notice : notices) {
        // A path to the LGPL-3 on the user's disk is not enough; the notice must hold the text of
        // the GPL version 3 itself.
        if (notice.licenseText.contains(QLatin1String("/usr/share/common-licenses/LGPL-3"))) {
            EXPECT_TRUE(notice.licenseText.contains(gpl3)) << notice.title.toStdString();
        }
        EXPECT_FALSE(notice.copyright.isEmpty()) << notice.title.toStdString();
    }
}

} // namespace
