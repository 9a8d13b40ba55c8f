#include "Platform/Insertion/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <gtest/gtest.h>

namespace {

TEST(SystemClipboard, BackupKeepsEveryFormatAndRestoreBringsThemBack)
{
    SystemClipboard clipboard;
    auto *original = new QMimeData;
    original->setText(QStringLiteral("plain words"));
    original->setHtml(QStringLiteral("<b>rich words</b>"));
    original->setData(QStringLiteral("application/x-example"), QByteArray("\x00\x01\x02", 3));
    QGuiApplication::clipboard()->setMimeData(original);

    const ClipboardBackup backup = clipboard.backup();
    QStringList formats;
    for (const auto &[format, bytes] : backup.formats)
        formats.append(format);
    EXPECT_TRUE(formats.contains("text/plain"));
    EXPECT_TRUE(formats.contains("text/html"));
    EXPECT_TRUE(formats.contains("application/x-example"));

    clipboard.setText(QStringLiteral("dictated"));
    const QMimeData *replaced = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(replaced->text(), "dictated");
    EXPECT_FALSE(replaced->hasHtml());

    clipboard.restore(backup);
    const QMimeData *restored = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(restored->text(), "plain words");
    EXPECT_EQ(restored->html(), "<b>rich words</b>");
    EXPECT_EQ(restored->data(QStringLiteral("application/x-example")), QByteArray("\x00\x01\x02", 3));
}

TEST(SystemClipboard, EveryWriteMovesTheChangeCountOn)
{
    SystemClipboard clipboard;
    const quint64 start = clipboard.changeCount();
    clipboard.setText(QStringLiteral("one"));
    EXPECT_EQ(clipboard.changeCount(), start + 1);
    QGuiApplication::clipboard()->setText(QStringLiteral("written by someone else"));
    EXPECT_EQ(clipboard.changeCount(), start + 2);
    clipboard.restore(ClipboardBackup{{{QStringLiteral("text/plain"), QByteArray("back")}}});
    EXPECT_EQ(clipboard.changeCount(), start + 3);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "back");
}

TEST(SystemClipboard, AnEmptyClipboardBacksUpAsEmpty)
{
    QGuiApplication::clipboard()->clear();
    EXPECT_TRUE(SystemClipboard().backup().isEmpty());
}

} // namespace
