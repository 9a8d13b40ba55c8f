// The settings part of a desktop portal on the bus given on the command line:
//   --address <bus address> [--scheme <n>] [--no-scheme]
// It owns org.freedesktop.portal.Desktop and answers Read for
// "org.freedesktop.appearance" "color-scheme" with <n> (a variant in a
// variant, as the real portal does); with --no-scheme it answers NotFound.
// It prints "ready" once its name is on the bus. Commands on standard input,
// one per line, each answered with "ok" once done:
//   set <n>    change the value and send SettingChanged
//   other      send SettingChanged for an unrelated key
// It runs until its input closes or it is ended.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>

#include <cstdio>
#include <optional>
#include <unistd.h>

namespace {

const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

class FakeSettings : public QDBusVirtualObject {
public:
    explicit FakeSettings(std::optional<uint> scheme) : m_scheme(scheme) {}

    void setScheme(uint scheme) { m_scheme = scheme; }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QDBusMessage reply;
        const QList<QVariant> arguments = message.arguments();
        if (message.interface() == settingsInterface && message.member() == QLatin1String("Read")
            && arguments.size() == 2 && arguments.at(0).toString() == QLatin1String("org.freedesktop.appearance")
            && arguments.at(1).toString() == QLatin1String("color-scheme") && m_scheme) {
            const QDBusVariant inner(QVariant::fromValue(*m_scheme));
            reply = message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner))));
        } else if (message.interface() == settingsInterface && message.member() == QLatin1String("Read")) {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                             QStringLiteral("Requested setting not found"));
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not offered by the fake"));
        }
        QDBusConnection(connection).send(reply);
        return true;
    }

private:
    std::optional<uint> m_scheme;
};

void announce(QDBusConnection &bus, const QString &nameSpace, const QString &key, uint value)
{
    QDBusMessage signal = QDBusMessage::createSignal(portalPath, settingsInterface, QStringLiteral("SettingChanged"));
    signal << nameSpace << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    bus.send(signal);
    bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId")));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("bus address"), QStringLiteral("address"));
    const QCommandLineOption scheme(QStringLiteral("scheme"), QStringLiteral("color-scheme value"), QStringLiteral("n"),
                                    QStringLiteral("0"));
    const QCommandLineOption noScheme(QStringLiteral("no-scheme"), QStringLiteral("answer NotFound"));
    parser.addOptions({address, scheme, noScheme});
    parser.process(app);

    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), QStringLiteral("fake-portal"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot connect to the bus\n");
        return 1;
    }
    FakeSettings settings(parser.isSet(noScheme) ? std::nullopt : std::optional<uint>(parser.value(scheme).toUInt()));
    if (!bus.registerVirtualObject(portalPath, &settings)
        || !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
        std::fprintf(stderr, "cannot take the portal's name\n");
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char line[256];
        if (!std::fgets(line, sizeof line, stdin)) {
            app.quit();
            return;
        }
        const QList<QByteArray> words = QByteArray(line).trimmed().split(' ');
        if (words.value(0) == "set") {
            const uint value = words.value(1).toUInt();
            settings.setScheme(value);
            announce(bus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), value);
        } else if (words.value(0) == "other") {
            announce(bus, QStringLiteral("org.freedesktop.appearance"), QStringLiteral("accent-color"), 1);
        }
        std::printf("ok\n");
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
