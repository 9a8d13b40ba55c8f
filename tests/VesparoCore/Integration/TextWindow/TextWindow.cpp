// A window with one text field and one password field. It reads commands, one
// JSON object per line, on its standard input and answers each with one JSON
// line: {"op":"state"}, {"op":"focus","field":"text"|"password"},
// {"op":"set","text":...} (text and caret at its end), {"op":"copy","text":...}
// (owns the clipboard), {"op":"readClipboardSoon","ms":...} (reads it then,
// blocking, as editors do to enable their Paste; the state's "clipboardRead"
// says what came), {"op":"grab"} / {"op":"ungrab"} (the keyboard),
// {"op":"activateSoon","ms":...} (asks to be the active window then, as a
// click on it would make it), {"op":"quit"}. Once shown and focused it prints
// {"ready":true,"pid":...}.
#include <QApplication>
#include <QClipboard>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <unistd.h>

namespace {

void reply(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // The class name is the window's WM_CLASS, which names the application.
    const QStringList arguments = app.arguments();
    const qsizetype classIndex = arguments.indexOf(QStringLiteral("--class"));
    QApplication::setApplicationName(classIndex >= 0 && classIndex + 1 < arguments.size()
                                         ? arguments.at(classIndex + 1)
                                         : QStringLiteral("QuilvoTestWindow"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("Quilvo test window"));
    auto *text = new QLineEdit(&window);
    text->setObjectName(QStringLiteral("text"));
    auto *password = new QLineEdit(&window);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(text);
    layout->addWidget(password);
    window.resize(420, 120);
    window.show();
    window.activateWindow();
    text->setFocus();

    QString clipboardRead;
    const auto state = [&] {
        QJsonObject object;
        object.insert(QStringLiteral("clipboardRead"), clipboardRead);
        object.insert(QStringLiteral("text"), text->text());
        object.insert(QStringLiteral("password"), password->text());
        object.insert(QStringLiteral("clipboard"), QGuiApplication::clipboard()->text());
        object.insert(QStringLiteral("active"), window.isActiveWindow());
        object.insert(QStringLiteral("focus"), password->hasFocus() ? QStringLiteral("password")
                                                   : text->hasFocus() ? QStringLiteral("text")
                                                                      : QStringLiteral("none"));
        return object;
    };

    // The accessibility bridge holds each key event until the registry has
    // answered it (100 ms at most) and frees none it still holds at exit:
    // quitting a moment later lets the last typed keys through first.
    const auto quitSoon = [&app] { QTimer::singleShot(250, &app, &QCoreApplication::quit); };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            quitSoon();
            return;
        }
        pending.append(buffer, count);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QJsonObject command = QJsonDocument::fromJson(pending.left(end)).object();
            pending.remove(0, end + 1);
            const QString op = command.value(QStringLiteral("op")).toString();
            if (op == QLatin1String("focus")) {
                window.activateWindow();
                (command.value(QStringLiteral("field")).toString() == QLatin1String("password") ? password : text)
                    ->setFocus();
            } else if (op == QLatin1String("set")) {
                text->setText(command.value(QStringLiteral("text")).toString());
                text->end(false);
            } else if (op == QLatin1String("copy")) {
                QGuiApplication::clipboard()->setText(command.value(QStringLiteral("text")).toString());
            } else if (op == QLatin1String("readClipboardSoon")) {
                QTimer::singleShot(command.value(QStringLiteral("ms")).toInt(), &app,
                                   [&clipboardRead] { clipboardRead = QGuiApplication::clipboard()->text(); });
            } else if (op == QLatin1String("activateSoon")) {
                QTimer::singleShot(command.value(QStringLiteral("ms")).toInt(), &window, [&window, text] {
                    window.activateWindow();
                    text->setFocus();
                });
            } else if (op == QLatin1String("grab")) {
                text->grabKeyboard();
            } else if (op == QLatin1String("ungrab")) {
                text->releaseKeyboard();
            } else if (op == QLatin1String("quit")) {
                reply(state());
                input.setEnabled(false);
                quitSoon();
                return;
            }
            reply(state());
        }
    });

    // Ready once the window manager gave the window the focus.
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, &app, [&] {
        if (!window.isActiveWindow() || !text->hasFocus())
            return;
        readiness.stop();
        reply({{QStringLiteral("ready"), true}, {QStringLiteral("pid"), qint64(QCoreApplication::applicationPid())}});
    });
    readiness.start(20);
    return app.exec();
}
