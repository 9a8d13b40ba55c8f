// Shows one window that takes the keyboard focus and prints, one line each,
// "focus" once it has it and "press <keycode>" / "release <keycode>" for
// every key event it receives (X11 keycodes); with --times, each key line
// ends in " at=<ms>", when it came, on the monotonic clock. Runs until
// terminated.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

class KeyWindow final : public QWidget {
public:
    explicit KeyWindow(bool times) : m_times(times) {}

protected:
    void focusInEvent(QFocusEvent *) override { report("focus"); }
    void keyPressEvent(QKeyEvent *event) override
    {
        reportKey(QByteArray("press ") + QByteArray::number(event->nativeScanCode()));
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        reportKey(QByteArray("release ") + QByteArray::number(event->nativeScanCode()));
    }

private:
    void reportKey(QByteArray line)
    {
        if (m_times)
            line += " at=" + QByteArray::number(qint64(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                          std::chrono::steady_clock::now().time_since_epoch())
                                                          .count()));
        report(line);
    }
    static void report(const QByteArray &line)
    {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }

    bool m_times;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    KeyWindow window(QApplication::arguments().contains(QStringLiteral("--times")));
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(320, 200);
    window.show();
    window.activateWindow();
    window.setFocus();
    return application.exec();
}
