// One large window that takes the keyboard focus and prints, one line each,
// "ready <window id>" once shown, "focus" when it gets the focus, "press
// <keycode>" for every key and "click <x> <y>" (root coordinates) for every
// mouse press it receives. Runs until terminated.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

void report(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

class TargetWindow final : public QWidget {
protected:
    void focusInEvent(QFocusEvent *) override { report("focus"); }
    void keyPressEvent(QKeyEvent *event) override { report("press " + QByteArray::number(event->nativeScanCode())); }
    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint global = event->globalPosition().toPoint();
        report("click " + QByteArray::number(global.x()) + ' ' + QByteArray::number(global.y()));
    }
    void paintEvent(QPaintEvent *) override {}
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    TargetWindow window;
    window.setWindowTitle(QStringLiteral("HUD target"));
    window.setFocusPolicy(Qt::StrongFocus);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0)); // a light backdrop for the screenshots
    window.setPalette(palette);
    window.setGeometry(0, 0, 1280, 800);
    window.show();
    window.activateWindow();
    window.setFocus();
    QTimer::singleShot(0, &window, [&window] { report("ready " + QByteArray::number(quint64(window.winId()))); });
    return application.exec();
}
