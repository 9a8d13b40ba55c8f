#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Gives a test its own data, config and cache folders: the XDG variables point
// into a fresh temporary folder until the object is destroyed.
class IsolatedFolders {
public:
    IsolatedFolders();
    ~IsolatedFolders();
    IsolatedFolders(const IsolatedFolders &) = delete;
    IsolatedFolders &operator=(const IsolatedFolders &) = delete;

    QString root() const { return m_dir.path(); }
    QString dataHome() const { return m_dir.path() + QStringLiteral("/data"); }
    QString configHome() const { return m_dir.path() + QStringLiteral("/config"); }
    // A scratch path below the root; the folder is not created.
    QString path(const QString &name) const { return m_dir.path() + QLatin1Char('/') + name; }

private:
    struct Saved {
        const char *name;
        bool present;
        QByteArray value;
    };
    QTemporaryDir m_dir;
    Saved m_saved[3];
};

// A test fixture whose every test runs in its own folders.
class IsolatedTest : public ::testing::Test {
protected:
    IsolatedFolders folders;
};
