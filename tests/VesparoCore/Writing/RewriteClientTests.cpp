/*
 * Runs RewriteClient against a loopback HTTP server and checks both the requests that arrive there
 * and what the client makes of the answers. For a provider, answer() builds the canned reply and
 * wireFormat() the request expected for it; the parameterised tests combine the two. The fixture
 * owns the server, the transport and the client: a test sets server.reply before it calls the
 * client and reads server.received or server.connections afterwards. The tests at the end call
 * static functions of the client and need no network.
 */
#include "RewriteTestServer.h"
#include "Writing/RewriteClient.h"
#include "Writing/RewriteTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace std::chrono_literals;

// GoogleTest finds this by argument-dependent lookup, so it stands outside the unnamed namespace
// below. Failure messages then show the provider's raw value.
void PrintTo(const RewriteProvider &provider, std::ostream *out)
{
    *out << provider.rawValue().toStdString();
}

namespace {

using Kind = RewriteClientError::Kind;

// Distinctive enough that a search for it in targets, bodies and messages cannot match by chance.
const QString kKey = QStringLiteral("sk-test-QuilvoDistinctiveKey-7f3a9c");
const QString kInstruction = QStringLiteral("Clean up this dictated text.");
// The user message as it must arrive: the fixture sends "  hello there \n", so the client has to
// trim the transcript and put the fixed preface and a blank line before it.
const QString kUserText = QStringLiteral("Transcript text only. Do not ask for audio.\n\nhello there");

// Text that does not parse, or holds an array at the top, gives an empty object, so a bad request
// body shows up as a failed comparison. Comparing objects also ignores member order and spacing.
QJsonObject json(const QByteArray &bytes)
{
    return QJsonDocument::fromJson(bytes).object();
}

QByteArray jsonBytes(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A provider's successful answer: the texts (joined by the client where the
// format has several parts) and the token counts.
QByteArray answer(const RewriteProvider &provider, const QStringList &parts, qint64 input, qint64 output)
{
    // Used as they are for Anthropic and Google; the chat format has a single content string and
    // takes the joined text instead.
    QJsonArray textParts;
    for (const QString &part : parts)
        textParts.append(QJsonObject{{"type", "text"}, {"text", part}});
    switch (provider.value()) {
    case RewriteProvider::openai:
    case RewriteProvider::openrouter:
        // The newline is the separator the client itself must put between parts, so one expected
        // text serves all four providers.
        return jsonBytes({{"id", "chatcmpl-1"},
                          {"choices", QJsonArray{QJsonObject{{"index", 0},
                                                             {"message", QJsonObject{{"role", "assistant"},
                                                                                     {"content", parts.join('\n')}}}}}},
                          {"usage", QJsonObject{{"prompt_tokens", input}, {"completion_tokens", output}}}});
    case RewriteProvider::anthropic:
        return jsonBytes({{"content", textParts},
                          {"usage", QJsonObject{{"input_tokens", input}, {"output_tokens", output}}}});
    case RewriteProvider::google:
        return jsonBytes(
            {{"candidates", QJsonArray{QJsonObject{{"content", QJsonObject{{"role", "model"}, {"parts", textParts}}}}}},
             {"usageMetadata", QJsonObject{{"promptTokenCount", input}, {"candidatesTokenCount", output}}}});
    }
    // Reached only by a value that matches no case above. A provider added to the enumeration
    // needs its own case here and in wireFormat(), or its tests run against an empty body.
    return {};
}

// The request one provider should receive. Header names are in lower case because that is how the
// tests look them up in the received headers.
struct WireFormat {
    RewriteProvider provider;
    const char *rewritePath;
    const char *modelsPath;
    const char *keyHeader;
    QByteArray keyValue;
    QJsonObject body;
};

// Written out by hand instead of being taken from the client, so that a change in what the client
// sends makes the comparison fail. The initialisers follow the field order of WireFormat.
WireFormat wireFormat(const RewriteProvider &provider)
{
    // Shared by OpenAI and OpenRouter, whose requests differ in path and suggested model but not
    // in shape.
    const QJsonObject chat{{"model", provider.suggestedModel()},
                           {"temperature", 0.2},
                           {"messages", QJsonArray{QJsonObject{{"role", "system"}, {"content", kInstruction}},
                                                   QJsonObject{{"role", "user"}, {"content", kUserText}}}}};
    switch (provider.value()) {
    case RewriteProvider::openai:
        return {provider, "/v1/chat/completions", "/v1/models", "authorization", "Bearer " + kKey.toUtf8(), chat};
    case RewriteProvider::openrouter:
        return {provider, "/api/v1/chat/completions", "/api/v1/models", "authorization", "Bearer " + kKey.toUtf8(),
                chat};
    // Here the instruction is a top-level member and not a message, and the key goes without the
    // "Bearer " prefix. Bodies are compared whole, so a temperature sent to this provider would
    // fail the test.
    case RewriteProvider::anthropic:
        return {provider,
                "/v1/messages",
                "/v1/models",
                "x-api-key",
                kKey.toUtf8(),
                {{"model", provider.suggestedModel()},
                 {"max_tokens", 1024},
                 {"system", kInstruction},
                 {"messages", QJsonArray{QJsonObject{{"role", "user"}, {"content", kUserText}}}}}};
    // The model is part of the path and absent from the body. The path spells it out, so it must
    // change together with suggestedModel() for this provider.
    case RewriteProvider::google:
        return {provider,
                "/v1beta/models/gemini-2.0-flash:generateContent",
                "/v1beta/models",
                "x-goog-api-key",
                kKey.toUtf8(),
                {{"systemInstruction", QJsonObject{{"parts", QJsonArray{QJsonObject{{"text", kInstruction}}}}}},
                 {"contents", QJsonArray{QJsonObject{{"role", "user"},
                                                     {"parts", QJsonArray{QJsonObject{{"text", kUserText}}}}}}}}};
    }
    return {};
}

// Turns a future into a plain result, so that tests read top to bottom.
template <typename T>
RewriteResult<T> await(const QFuture<RewriteResult<T>> &future)
{
    // Calling result() on an unfinished future blocks the thread. Returning a status of -1 instead
    // lets the test fail in its own comparison.
    if (!waitFor(future))
        return RewriteClientError::httpStatus(-1); // never a real outcome
    return future.result();
}

// A client whose requests reach a server of the test's own.
class RewriteOverLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running, so no test goes on with the
        // port of a server that is not listening.
        ASSERT_TRUE(server.isListening());
        // Long enough for a 16 MiB answer on a busy machine; a stalled answer
        // is waited for with a short limit of its own.
        useTimeout(5s);
        // Every answer offers a cookie; none may come back.
        server.reply.headers = {{"Set-Cookie", "session=abc; Path=/"}};
    }

    // The transcript has white space at both ends on purpose; kUserText holds it trimmed. With the
    // default model the client has to fall back to the provider's suggested one.
    RewriteResult<RewriteOutput> rewrite(const RewriteProvider &provider, const QString &model = QString(),
                                         const QString &key = kKey)
    {
        return await(client->rewrite(QStringLiteral("  hello there \n"), provider, model, kInstruction, key));
    }

    // The limit is fixed when the transport is created, so another limit means a new transport and
    // a new client on top of it. The server and its counters stay as they are.
    void useTimeout(std::chrono::milliseconds timeout)
    {
        // The client was built on the old transport, which the next assignment destroys, so it has
        // to go first.
        client.reset();
        transport = RewriteTransportTesting::loopback(server.port(), timeout);
        client = std::make_unique<RewriteClient>(*transport);
    }

    // Members are destroyed in reverse order: the client first, then the transport it was built
    // on, then the server. Keep this order of declaration.
    RewriteTestServer server;
    std::unique_ptr<RewriteTransport> transport;
    std::unique_ptr<RewriteClient> client;
};

// Adds the parameter through WithParamInterface, because the base fixture already derives from
// ::testing::Test and also serves the plain TEST_F cases.
class RewriteWireFormat : public RewriteOverLoopback, public ::testing::WithParamInterface<RewriteProvider> {};

TEST_P(RewriteWireFormat, RewriteSendsTheProviderRequestAndReadsTextAndUsage)
{
    const WireFormat wire = wireFormat(GetParam());
    // The outer spaces must be trimmed and the inner break kept: the parts join to "  Hello
    // there.\nSecond part. " and come out as "Hello there.\nSecond part.".
    server.reply.body = answer(GetParam(), {"  Hello there.", "Second part. "}, 1200, 300);

    // Two rounds, because a cookie taken from the first answer could only come back with the
    // second request. The blank model must become the suggested one, and the white space around
    // the key must not reach the header.
    for (int round = 0; round < 2; ++round) {
        const RewriteResult<RewriteOutput> result = rewrite(GetParam(), QStringLiteral("  "), QStringLiteral(" \n") + kKey + QStringLiteral("\t"));
        ASSERT_TRUE(result.isSuccess()) << result.error().message().toStdString();
        EXPECT_EQ(result.value().text, "Hello there.\nSecond part.");
        const RewriteRates rates = GetParam().estimateRatesPerMillion();
        // Rates are per million tokens. At rates of 1 and 2, for example, 1200 and 300 tokens
        // would cost 0.0012 + 0.0006 = 0.0018. Dividing by 1e6 keeps the sum in floating point; an
        // integer divisor would give 0.
        EXPECT_EQ(result.value().usage, (RewriteUsage{1200, 300, 1200 / 1e6 * rates.input + 300 / 1e6 * rates.output}));
    }

    // Checked before the loop, which would pass without testing anything if the list were empty.
    ASSERT_EQ(server.received.size(), 2);
    for (const RewriteTestServer::Received &request : server.received) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, wire.rewritePath);
        EXPECT_EQ(request.headers.value(wire.keyHeader), wire.keyValue);
        // For a missing header value() returns an empty array, so this also checks that the other
        // providers are not sent an Anthropic version.
        EXPECT_EQ(request.headers.value("anthropic-version"),
                  GetParam() == RewriteProvider::anthropic ? QByteArray("2023-06-01") : QByteArray());
        EXPECT_EQ(request.headers.value("content-type"), "application/json");
        EXPECT_FALSE(request.headers.contains("cookie"));
        EXPECT_EQ(json(request.body), wire.body);
        // The key travels in its header only.
        EXPECT_FALSE(request.target.contains(kKey.toUtf8()));
        EXPECT_FALSE(request.body.contains(kKey.toUtf8()));
    }
}

TEST_P(RewriteWireFormat, ConnectionTestListsModelsWithTheSuggestedOneFirst)
{
    const WireFormat wire = wireFormat(GetParam());
    const QString suggested = GetParam().suggestedModel();
    // The suggested model is listed second, so the client has to move it to the front. Google's
    // names carry a "models/" prefix, which must be gone from the result.
    if (GetParam() == RewriteProvider::google)
        server.reply.body = jsonBytes({{"models", QJsonArray{QJsonObject{{"name", "models/gemini-1.5-pro"}},
                                                             QJsonObject{{"name", "models/" + suggested}}}}});
    else
        server.reply.body = jsonBytes(
            {{"data", QJsonArray{QJsonObject{{"id", "other-model"}}, QJsonObject{{"id", suggested}}}}});

    // The line break after the key must be trimmed: the header is compared with the bare key
    // further down.
    const RewriteResult<QStringList> result = await(client->testConnection(GetParam(), kKey + QStringLiteral("\n")));
    ASSERT_TRUE(result.isSuccess()) << result.error().message().toStdString();
    EXPECT_EQ(result.value(),
              (QStringList{suggested, GetParam() == RewriteProvider::google ? "gemini-1.5-pro" : "other-model"}));

    ASSERT_EQ(server.received.size(), 1);
    const RewriteTestServer::Received &request = server.received.first();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, wire.modelsPath);
    EXPECT_EQ(request.headers.value(wire.keyHeader), wire.keyValue);
    EXPECT_EQ(request.headers.value("anthropic-version"),
              GetParam() == RewriteProvider::anthropic ? QByteArray("2023-06-01") : QByteArray());
    EXPECT_FALSE(request.headers.contains("cookie"));
    EXPECT_TRUE(request.body.isEmpty());
}

TEST_P(RewriteWireFormat, UnusableAnswersAndProviderErrors)
{
    // The expected error may be given as a bare Kind, which converts to RewriteClientError;
    // provider messages need the full object because their text is compared too.
    struct Case {
        const char *name;
        QByteArray body;
        RewriteClientError expected;
    };
    // In the white space case the parts are joined and trimmed to nothing, which counts as
    // unusable and not as an empty success. The last case names the key twice, so masking just the
    // first occurrence would fail.
    const Case cases[] = {
        {"malformed JSON", "{\"choices\": [", Kind::invalidResponse},
        {"not an object", "[1, 2]", Kind::invalidResponse},
        {"empty object", "{}", Kind::invalidResponse},
        {"text of white space", answer(GetParam(), {" \n\t", "  "}, 5, 5), Kind::invalidResponse},
        {"error holding the key",
         jsonBytes({{"error", QJsonObject{{"message", "Incorrect API key provided: " + kKey + " (" + kKey + ")."},
                                          {"type", "invalid_request_error"}}}}),
         RewriteClientError::providerMessage(QStringLiteral("Incorrect API key provided: [redacted] ([redacted])."))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        server.reply.body = c.body;
        const RewriteResult<RewriteOutput> result = rewrite(GetParam());
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_FALSE(result.error().message().contains(kKey));
    }

    // An "error" of another shape is no error: the answer's text counts.
    QJsonObject body = json(answer(GetParam(), {"Fine."}, 1, 1));
    body.insert("error", "something");
    server.reply.body = jsonBytes(body);
    const RewriteResult<RewriteOutput> result = rewrite(GetParam());
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value().text, "Fine.");
    // The closing sentence is added after one space, and no full stop is supplied: the one before
    // it here comes from the provider's own text.
    EXPECT_EQ(RewriteClientError::providerMessage(QStringLiteral("Incorrect API key provided: [redacted].")).message(),
              "Incorrect API key provided: [redacted]. The local transcript was kept.");
}

TEST_P(RewriteWireFormat, AnswerWithoutUsageCostsNothing)
{
    // Both names are removed so that one body serves all the providers; removing a member that
    // does not exist changes nothing. The counts of 7 would show up in the result if they were
    // still read.
    QJsonObject body = json(answer(GetParam(), {"Done."}, 7, 7));
    body.remove("usage");
    body.remove("usageMetadata");
    server.reply.body = jsonBytes(body);
    const RewriteResult<RewriteOutput> result = rewrite(GetParam());
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value().usage, (RewriteUsage{0, 0, 0.0}));
}

// The last argument names each instance after the provider's raw value. GoogleTest accepts only
// unique names of ASCII letters, digits and underscores, so a raw value with a hyphen would need
// converting here.
INSTANTIATE_TEST_SUITE_P(Providers, RewriteWireFormat,
                         ::testing::Values(RewriteProvider::openai, RewriteProvider::anthropic,
                                           RewriteProvider::google, RewriteProvider::openrouter),
                         [](const auto &info) { return info.param.rawValue().toStdString(); });

// What the transport makes of a refused, failed or unusable transfer; the
// provider varies from case to case, the transport is the same for all.
TEST_F(RewriteOverLoopback, FailedTransfersBecomeStatusesOrUnusableAnswers)
{
    // The target of the redirect below. It exists to show that nobody connects to it, which would
    // happen if the transport followed the Location header with the key in hand.
    RewriteTestServer elsewhere;
    ASSERT_TRUE(elsewhere.isListening());
    // A good answer, made too long by white space that JSON allows.
    const QByteArray good = answer(RewriteProvider::google, {"fine"}, 1, 1);
    // The sizes cancel out: good.size() + (maximumBodySize + 1 - good.size()) is one byte over the
    // limit. The JSON stays valid, so only its length can make the answer unusable.
    const QByteArray oversized = good + QByteArray(RewriteTransport::maximumBodySize + 1 - good.size(), ' ');
    struct Case {
        const char *name;
        RewriteProvider provider;
        RewriteTestServer::Reply reply;
        RewriteClientError expected;
        // Cases that leave this out get the fixture's usual limit; the stalled one sets a short
        // limit, since it has to run until the limit expires.
        std::chrono::milliseconds timeout = 5s;
    };
    // The two flags that end each reply say whether the length is announced and whether the answer
    // stalls. A status of 401 wins over the message in its body, which is not shown at all. A
    // stalled answer yields 0 although its reply was set up with 200.
    const Case cases[] = {
        {"401 with a message", RewriteProvider::openai,
         {401, jsonBytes({{"error", QJsonObject{{"message", "Bad key " + kKey}}}}), {}, true, false},
         RewriteClientError::httpStatus(401)},
        {"429", RewriteProvider::anthropic, {429, "{}", {}, true, false}, RewriteClientError::httpStatus(429)},
        {"500", RewriteProvider::google, {500, "oops", {}, true, false}, RewriteClientError::httpStatus(500)},
        {"503", RewriteProvider::openrouter, {503, "", {}, true, false}, RewriteClientError::httpStatus(503)},
        {"stalled", RewriteProvider::openai, {200, "", {}, true, true}, RewriteClientError::httpStatus(0), 400ms},
        {"redirect", RewriteProvider::anthropic,
         {302, "", {{"Location", QStringLiteral("http://127.0.0.1:%1/v1/messages").arg(elsewhere.port()).toUtf8()}},
          true, false},
         RewriteClientError::httpStatus(302)},
        {"oversized with its length", RewriteProvider::google, {200, oversized, {}, true, false}, Kind::invalidResponse},
        {"oversized until closed", RewriteProvider::google, {200, oversized, {}, false, false},
         Kind::invalidResponse},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new transport and client, so nothing carries over from the failure
        // before it.
        useTimeout(c.timeout);
        server.reply = c.reply;
        const RewriteResult<RewriteOutput> result = rewrite(c.provider);
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error(), c.expected);
        EXPECT_FALSE(result.error().message().contains(kKey));
    }
    // Lets a late connection reach the second server before its counter is read; without the wait
    // the check could pass too early.
    spinEventLoop(50);
    EXPECT_EQ(elsewhere.connections, 0);

    // Exactly at the limit is still read.
    server.reply = {200, oversized.chopped(1), {}, false, false};
    // Cutting one byte brings the body to exactly maximumBodySize. It is sent without its length,
    // so the limit has to be applied to the bytes as they arrive.
    const RewriteResult<RewriteOutput> atLimit = rewrite(RewriteProvider::google);
    ASSERT_TRUE(atLimit.isSuccess());
    EXPECT_EQ(atLimit.value().text, "fine");

    EXPECT_EQ(RewriteClientError::httpStatus(401).message(),
              "The provider returned HTTP 401. The local transcript was kept.");
    EXPECT_EQ(RewriteClientError::httpStatus(0).message(),
              "The provider returned HTTP 0. The local transcript was kept.");
}

TEST_F(RewriteOverLoopback, ConnectionTestReportsTheStatusOfARefusal)
{
    // parseModelIDs() answers an unusable body with the suggested model. A refusal must not end
    // there, or a rejected key would look like a working connection.
    server.reply = {401, jsonBytes({{"error", QJsonObject{{"message", "no"}}}}), {}, true, false};
    const RewriteResult<QStringList> result = await(client->testConnection(RewriteProvider::google, kKey));
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error(), RewriteClientError::httpStatus(401));
}

TEST_F(RewriteOverLoopback, NoServerMeansStatusZero)
{
    // Listening on port 0 lets the system pick a free port. The socket closes at the end of the
    // block, which leaves a port number where this test has nothing listening.
    quint16 port = 0;
    {
        QTcpServer closed;
        ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
        port = closed.serverPort();
    }
    // Declared before the client that is built on it, so it is destroyed after it.
    auto unreachable = RewriteTransportTesting::loopback(port, 400ms);
    RewriteClient lost(*unreachable);
    const RewriteResult<RewriteOutput> result =
        await(lost.rewrite(QStringLiteral("text"), RewriteProvider::openai, QString(), kInstruction, kKey));
    ASSERT_FALSE(result.isSuccess());
    // The same status as for a stalled answer: 0 stands for a transfer that ended without a usable
    // HTTP status.
    EXPECT_EQ(result.error(), RewriteClientError::httpStatus(0));
}

TEST_F(RewriteOverLoopback, BlankInputIsRefusedBeforeAnyConnection)
{
    struct Case {
        const char *name;
        QString transcript;
        QString key;
        Kind expected;
    };
    // The second case lacks both transcript and key and expects emptyTranscript, which fixes the
    // order of the checks: transcript first, then key.
    const Case cases[] = {
        {"blank transcript", QStringLiteral(" \n \t"), kKey, Kind::emptyTranscript},
        {"empty transcript", QString(), QString(), Kind::emptyTranscript},
        {"blank key", QStringLiteral("text"), QStringLiteral(" \n"), Kind::missingKey},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const RewriteResult<RewriteOutput> result =
            await(client->rewrite(c.transcript, RewriteProvider::openai, QString(), kInstruction, c.key));
        ASSERT_FALSE(result.isSuccess());
        EXPECT_EQ(result.error().kind(), c.expected);
    }
    // A connection test has no transcript, so the key is the one input that can be blank here.
    const RewriteResult<QStringList> test = await(client->testConnection(RewriteProvider::anthropic, QString()));
    ASSERT_FALSE(test.isSuccess());
    EXPECT_EQ(test.error().kind(), Kind::missingKey);
    EXPECT_EQ(test.error().message(),
              "Add a provider key in Preferences, then try rewrite again. The local transcript was kept.");
    EXPECT_EQ(RewriteClientError(Kind::emptyTranscript).message(), "There is no local transcript to rewrite.");
    // Gives an unwanted connection time to arrive before the counter is read.
    spinEventLoop(50);
    EXPECT_EQ(server.connections, 0);
}

TEST_F(RewriteOverLoopback, GoogleModelIdIsOnePathSegment)
{
    server.reply.body = answer(RewriteProvider::google, {"ok"}, 1, 1);
    ASSERT_TRUE(rewrite(RewriteProvider::google, QStringLiteral(" tuned/../x?key=1#a b ")).isSuccess());
    ASSERT_EQ(server.received.size(), 1);
    // The outer spaces are trimmed, then "/" becomes %2F, "?" %3F, "#" %23 and the inner space
    // %20, while "=" and the dots stay. Left unencoded, "/../" could lead to another path and
    // "?key=1" would start a query.
    EXPECT_EQ(server.received.first().target, "/v1beta/models/tuned%2F..%2Fx%3Fkey=1%23a%20b:generateContent");

    // Text that cannot be encoded is never sent.
    const QString loneSurrogate = QStringLiteral("gemini") + QChar(0xD800);
    // 0xD800 is the first half of a surrogate pair without its second half, so it has no valid
    // UTF-8 form. The request is refused as a blocked destination, and the count below stays at
    // the one request sent earlier.
    const RewriteResult<RewriteOutput> result = rewrite(RewriteProvider::google, loneSurrogate);
    ASSERT_FALSE(result.isSuccess());
    EXPECT_EQ(result.error().kind(), Kind::blockedDestination);
    EXPECT_EQ(server.received.size(), 1);
}

// The destination check, on its own and in front of the network.
TEST_F(RewriteOverLoopback, DestinationsOtherThanTheProvidersApiHostAreRefused)
{
    struct Case {
        const char *url;
        RewriteProvider provider;
        bool allowed;
    };
    // The host has to match as a whole, apart from case: neither a subdomain nor a longer name
    // that starts with the right host will do. Queries are allowed as such, but not with a
    // parameter named key or api_key in any mix of case. In "key%3Dabc" the equals sign is
    // encoded, so splitting at "=" alone would miss the name.
    const Case cases[] = {
        {"https://api.openai.com/v1/models", RewriteProvider::openai, true},
        {"https://API.OpenAI.com/v1/models?limit=5", RewriteProvider::openai, true},
        {"http://api.openai.com/v1/models", RewriteProvider::openai, false},
        {"https://api.openai.com/v1/models", RewriteProvider::anthropic, false},
        {"https://evil.example/v1/models", RewriteProvider::openai, false},
        {"https://api.openai.com.evil.example/v1/models", RewriteProvider::openai, false},
        {"https://quilvo.openrouter.ai/api/v1/models", RewriteProvider::openrouter, false},
        {"https://openrouter.ai.quilvo.example/api", RewriteProvider::openrouter, false},
        {"https://generativelanguage.googleapis.com/v1beta/models?KEY=abc", RewriteProvider::google, false},
        {"https://generativelanguage.googleapis.com/v1beta/models?alt=json&api_Key=abc", RewriteProvider::google,
         false},
        {"https://generativelanguage.googleapis.com/v1beta/models?key%3Dabc", RewriteProvider::google, false},
        {"https://generativelanguage.googleapis.com/v1beta/models?alt=json", RewriteProvider::google, true},
        {"ftp://api.anthropic.com/v1/messages", RewriteProvider::anthropic, false},
        {"https:///v1/messages", RewriteProvider::anthropic, false},
        {"", RewriteProvider::anthropic, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromUtf8(c.url));
        EXPECT_EQ(RewriteClient::validate(url, c.provider), c.allowed);
        // The rest of the loop is about refusals, so allowed addresses stop here and are not sent.
        if (c.allowed)
            continue;
        // Built by hand, past the client's own request functions, to show that send() checks the
        // destination itself even when the request already carries a key.
        RewriteRequest request;
        request.provider = c.provider;
        request.url = url;
        request.method = "GET";
        request.setHeader("Authorization", "Bearer " + kKey.toUtf8());
        const RewriteResult<RewriteHttpReply> sent = await(transport->send(request));
        ASSERT_FALSE(sent.isSuccess());
        EXPECT_EQ(sent.error().kind(), Kind::blockedDestination);
    }
    spinEventLoop(50);
    EXPECT_EQ(server.connections, 0);
    EXPECT_EQ(RewriteClientError(Kind::blockedDestination).message(),
              "That request was blocked. Keys are sent only to the chosen provider, never to Quilvo.");
}

TEST(RewriteRequests, EachProviderHasItsTimeoutsAndPinnedHost)
{
    struct Case {
        RewriteProvider provider;
        std::chrono::milliseconds models;
        std::chrono::milliseconds rewrite;
    };
    const Case cases[] = {
        {RewriteProvider::openai, 30s, 30s},
        {RewriteProvider::anthropic, 30s, 30s},
        {RewriteProvider::google, 60s, 45s},
        {RewriteProvider::openrouter, 30s, 30s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.provider.rawValue().toStdString());
        // The request is only built, not sent, so the limits and the real host can be checked
        // without a network. The loopback tests cannot show these limits, as they set their own.
        const RewriteResult<RewriteRequest> models = RewriteClient::modelListRequest(c.provider, kKey);
        ASSERT_TRUE(models.isSuccess());
        EXPECT_EQ(models.value().transferTimeout, c.models);
        EXPECT_EQ(models.value().url.host(), c.provider.apiHost());
        EXPECT_EQ(models.value().url.scheme(), "https");
        const RewriteResult<RewriteRequest> rewrite =
            RewriteClient::rewriteRequest(c.provider, c.provider.suggestedModel(), kInstruction, "text", kKey);
        ASSERT_TRUE(rewrite.isSuccess());
        EXPECT_EQ(rewrite.value().transferTimeout, c.rewrite);
        EXPECT_EQ(rewrite.value().url.host(), c.provider.apiHost());
        EXPECT_EQ(RewriteClient::providerForPinnedURL(rewrite.value().url.toString()), c.provider);
    }
    // An unknown host also maps to openai, so that result alone does not tell whether the address
    // was recognised.
    EXPECT_EQ(RewriteClient::providerForPinnedURL("https://example.com/"), RewriteProvider::openai);
}

TEST(RewriteModelList, ReadingTheList)
{
    // Builds a list of count models numbered from 1, with the suggested one in place of number
    // suggestedAt: ids(50, 3, s) gives model-1, model-2, s, model-4 and so on up to model-50.
    const auto ids = [](int count, int suggestedAt, const QString &suggested) {
        QJsonArray data;
        for (int i = 1; i <= count; ++i)
            data.append(QJsonObject{{"id", i == suggestedAt ? suggested : QStringLiteral("model-%1").arg(i)}});
        return jsonBytes({{"data", data}});
    };
    const RewriteProvider openai = RewriteProvider::openai;
    const QString suggested = openai.suggestedModel();

    // The list is cut to 40 before the suggested model is looked for. At position 45 it is already
    // gone, and it is neither added nor moved to the front.
    const QStringList late = RewriteClient::parseModelIDs(openai, ids(50, 45, suggested));
    ASSERT_EQ(late.size(), 40);
    EXPECT_EQ(late.first(), "model-1");
    EXPECT_EQ(late.last(), "model-40");
    EXPECT_FALSE(late.contains(suggested));

    // At position 3 it survives the cut and moves to the front, the others keep their order, and
    // the total stays at 40 because it is moved, not copied.
    const QStringList early = RewriteClient::parseModelIDs(openai, ids(50, 3, suggested));
    ASSERT_EQ(early.size(), 40);
    EXPECT_EQ(early.at(0), suggested);
    EXPECT_EQ(early.at(1), "model-1");
    EXPECT_EQ(early.at(2), "model-2");
    EXPECT_EQ(early.at(3), "model-4");
    EXPECT_EQ(early.count(suggested), 1);

    struct Case {
        const char *name;
        RewriteProvider provider;
        QByteArray body;
        QStringList expected;
    };
    // A body that yields no models gives a list of just the suggested one, never an empty list.
    // One item that is not an object disqualifies the whole "data" array, so the reader turns to
    // "models". Within an item, a string id wins over the name, and a suggested model listed twice
    // appears once.
    const Case cases[] = {
        {"google names", RewriteProvider::google,
         R"({"models": [{"name": "models/gemini-2.0-flash"}, {"name": "models/embedding-001"}]})",
         {"gemini-2.0-flash", "embedding-001"}},
        {"empty data", RewriteProvider::openai, R"({"data": []})", {"gpt-4o-mini"}},
        {"not JSON", RewriteProvider::anthropic, "<html>", {"claude-3-5-haiku-latest"}},
        {"array at the top", RewriteProvider::openai, R"([{"id": "x"}])", {"gpt-4o-mini"}},
        {"data of another shape falls back to models", RewriteProvider::openrouter,
         R"({"data": [1, {"id": "a"}], "models": [{"id": "b"}]})", {"b"}},
        {"items without id or name skipped", RewriteProvider::openai,
         R"({"data": [{"id": 5}, {"object": "model"}, {"id": "kept", "name": "models/other"}]})", {"kept"}},
        {"suggested twice", RewriteProvider::openai,
         R"({"data": [{"id": "a"}, {"id": "gpt-4o-mini"}, {"id": "gpt-4o-mini"}]})", {"gpt-4o-mini", "a"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RewriteClient::parseModelIDs(c.provider, c.body), c.expected);
    }
}

TEST(RewriteAnswers, TokenCountsAreIntegersOrZero)
{
    // A fraction is cut off, so 12.9 becomes 12, and a number written as a string counts as 0.
    // Neither makes the answer itself unusable.
    const QByteArray body = R"({"choices": [{"message": {"content": "ok"}}],
                                "usage": {"prompt_tokens": 12.9, "completion_tokens": "7"}})";
    const RewriteResult<RewriteOutput> result = RewriteClient::parseRewrite(RewriteProvider::openai, body, kKey);
    ASSERT_TRUE(result.isSuccess());
    EXPECT_EQ(result.value().usage.inputTokens, 12);
    EXPECT_EQ(result.value().usage.outputTokens, 0);

    // A blank key masks nothing.
    const RewriteResult<RewriteOutput> error =
        RewriteClient::parseRewrite(RewriteProvider::openai, R"({"error": {"message": " no  "}})", QStringLiteral(" "));
    // Taken literally, a key of one space would replace the spaces in the message with the mask.
    // The expected text also shows that the provider's message is kept untrimmed.
    ASSERT_FALSE(error.isSuccess());
    EXPECT_EQ(error.error(), RewriteClientError::providerMessage(QStringLiteral(" no  ")));
}

} // namespace
