#include "LocalExport.h"

#include "Platform/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The temporary's descriptor (which keeps it locked against the folder's
// stale-file cleanup) and, unless it was renamed, the file itself.
class Temporary {
public:
    ~Temporary()
    {
        if (!m_path.isEmpty() && !m_renamed)
            ::unlink(QFile::encodeName(m_path).constData());
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool create(const QString &folder) { return PrivateFiles::createTemporary(folder, m_fd, m_path) == 0; }
    const QString &path() const { return m_path; }

    // Owner-only whatever the writer did, on disk, then moved into place.
    bool commit(const QString &destination)
    {
        const QByteArray path = QFile::encodeName(m_path);
        if (::chmod(path.constData(), S_IRUSR | S_IWUSR) != 0)
            return false;
        const int written = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (written < 0)
            return false;
        const bool synced = ::fsync(written) == 0;
        ::close(written);
        if (!synced || ::rename(path.constData(), QFile::encodeName(destination).constData()) != 0)
            return false;
        m_renamed = true;
        return true;
    }

private:
    int m_fd = -1;
    QString m_path;
    bool m_renamed = false;
};

bool writeThroughTemporary(const QString &destination, const LocalExport::Writer &write)
{
    Temporary temporary;
    if (!temporary.create(QFileInfo(destination).absolutePath()))
        return false;
    try {
        write(temporary.path());
    } catch (...) {
        return false;
    }
    return temporary.commit(destination);
}

void showAlert(QMessageBox::Icon icon, const QString &message, const QString &detail)
{
    // Nothing waits for the answer: the alert runs on its own.
    auto *alert = new QMessageBox(icon, message, message, QMessageBox::Ok);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setInformativeText(detail);
    alert->setTextFormat(Qt::PlainText);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->show();
}

} // namespace

LocalExport::Dialogs LocalExport::systemDialogs()
{
    Dialogs dialogs;
    dialogs.chooseDestination = [](const QString &suggestedName) -> std::optional<QString> {
        const QString chosen = QFileDialog::getSaveFileName(nullptr, QString(), QDir::home().filePath(suggestedName));
        if (chosen.isEmpty())
            return std::nullopt;
        return chosen;
    };
    dialogs.showFailure = [](const QString &message, const QString &detail) {
        showAlert(QMessageBox::Warning, message, detail);
    };
    dialogs.showNotice = [](const QString &message, const QString &detail) {
        showAlert(QMessageBox::Information, message, detail);
    };
    return dialogs;
}

QString LocalExport::leftOutDetail(qsizetype count)
{
    return count == 1
        ? QStringLiteral("One saved item could not be read and was left out of the file. Everything else was saved.")
        : QStringLiteral("%1 saved items could not be read and were left out of the file. Everything else was saved.")
              .arg(count);
}

bool LocalExport::save(const QString &name, const Writer &write, const Dialogs &dialogs)
{
    return saveItems(
        name,
        [&write](const QString &path) {
            write(path);
            return qsizetype(0);
        },
        dialogs);
}

bool LocalExport::saveItems(const QString &name, const ItemWriter &write, const Dialogs &dialogs)
{
    const std::optional<QString> destination = dialogs.chooseDestination(name);
    if (!destination || destination->isEmpty())
        return false;
    qsizetype leftOut = 0;
    if (!writeThroughTemporary(*destination, [&](const QString &path) { leftOut = write(path); })) {
        dialogs.showFailure(failureMessage, failureDetail);
        return false;
    }
    if (leftOut > 0 && dialogs.showNotice)
        dialogs.showNotice(leftOutMessage, leftOutDetail(leftOut));
    return true;
}
