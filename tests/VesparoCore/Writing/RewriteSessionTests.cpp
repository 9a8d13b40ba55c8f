/*
 * Drives RewriteSession through a real RewriteClient and transport against a loopback server that
 * plays the provider, with keys and settings held in memory. SetUp wires these parts together and
 * gives the server a valid chat answer. A test then changes keys, settings or `server.reply`,
 * starts an operation and hands its future to finish(), which runs the event loop until it ends;
 * the server answers on that loop, so nothing arrives without it. Outcomes are read from the
 * session, its recorded signals, the settings and the requests the server kept.
 */
#include "Audio/AudioCuePlayer.h"
#include "Coordinator/RewriteSession.h"
#include "Platform/InMemoryPreferencesStore.h"
#include "Platform/InMemorySecretStore.h"
#include "RewriteTestServer.h"
#include "Settings/AppSettings.h"
#include "Writing/RewriteTransport.h"
#include "WritingTestSupport.h"

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>

using namespace std::chrono_literals;

namespace {

// The values one signal carried, in order.
template <typename T>
struct Emissions {
    QList<T> values;
    qsizetype size() const { return values.size(); }
    // Needs at least one emission, as QList::first() must not be called on an empty list.
    const T &first() const { return values.first(); }
};

// T is named by the caller, Signal is deduced. The list is shared with the connected lambda, so
// the session can still emit after the test has dropped its own pointer.
template <typename T, typename Signal>
std::shared_ptr<Emissions<T>> record(const RewriteSession *session, Signal signal)
{
    auto emissions = std::make_shared<Emissions<T>>();
    QObject::connect(session, signal, [emissions](const T &value) { emissions->values.append(value); });
    return emissions;
}

// Builds the parts of a chat completion that these tests rely on: the text of one choice and the
// two token counts from which the cost is worked out.
QByteArray chatAnswer(const QString &text, qint64 input, qint64 output)
{
    return QJsonDocument(
               QJsonObject{{"choices", QJsonArray{QJsonObject{{"message", QJsonObject{{"content", text}}}}}},
                           {"usage", QJsonObject{{"prompt_tokens", input}, {"completion_tokens", output}}}})
        .toJson(QJsonDocument::Compact);
}

// A session over a provider played by a loopback server, with its own keys
// and settings.
class RewriteSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running against a port that does not
        // exist.
        ASSERT_TRUE(server.isListening());
        // Two seconds is well under the 15 that waitFor() allows, so a hanging transfer ends as a
        // failed operation before the test gives up.
        transport = RewriteTransportTesting::loopback(server.port(), 2s);
        client = std::make_unique<RewriteClient>(*transport);
        session = std::make_unique<RewriteSession>(*client, keys);
        // The fixed day makes the month key predictable: 14 March 2026 gives "2026-03".
        settings = std::make_unique<AppSettings>(preferences, &cues, [] { return QDate(2026, 3, 14); });
        settings->setRewriteEnabled(true);
        server.reply.body = chatAnswer(QStringLiteral("Polished text."), 1200, 300);
    }

    void finish(const QFuture<void> &operation)
    {
        // On failure this returns from finish() but not from the test that called it.
        ASSERT_TRUE(waitFor(operation));
        EXPECT_FALSE(session->isRunning());
    }

    // An index without a request gives an empty value, so a missing request shows up as a failed
    // comparison instead of a crash. The server stores header names in lower case.
    QByteArray sentKey(qsizetype index = 0) const
    {
        return server.received.value(index).headers.value("authorization");
    }

    // Members are destroyed from the bottom up: the session goes before the client and keys it
    // uses, and the client before its transport.
    RewriteTestServer server;
    std::unique_ptr<RewriteTransport> transport;
    std::unique_ptr<RewriteClient> client;
    InMemorySecretStore secrets;
    RewriteKeyStore keys{secrets};
    InMemoryPreferencesStore preferences;
    SilentCuePlayer cues;
    std::unique_ptr<AppSettings> settings;
    std::unique_ptr<RewriteSession> session;
};

TEST_F(RewriteSessionTest, RewriteShowsTextSummaryAndAddsToTheMonth)
{
    keys.save(RewriteProvider::openai, QStringLiteral("sk-stored"));
    const auto running = record<bool>(session.get(), &RewriteSession::isRunningChanged);
    const auto status = record<QString>(session.get(), &RewriteSession::statusMessageChanged);

    // Nothing has been processed by the event loop yet when the provider is changed below, so this
    // shows that the choice was fixed at the call.
    const QFuture<void> operation = session->rewriteLastTranscript(QStringLiteral("polish this"), *settings);
    // The request goes to the provider selected now, whatever is chosen later.
    settings->setRewriteProvider(RewriteProvider::anthropic);
    finish(operation);

    EXPECT_EQ(session->rewrittenText(), "Polished text.");
    // 1200 × 0.15 plus 300 × 0.6 is 360, per million 0.00036, which is shown as 0.0004.
    EXPECT_EQ(session->lastUsageSummary(),
              "1200 in / 300 out \u00B7 about $0.0004. estimate, billed by OpenAI, not by Quilvo.");
    EXPECT_EQ(session->statusMessage(), "Rewrite ready. Local dictation was not replaced.");
    // The month adds the exact cost, not the rounded one from the summary.
    EXPECT_DOUBLE_EQ(settings->rewriteMonthEstimateUSD(), 0.00036);
    EXPECT_EQ(settings->rewriteMonthKey(), "2026-03");
    // One change when the rewrite starts and one when it ends.
    EXPECT_EQ(running->size(), 2);
    EXPECT_EQ(status->size(), 2);
    EXPECT_EQ(status->first(), "Rewriting transcript text\u2026");

    ASSERT_EQ(server.received.size(), 1);
    EXPECT_EQ(server.received.first().target, "/v1/chat/completions");
    EXPECT_EQ(sentKey(), "Bearer sk-stored");
    const QJsonObject body = QJsonDocument::fromJson(server.received.first().body).object();
    EXPECT_EQ(body.value("model").toString(), "gpt-4o-mini");
    // The preset's instruction travels as the first message; with no preset chosen it is the
    // clean-up one.
    EXPECT_EQ(body.value("messages").toArray().at(0).toObject().value("content").toString(),
              RewritePreset(RewritePreset::cleanUp).instruction(QString()));
}

TEST_F(RewriteSessionTest, ChosenModelAndCustomPresetAreSent)
{
    keys.save(RewriteProvider::openai, QStringLiteral("sk-stored"));
    settings->setRewriteModel(QStringLiteral("gpt-4.1"));
    settings->setRewritePreset(RewritePreset::custom);
    settings->setRewriteCustomInstruction(QStringLiteral(" Use bullet points. "));
    finish(session->rewriteLastTranscript(QStringLiteral("text"), *settings));
    const QJsonObject body = QJsonDocument::fromJson(server.received.value(0).body).object();
    // The chosen model replaces the suggested one that the test above received.
    EXPECT_EQ(body.value("model").toString(), "gpt-4.1");
    EXPECT_EQ(body.value("messages").toArray().at(0).toObject().value("content").toString(),
              "Use bullet points. Return only the rewritten text.");
}

TEST_F(RewriteSessionTest, RefusalsOnlySetTheStatus)
{
    keys.save(RewriteProvider::openai, QStringLiteral("sk-stored"));
    // A good result has to exist first, or the checks below could not show that refusals leave it
    // alone.
    finish(session->rewriteLastTranscript(QStringLiteral("first"), *settings));
    ASSERT_EQ(session->rewrittenText(), "Polished text.");
    const QString summary = session->lastUsageSummary();
    // Connected after the first rewrite, so its two changes are not counted and 0 stands for the
    // refusals.
    const auto running = record<bool>(session.get(), &RewriteSession::isRunningChanged);

    settings->setRewriteEnabled(false);
    finish(session->rewriteLastTranscript(QStringLiteral("again"), *settings));
    EXPECT_EQ(session->statusMessage(), "Rewrite is off. The local transcript was kept.");

    settings->setRewriteEnabled(true);
    // A key is stored for OpenAI but none for Google, and one provider's key must not be used for
    // another.
    settings->setRewriteProvider(RewriteProvider::google);
    finish(session->rewriteLastTranscript(QStringLiteral("again"), *settings));
    EXPECT_EQ(session->statusMessage(),
              "Add a provider key in Preferences, then try rewrite again. The local transcript was kept.");

    // A field with nothing but blanks counts as empty, and Google has no stored key to fall back
    // on.
    finish(session->testConnection(*settings, QStringLiteral(" \n")));
    EXPECT_EQ(session->statusMessage(), "Paste a key for Google first.");

    EXPECT_EQ(session->rewrittenText(), "Polished text.");
    EXPECT_EQ(session->lastUsageSummary(), summary);
    EXPECT_EQ(running->size(), 0);
    // The one request is the first rewrite; no refusal reached the provider.
    EXPECT_EQ(server.received.size(), 1);

    session->note(QStringLiteral("Key saved."));
    EXPECT_EQ(session->statusMessage(), "Key saved.");
}

TEST_F(RewriteSessionTest, AFailedRewriteEmptiesTheEarlierResult)
{
    keys.save(RewriteProvider::openai, QStringLiteral("sk-stored"));
    finish(session->rewriteLastTranscript(QStringLiteral("first"), *settings));
    ASSERT_FALSE(session->lastUsageSummary().isEmpty());

    // Unlike the refusals above, a blank transcript does clear the earlier text and summary.
    finish(session->rewriteLastTranscript(QStringLiteral("  \n "), *settings));
    EXPECT_EQ(session->statusMessage(), "There is no local transcript to rewrite.");
    EXPECT_EQ(session->rewrittenText(), "");
    EXPECT_EQ(session->lastUsageSummary(), "");

    // Produces a result again, so that the 503 has something to clear.
    finish(session->rewriteLastTranscript(QStringLiteral("first"), *settings));
    ASSERT_FALSE(session->rewrittenText().isEmpty());
    server.reply.status = 503;
    finish(session->rewriteLastTranscript(QStringLiteral("second"), *settings));
    EXPECT_EQ(session->statusMessage(), "The provider returned HTTP 503. The local transcript was kept.");
    EXPECT_EQ(session->rewrittenText(), "");
    EXPECT_EQ(session->lastUsageSummary(), "");
    // Two of the four calls succeeded, 0.00072 in all; the blank transcript and the 503 add
    // nothing.
    EXPECT_DOUBLE_EQ(settings->rewriteMonthEstimateUSD(), 2 * 0.00036);
}

TEST_F(RewriteSessionTest, ConnectionTestWithAPastedKeyFillsAnEmptyModel)
{
    keys.save(RewriteProvider::openai, QStringLiteral("sk-stored"));
    server.reply.body = R"({"data": [{"id": "gpt-4.1"}, {"id": "gpt-4o-mini"}]})";
    const auto status = record<QString>(session.get(), &RewriteSession::statusMessageChanged);

    finish(session->testConnection(*settings, QStringLiteral("  sk-pasted\n")));
    // The pasted key is trimmed and goes ahead of the stored one, but testing does not save it:
    // the store still holds "sk-stored".
    EXPECT_EQ(sentKey(), "Bearer sk-pasted");
    EXPECT_EQ(keys.load(RewriteProvider::openai), "sk-stored");
    // The server sent these the other way round; the provider's suggested model comes first here.
    EXPECT_EQ(session->availableModels(), (QStringList{"gpt-4o-mini", "gpt-4.1"}));
    // No model was chosen yet, so the test fills one in and also writes it to the preferences.
    EXPECT_EQ(settings->rewriteModel(), "gpt-4o-mini");
    EXPECT_EQ(preferences.string(QStringLiteral("rewriteModel")), "gpt-4o-mini");
    EXPECT_EQ(session->statusMessage(), "Connected. Dictation still stays on this computer.");
    ASSERT_EQ(status->size(), 2);
    EXPECT_EQ(status->first(), "Testing connection\u2026");

    // With the field empty the stored key is used; a chosen model stays.
    settings->setRewriteModel(QStringLiteral("gpt-4.1"));
    finish(session->testConnection(*settings, QString()));
    EXPECT_EQ(sentKey(1), "Bearer sk-stored");
    EXPECT_EQ(settings->rewriteModel(), "gpt-4.1");

    // The error body repeats the stored key. The status expected below gives the HTTP code alone,
    // so that text never gets to the screen.
    server.reply = {401, R"({"error": {"message": "bad key sk-stored"}})", {}, true, false};
    finish(session->testConnection(*settings, QString()));
    // A failed test also drops the models listed by the earlier successful one.
    EXPECT_EQ(session->availableModels(), QStringList());
    EXPECT_EQ(session->statusMessage(), "The provider returned HTTP 401. The local transcript was kept.");
}

} // namespace
