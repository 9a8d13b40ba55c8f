#include "Common/BackgroundWork.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <algorithm>

// Qt's painting splits a large fill across Qt's own thread pool and waits for
// every part. Work of the app's own that holds every thread for a while (the
// dictionaries read at the start) must leave that pool free, or a paint of
// the main window waits for it.
TEST(BackgroundWork, LongJobsLeaveQtsPaintingItsThreads)
{
    QThreadPool &background = BackgroundWork::pool();
    const int jobs = std::max(background.maxThreadCount(), QThreadPool::globalInstance()->maxThreadCount()) + 1;
    QSemaphore started;
    QSemaphore done;
    for (int i = 0; i < jobs; ++i) {
        background.start([&] {
            started.release();
            done.tryAcquire(1, 10000);
        });
    }
    ASSERT_TRUE(started.tryAcquire(std::min(jobs, background.maxThreadCount()), 5000));

    QImage image(2000, 2000, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QElapsedTimer clock;
    clock.start();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(0, 0, 255, 128));
        painter.drawEllipse(image.rect());
    }
    const qint64 painted = clock.elapsed();
    done.release(jobs);
    background.waitForDone();

    // Waiting for the jobs would have taken their whole 10 s.
    EXPECT_LT(painted, 5000) << "the paint waited for the background work";
    EXPECT_EQ(image.pixelColor(1000, 1000).blue(), 255);
}
