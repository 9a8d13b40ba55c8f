// A media player that answers the player interface on the bus given on the
// command line, for tests:
//   --address <bus address> --name <bus name> [--paused] [--keeps-playing]
//   [--answer-delay-ms <n>] --log <file>
// Every player command it receives is appended to the log file as one line
// ("Pause", "Play", "PlayPause") before it answers. It prints "ready" once its
// name is on the bus and runs until it is ended.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFile>
#include <QTimer>

#include <cstdio>

namespace {

const QString playerInterface = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Answers the bus by hand instead of through an adaptor. Commands change m_playing, and a later
// Get of PlaybackStatus reports it, so a test can see the effect of what it sent.
class StubPlayer : public QDBusVirtualObject {
public:
    // The log is opened for appending, so lines from an earlier run on the same file stay in front
    // of the new ones.
    StubPlayer(bool playing, bool keepsPlaying, int answerDelayMs, const QString &logFile)
        : m_playing(playing), m_keepsPlaying(keepsPlaying), m_answerDelayMs(answerDelayMs), m_log(logFile)
    {
        m_log.open(QIODevice::WriteOnly | QIODevice::Append);
    }

    QString introspect(const QString &) const override { return {}; }

    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QDBusMessage reply;
        // Just a Get with two arguments for PlaybackStatus of the player interface is answered.
        // Another property, GetAll or Set ends in the error reply below.
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")
            && message.member() == QLatin1String("Get") && message.arguments().size() == 2
            && message.arguments().at(0).toString() == playerInterface
            && message.arguments().at(1).toString() == QLatin1String("PlaybackStatus")) {
            reply = message.createReply(
                QVariant::fromValue(QDBusVariant(m_playing ? QStringLiteral("Playing") : QStringLiteral("Paused"))));
        } else if (message.interface() == playerInterface && isCommand(message.member())) {
            // Written and flushed before the reply is even built, so a test that has the answer,
            // or is still waiting for a late one, already finds the line in the file.
            m_log.write(message.member().toUtf8() + '\n');
            m_log.flush();
            // With keepsPlaying the command is logged and answered as a success, but the status
            // stays as it was at the start. Otherwise PlayPause flips it: Playing becomes Paused,
            // and the next one turns it back.
            if (!m_keepsPlaying) {
                if (message.member() == QLatin1String("Play"))
                    m_playing = true;
                else if (message.member() == QLatin1String("Pause"))
                    m_playing = false;
                else
                    m_playing = !m_playing;
            }
            reply = message.createReply();
        } else {
            reply = message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("not offered by the stub"));
        }
        // The reply is already filled in here, so a late answer tells the state at the time of the
        // question: with a delay of 500 ms, a Get followed 100 ms later by Pause still says
        // Playing. The timer leaves the event loop free to take that Pause meanwhile.
        if (m_answerDelayMs > 0) {
            QDBusConnection bus = connection;
            QTimer::singleShot(m_answerDelayMs, [bus, reply]() mutable { bus.send(reply); });
        } else {
            QDBusConnection(connection).send(reply);
        }
        // True also after an error reply: it tells Qt that the message is dealt with, so Qt sends
        // no answer of its own.
        return true;
    }

private:
    static bool isCommand(const QString &member)
    {
        return member == QLatin1String("Play") || member == QLatin1String("Pause")
            || member == QLatin1String("PlayPause");
    }

    bool m_playing;
    bool m_keepsPlaying;
    int m_answerDelayMs;
    QFile m_log;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address(QStringLiteral("address"), QStringLiteral("bus address"), QStringLiteral("address"));
    const QCommandLineOption name(QStringLiteral("name"), QStringLiteral("bus name"), QStringLiteral("name"));
    const QCommandLineOption paused(QStringLiteral("paused"), QStringLiteral("start paused"));
    const QCommandLineOption keepsPlaying(QStringLiteral("keeps-playing"), QStringLiteral("never stop"));
    const QCommandLineOption delay(QStringLiteral("answer-delay-ms"), QStringLiteral("answer late"), QStringLiteral("ms"),
                                   QStringLiteral("0"));
    const QCommandLineOption log(QStringLiteral("log"), QStringLiteral("command log"), QStringLiteral("file"));
    parser.addOptions({address, name, paused, keepsPlaying, delay, log});
    parser.process(app);

    QDBusConnection bus = QDBusConnection::connectToBus(parser.value(address), QStringLiteral("stub"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "cannot reach the bus\n");
        return 1;
    }
    // toInt gives 0 for text that is not a number, which means an immediate answer.
    StubPlayer player(!parser.isSet(paused), parser.isSet(keepsPlaying), parser.value(delay).toInt(),
                      parser.value(log));
    // The object goes first: a client that sees the name appear can call the player at once.
    if (!bus.registerVirtualObject(QStringLiteral("/org/mpris/MediaPlayer2"), &player)
        || !bus.registerService(parser.value(name))) {
        std::fprintf(stderr, "cannot register on the bus\n");
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered, so without the flush a waiting test would not see the line
    // while the stub runs.
    std::fflush(stdout);
    return QCoreApplication::exec();
}
