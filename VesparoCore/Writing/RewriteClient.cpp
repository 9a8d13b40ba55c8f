/*
 * Talks to four language-model providers over HTTPS, to list their models or to have a transcript
 * rewritten. testConnection() and rewrite() follow the same path: trim and check the inputs, build
 * a request, send it through the transport, check the status, then parse the body by the
 * provider's own JSON shape. Every request is built by providerRequest(), which refuses a URL that
 * validate() rejects before a key header is set. Failures travel as RewriteResult values inside
 * the future, and a request that cannot be built is answered at once without using the transport.
 */
#include "Writing/RewriteClient.h"

#include "Common/FutureWatch.h"
#include "Common/SharedObjectScope.h"

#include "Platform/Utf8Text.h"
#include "TextProcessing/TextScan.h"
#include "Writing/RewriteTransport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <limits>

using namespace std::chrono_literals;

namespace {

using Kind = RewriteClientError::Kind;

// Goes in front of the transcript in the user message, not into the instruction; the blank line
// keeps the two apart.
const QString userTextPrefix = QStringLiteral("Transcript text only. Do not ask for audio.\n\n");

// Characters a path segment may hold besides the unreserved ones; "/" is not
// among them, so a model id always stays one segment.
const QByteArray pathSegmentCharacters = "!$&'()*+,;=:@";

// Strict parsing makes QUrl reject a malformed address instead of repairing it. A malformed
// address and a destination the provider does not allow give the same error. The timeout is a
// default that the callers may replace, and they add the method, key and body afterwards.
RewriteResult<RewriteRequest> providerRequest(const QString &urlText, const RewriteProvider &provider)
{
    const QUrl url(urlText, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return Kind::blockedDestination;
    RewriteRequest request;
    request.provider = provider;
    request.url = url;
    request.transferTimeout = 60s;
    request.setHeader("Content-Type", "application/json");
    if (!RewriteClient::validate(url, provider))
        return Kind::blockedDestination;
    return request;
}

// The path must begin with "/", since it is joined directly to the host.
QString apiAddress(const RewriteProvider &provider, const QString &path)
{
    return QStringLiteral("https://") + provider.apiHost() + path;
}

// Chooses the header from request.provider, so the request must have come through
// providerRequest() first. The key travels in a header for every provider and is never part of the
// URL.
void setKeyHeader(RewriteRequest &request, const QString &apiKey)
{
    switch (request.provider.value()) {
    case RewriteProvider::openai:
    case RewriteProvider::openrouter:
        request.setHeader("Authorization", "Bearer " + apiKey.toUtf8());
        break;
    case RewriteProvider::anthropic:
        request.setHeader("x-api-key", apiKey.toUtf8());
        request.setHeader("anthropic-version", "2023-06-01");
        break;
    case RewriteProvider::google:
        request.setHeader("x-goog-api-key", apiKey.toUtf8());
        break;
    }
}

QByteArray compactJson(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The instruction and the user text stay separate in each format: a "system" message for OpenAI
// and OpenRouter, a top-level "system" field for Anthropic, and "systemInstruction" for Google.
// Anthropic's API requires max_tokens. Google's body has no model because rewriteRequest() puts it
// in the path.
QByteArray rewriteBody(const RewriteProvider &provider, const QString &model, const QString &instruction,
                       const QString &userText)
{
    switch (provider.value()) {
    case RewriteProvider::openai:
    case RewriteProvider::openrouter:
        return compactJson({
            {QStringLiteral("model"), model},
            {QStringLiteral("temperature"), 0.2},
            {QStringLiteral("messages"),
             QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("system")},
                                    {QStringLiteral("content"), instruction}},
                        QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                    {QStringLiteral("content"), userText}}}},
        });
    case RewriteProvider::anthropic:
        return compactJson({
            {QStringLiteral("model"), model},
            {QStringLiteral("max_tokens"), 1024},
            {QStringLiteral("system"), instruction},
            {QStringLiteral("messages"), QJsonArray{QJsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                                                                {QStringLiteral("content"), userText}}}},
        });
    case RewriteProvider::google:
        return compactJson({
            {QStringLiteral("systemInstruction"),
             QJsonObject{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), instruction}}}}}},
            {QStringLiteral("contents"),
             QJsonArray{QJsonObject{
                 {QStringLiteral("role"), QStringLiteral("user")},
                 {QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), userText}}}}}}},
        });
    }
    return {};
}

// An array whose every element is an object; none for anything else.
std::optional<QJsonArray> arrayOfObjects(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue &element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

// A token count: a number's integer part; anything else 0.
qint64 intValue(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    // Converting a double outside the range of qint64 is undefined in C++, so large values are
    // pinned before the cast: 12.9 gives 12, while 9.5e18 gives the largest qint64.
    const double number = std::trunc(value.toDouble());
    constexpr double limit = 9.2e18; // inside qint64
    if (number >= limit)
        return std::numeric_limits<qint64>::max();
    if (number <= -limit)
        return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(number);
}

// Parts without a string "text" are skipped and leave no empty line: texts "a" and "b" with a
// textless part between them give "a\nb".
QString joinedTexts(const QJsonArray &parts)
{
    QStringList texts;
    for (const QJsonValue &part : parts) {
        const QJsonValue text = part.toObject().value(QStringLiteral("text"));
        if (text.isString())
            texts.append(text.toString());
    }
    return texts.join(QLatin1Char('\n'));
}

// Qt's JSON accessors yield an undefined value or an empty container for a missing key, a wrong
// type or an index past the end, so these chains need no checks between steps. Any gap ends as an
// empty string, which parseRewrite() reports as an invalid response. Only the first choice or
// candidate is read.
QString answerText(const RewriteProvider &provider, const QJsonObject &answer)
{
    switch (provider.value()) {
    case RewriteProvider::openai:
    case RewriteProvider::openrouter: {
        const QJsonValue content = answer.value(QStringLiteral("choices"))
                                       .toArray()
                                       .at(0)
                                       .toObject()
                                       .value(QStringLiteral("message"))
                                       .toObject()
                                       .value(QStringLiteral("content"));
        return content.isString() ? content.toString() : QString();
    }
    case RewriteProvider::anthropic:
        return joinedTexts(answer.value(QStringLiteral("content")).toArray());
    case RewriteProvider::google:
        return joinedTexts(answer.value(QStringLiteral("candidates"))
                               .toArray()
                               .at(0)
                               .toObject()
                               .value(QStringLiteral("content"))
                               .toObject()
                               .value(QStringLiteral("parts"))
                               .toArray());
    }
    return {};
}

// Returns input tokens first, then output tokens. A missing usage object or field counts as 0 and
// does not fail the rewrite.
std::pair<qint64, qint64> tokenCounts(const RewriteProvider &provider, const QJsonObject &answer)
{
    const auto read = [&answer](const char *object, const char *input, const char *output) {
        const QJsonObject usage = answer.value(QLatin1String(object)).toObject();
        return std::pair{intValue(usage.value(QLatin1String(input))), intValue(usage.value(QLatin1String(output)))};
    };
    switch (provider.value()) {
    case RewriteProvider::openai:
    case RewriteProvider::openrouter:
        return read("usage", "prompt_tokens", "completion_tokens");
    case RewriteProvider::anthropic:
        return read("usage", "input_tokens", "output_tokens");
    case RewriteProvider::google:
        return read("usageMetadata", "promptTokenCount", "candidatesTokenCount");
    }
    return {0, 0};
}

// Callers name T explicitly, as in ready<QStringList>(Kind::missingKey), which lets a bare Kind
// convert to the result type; T could not be deduced from it.
template <typename T>
QFuture<RewriteResult<T>> ready(const RewriteResult<T> &result)
{
    return QtFuture::makeReadyFuture(result);
}

} // namespace

RewriteClient &RewriteClient::shared()
{
    return SharedObjectScope::instance<RewriteClient>(
        [] { return std::make_unique<RewriteClient>(RewriteTransport::shared()); });
}

RewriteClient::RewriteClient(RewriteTransport &transport)
    : m_transport(transport), m_replies(std::make_unique<QObject>())
{
}

RewriteClient::~RewriteClient() = default;

// Each test can only refuse, and the URL must pass them all. The host is compared in lower case,
// so the entries of allowedHosts() have to be lower case to match.
bool RewriteClient::validate(const QUrl &url, const RewriteProvider &provider)
{
    if (url.isEmpty() || !url.isValid())
        return false;
    if (url.scheme() != QLatin1String("https"))
        return false;
    const QString host = url.host().toLower();
    if (host.isEmpty() || !provider.allowedHosts().contains(host))
        return false;
    // These words block a host wherever they appear in it, even if the provider's own list
    // contains that host.
    for (const char *word : {"supabase", "quilvo", "stripe"}) {
        if (host.contains(QLatin1String(word)))
            return false;
    }
    // The match is a case-insensitive substring, so "apiKey=1" is refused, and so is "monkey=1".
    if (url.hasQuery()) {
        // Also in its decoded form: "key%3D" reaches the server as "key=".
        for (const QUrl::ComponentFormattingOptions form : {QUrl::FullyEncoded, QUrl::FullyDecoded}) {
            if (url.query(form).contains(QLatin1String("key="), Qt::CaseInsensitive))
                return false;
        }
    }
    return true;
}

// Searches the whole address text for a provider's host and falls back to OpenAI when none is
// found. The answer is only a candidate: providerRequest() still validates the parsed host against
// it, so an unknown address is not accepted by virtue of the fallback.
RewriteProvider RewriteClient::providerForPinnedURL(const QString &urlText)
{
    for (const RewriteProvider provider : {RewriteProvider::anthropic, RewriteProvider::google,
                                           RewriteProvider::openrouter}) {
        if (urlText.contains(provider.apiHost()))
            return provider;
    }
    return RewriteProvider::openai;
}

RewriteResult<RewriteRequest> RewriteClient::modelListRequest(const RewriteProvider &provider, const QString &apiKey)
{
    const bool isGoogle = provider == RewriteProvider::google;
    QString path = QStringLiteral("/v1/models");
    if (isGoogle)
        path = QStringLiteral("/v1beta/models");
    else if (provider == RewriteProvider::openrouter)
        path = QStringLiteral("/api/v1/models");
    const QString address = apiAddress(provider, path);
    RewriteResult<RewriteRequest> built =
        providerRequest(address, isGoogle ? RewriteProvider(RewriteProvider::google) : providerForPinnedURL(address));
    if (!built.isSuccess())
        return built;
    RewriteRequest request = built.value();
    request.method = "GET";
    // Google keeps the 60 seconds set by providerRequest().
    if (!isGoogle)
        request.transferTimeout = 30s;
    setKeyHeader(request, apiKey);
    return request;
}

RewriteResult<RewriteRequest> RewriteClient::rewriteRequest(const RewriteProvider &provider, const QString &model,
                                                            const QString &instruction, const QString &transcript,
                                                            const QString &apiKey)
{
    QString path;
    switch (provider.value()) {
    case RewriteProvider::openai:
        path = QStringLiteral("/v1/chat/completions");
        break;
    case RewriteProvider::openrouter:
        path = QStringLiteral("/api/v1/chat/completions");
        break;
    case RewriteProvider::anthropic:
        path = QStringLiteral("/v1/messages");
        break;
    case RewriteProvider::google: {
        // The id becomes one path segment; text that cannot be encoded
        // without loss is never sent.
        if (!Utf8Text::encodeLossless(model))
            return Kind::blockedDestination;
        // A model "a/b c" becomes "/v1beta/models/a%2Fb%20c:generateContent". A "?" or "#" is
        // escaped too, so the id cannot start a query or fragment. Percent-encoding leaves only
        // ASCII, which makes fromLatin1 exact.
        path = QStringLiteral("/v1beta/models/")
            + QString::fromLatin1(QUrl::toPercentEncoding(model, pathSegmentCharacters))
            + QStringLiteral(":generateContent");
        break;
    }
    }
    const QString address = apiAddress(provider, path);
    const bool isGoogle = provider == RewriteProvider::google;
    // Google is named outright because its address contains the model id, and the text search in
    // providerForPinnedURL() could find another provider's host inside that id.
    RewriteResult<RewriteRequest> built =
        providerRequest(address, isGoogle ? RewriteProvider(RewriteProvider::google) : providerForPinnedURL(address));
    if (!built.isSuccess())
        return built;
    RewriteRequest request = built.value();
    request.method = "POST";
    request.transferTimeout = isGoogle ? 45s : 30s;
    setKeyHeader(request, apiKey);
    request.body = rewriteBody(provider, model, instruction, userTextPrefix + transcript);
    return request;
}

// Never returns an empty list: a body that is not a JSON object, or one that yields no ids, gives
// just the suggested model.
QStringList RewriteClient::parseModelIDs(const RewriteProvider &provider, const QByteArray &data)
{
    const QString suggested = provider.suggestedModel();
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return {suggested};
    const QJsonObject answer = document.object();
    // "data" wins whenever it is an array of objects, even an empty one; "models" is consulted
    // only when "data" is absent or holds something else.
    const QJsonArray items = arrayOfObjects(answer.value(QStringLiteral("data")))
                                 .value_or(arrayOfObjects(answer.value(QStringLiteral("models"))).value_or(QJsonArray()));
    QStringList ids;
    for (const QJsonValue &item : items) {
        const QJsonObject object = item.toObject();
        const QJsonValue id = object.value(QStringLiteral("id"));
        const QJsonValue name = object.value(QStringLiteral("name"));
        // An item's "id" is preferred; otherwise its "name" is used without the prefix, so
        // "models/abc" becomes "abc". An item with neither is skipped and does not count towards
        // the maximum.
        if (id.isString())
            ids.append(id.toString());
        else if (name.isString())
            ids.append(name.toString().remove(QStringLiteral("models/")));
        if (ids.size() == maximumModelCount)
            break;
    }
    if (ids.isEmpty())
        return {suggested};
    // The suggestion is moved to the front only if the provider listed it among the ids collected;
    // it is not added otherwise.
    if (!ids.contains(suggested))
        return ids;
    // Removing every occurrence first avoids a duplicate: with suggestion s, the list a, s, b
    // becomes s, a, b.
    ids.removeAll(suggested);
    ids.prepend(suggested);
    return ids;
}

// An "error" object with a string message takes precedence over any answer text beside it. Through
// rewrite() this is reached only for 2xx replies, so it covers errors that a provider reports
// inside a successful response.
RewriteResult<RewriteOutput> RewriteClient::parseRewrite(const RewriteProvider &provider, const QByteArray &data,
                                                         const QString &apiKey)
{
    const QJsonDocument document = QJsonDocument::fromJson(data);
    if (!document.isObject())
        return Kind::invalidResponse;
    const QJsonObject answer = document.object();
    const QJsonValue message = answer.value(QStringLiteral("error")).toObject().value(QStringLiteral("message"));
    if (message.isString()) {
        QString text = message.toString();
        const QString key = TextScan::trimmed(apiKey);
        // Each exact occurrence of the key is masked before the message becomes an error: with key
        // "k1", "Bad key k1" turns into "Bad key [redacted]". The check for an empty key matters
        // because an empty search string matches at every position and would scatter the marker
        // through the text.
        if (!key.isEmpty())
            text.replace(key, QStringLiteral("[redacted]"));
        return RewriteClientError::providerMessage(text);
    }
    const QString text = TextScan::trimmed(answerText(provider, answer));
    if (text.isEmpty())
        return Kind::invalidResponse;
    const auto [input, output] = tokenCounts(provider, answer);
    return RewriteOutput{text,
                         {input, output, RewriteCostEstimate::cost(input, output, provider.estimateRatesPerMillion())}};
}

// Asks for the model list, which needs the key but no transcript. Any 2xx reply counts as success,
// even if its body is unreadable, because parseModelIDs() then falls back to the suggested model.
QFuture<RewriteResult<QStringList>> RewriteClient::testConnection(const RewriteProvider &provider,
                                                                  const QString &apiKey) const
{
    const QString key = TextScan::trimmed(apiKey);
    if (key.isEmpty())
        return ready<QStringList>(Kind::missingKey);
    const RewriteResult<RewriteRequest> request = modelListRequest(provider, key);
    if (!request.isSuccess())
        return ready<QStringList>(request.error());
    // The provider is captured by value because the reply may arrive after this call has returned
    // and the caller's reference is gone.
    return mappedOn(m_transport.send(request.value()), m_replies.get(), [provider](const RewriteResult<RewriteHttpReply> &reply) {
        if (!reply.isSuccess())
            return RewriteResult<QStringList>(reply.error());
        const int status = reply.value().status;
        if (status < 200 || status > 299)
            return RewriteResult<QStringList>(RewriteClientError::httpStatus(status));
        return RewriteResult<QStringList>(parseModelIDs(provider, reply.value().body));
    });
}

// Checks run in a fixed order and the first failure is the one reported: a blank transcript with a
// blank key gives emptyTranscript. A blank model is not an error and becomes the provider's
// suggested one.
QFuture<RewriteResult<RewriteOutput>> RewriteClient::rewrite(const QString &transcript,
                                                             const RewriteProvider &provider, const QString &model,
                                                             const QString &instruction,
                                                             const QString &apiKey) const
{
    const QString text = TextScan::trimmed(transcript);
    if (text.isEmpty())
        return ready<RewriteOutput>(Kind::emptyTranscript);
    const QString key = TextScan::trimmed(apiKey);
    if (key.isEmpty())
        return ready<RewriteOutput>(Kind::missingKey);
    QString chosenModel = TextScan::trimmed(model);
    if (chosenModel.isEmpty())
        chosenModel = provider.suggestedModel();
    const RewriteResult<RewriteRequest> request = rewriteRequest(provider, chosenModel, instruction, text, key);
    if (!request.isSuccess())
        return ready<RewriteOutput>(request.error());
    // The trimmed key is captured as well, since parseRewrite() must mask the same text that was
    // sent in the header.
    return mappedOn(m_transport.send(request.value()), m_replies.get(), [provider, key](const RewriteResult<RewriteHttpReply> &reply) {
        if (!reply.isSuccess())
            return RewriteResult<RewriteOutput>(reply.error());
        const int status = reply.value().status;
        // Outside 200 to 299 only the status number is reported; the body, and any provider
        // message in it, is not read.
        if (status < 200 || status > 299)
            return RewriteResult<RewriteOutput>(RewriteClientError::httpStatus(status));
        return parseRewrite(provider, reply.value().body, key);
    });
}
