/*
 * Sends two recognisable keys through saving, rewriting, connection tests, loading and removal
 * while a message handler records what the process logs. The session's status and usage texts, and
 * the error messages of direct client calls, are collected next to the log. At the end neither key
 * may appear in either list. The handler has to be in place before the first key is saved and is
 * taken out again before the lists are searched.
 */
#include "Audio/AudioCuePlayer.h"
#include "Coordinator/RewriteSession.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/InMemorySecretStore.h"
#include "RewriteTestServer.h"
#include "Settings/AppSettings.h"
#include "Writing/RewriteTransport.h"
#include "WritingTestSupport.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

// Qt calls a message handler on whichever thread logs, so access to the list goes through this
// lock.
QMutex capturedLock;
QStringList captured;

void capture(QtMsgType, const QMessageLogContext &context, const QString &message)
{
    // The category is kept with the text, so a failing line shows which part of the program logged
    // it. It may be null, hence the check.
    QMutexLocker locker(&capturedLock);
    captured.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + message);
}

// Every message of the process while a key goes through the whole feature,
// with Qt's own debug output turned on as well.
TEST(RewriteKeyLogging, NoKeyInAnyLogLineOrShownText)
{
    // Two keys for two routes: this one is saved in the store, the other is only handed to the
    // connection test, as if typed but not yet saved.
    const QString key = QStringLiteral("sk-proj-Zq8LoggedNeverXy41");
    const QString pasted = QStringLiteral("sk-pasted-Kw2NeverLoggedPb7");
    RewriteTestServer server;
    ASSERT_TRUE(server.isListening());
    // Each object here is built on earlier ones, so the order of declaration also gives the right
    // order of destruction. The short limit is for the last answer below, which stalls.
    auto transport = RewriteTransportTesting::loopback(server.port(), 300ms);
    RewriteClient client(*transport);
    InMemorySecretStore secrets;
    RewriteKeyStore keys(secrets);
    RewriteSession session(client, keys);
    InMemoryPreferencesStore preferences;
    SilentCuePlayer cues;
    AppSettings settings(preferences, &cues);
    settings.setRewriteEnabled(true);

    QStringList shown;
    QObject::connect(&session, &RewriteSession::statusMessageChanged, [&](const QString &text) { shown << text; });
    QObject::connect(&session, &RewriteSession::lastUsageSummaryChanged, [&](const QString &text) { shown << text; });

    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(capture);

    ASSERT_TRUE(keys.save(RewriteProvider::openai, QStringLiteral(" ") + key));
    // One answer for each way out: success, an error message quoting the key, a refusal quoting
    // it, a body that is not JSON but holds it, and no answer in time.
    const RewriteTestServer::Reply answers[] = {
        {200, R"({"choices": [{"message": {"content": "ok"}}]})", {}, true, false},
        {200, (R"({"error": {"message": "Invalid key )" + key + R"("}})").toUtf8(), {}, true, false},
        {401, (R"({"error": {"message": ")" + key + R"("}})").toUtf8(), {}, true, false},
        {200, "not json " + key.toUtf8(), {}, true, false},
        {200, "", {}, true, true},
    };
    // Makes three requests per answer: a rewrite through the session, a connection test with the
    // pasted key and a direct call for another provider. Five answers give the 15 requests
    // expected below.
    for (const RewriteTestServer::Reply &reply : answers) {
        server.reply = reply;
        const QFuture<void> rewrite = session.rewriteLastTranscript(QStringLiteral("text"), settings);
        ASSERT_TRUE(waitFor(rewrite));
        const QFuture<void> test = session.testConnection(settings, pasted);
        ASSERT_TRUE(waitFor(test));
        const auto direct = client.rewrite(QStringLiteral("text"), RewriteProvider::google, QString(),
                                           QStringLiteral("x"), key);
        ASSERT_TRUE(waitFor(direct));
        if (!direct.result().isSuccess())
            shown << direct.result().error().message();
    }
    keys.load(RewriteProvider::openai);
    keys.remove(RewriteProvider::openai);

    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());

    EXPECT_GE(server.received.size(), 15);
    // Shows that a provider's message did get through with its key masked, so the searches below
    // are not passing on an empty list.
    EXPECT_TRUE(shown.contains("Invalid key [redacted] The local transcript was kept."));
    QMutexLocker locker(&capturedLock);
    for (const QString &line : captured + shown) {
        EXPECT_FALSE(line.contains(key)) << line.toStdString();
        EXPECT_FALSE(line.contains(pasted)) << line.toStdString();
    }
}

} // namespace
