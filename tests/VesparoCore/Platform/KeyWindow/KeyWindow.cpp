// Shows one window that takes the keyboard focus and prints, one line each,
// "focus" once it has it and "press <keycode>" / "release <keycode>" for
// every key event it receives (X11 keycodes). Runs until terminated.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include <cstdio>

namespace {

class KeyWindow final : public QWidget {
protected:
    void focusInEvent(QFocusEvent *) override { report("focus"); }
    void keyPressEvent(QKeyEvent *event) override
    {
        report(QByteArray("press ") + QByteArray::number(event->nativeScanCode()));
    }
    void keyReleaseEvent(QKeyEvent *event) override
    {
        report(QByteArray("release ") + QByteArray::number(event->nativeScanCode()));
    }

private:
    static void report(const QByteArray &line)
    {
        std::fputs(line.constData(), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    KeyWindow window;
    window.setFocusPolicy(Qt::StrongFocus);
    window.resize(320, 200);
    window.show();
    window.activateWindow();
    window.setFocus();
    return application.exec();
}
