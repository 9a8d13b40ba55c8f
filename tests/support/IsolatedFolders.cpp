#include "IsolatedFolders.h"

#include <QDir>

IsolatedFolders::IsolatedFolders()
    : m_saved{{"XDG_DATA_HOME", false, {}}, {"XDG_CONFIG_HOME", false, {}}, {"XDG_CACHE_HOME", false, {}}}
{
    EXPECT_TRUE(m_dir.isValid());
    const QString subfolders[] = {dataHome(), configHome(), path(QStringLiteral("cache"))};
    for (int i = 0; i < 3; ++i) {
        m_saved[i].present = qEnvironmentVariableIsSet(m_saved[i].name);
        m_saved[i].value = qgetenv(m_saved[i].name);
        QDir().mkpath(subfolders[i]);
        qputenv(m_saved[i].name, subfolders[i].toLocal8Bit());
    }
}

IsolatedFolders::~IsolatedFolders()
{
    for (const Saved &saved : m_saved) {
        if (saved.present)
            qputenv(saved.name, saved.value);
        else
            qunsetenv(saved.name);
    }
}
