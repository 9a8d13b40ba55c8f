#include "BackgroundWork.h"

#include <QCoreApplication>
#include <QThreadPool>

QThreadPool &BackgroundWork::pool()
{
    static QThreadPool *const threads = [] {
        auto *made = new QThreadPool;
        made->setObjectName(QStringLiteral("BackgroundWork"));
        // Never freed: it is waited for as the application object goes, and
        // then holds nothing worth giving back at the process's end.
        qAddPostRoutine([] { BackgroundWork::pool().waitForDone(); });
        return made;
    }();
    return *threads;
}
