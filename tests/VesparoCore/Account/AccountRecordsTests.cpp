/*
 * Feeds literal JSON to the decoder for account replies and checks which bodies are accepted and
 * what the records then derive from them. Decoding is all or nothing: a missing required key or a
 * value of the wrong kind, even in a nested record, rejects the whole body, while unknown keys are
 * ignored. The later tests build on that with display names, device labels and the way back to
 * JSON. No server or manager is involved, so the tests are independent of each other and of their
 * order.
 */
#include "Account/AccountRecords.h"
#include "Account/AuthError.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// Turns a decoding error into an empty optional so that tables can compare with a plain bool.
// Other exceptions are not caught and still fail the test.
template <typename Record>
std::optional<Record> decoded(const char *json)
{
    try {
        return decodeAccountRecord<Record>(QByteArray(json));
    } catch (const AccountDecodingError &) {
        return std::nullopt;
    }
}

// Only "id" is required, and null counts the same as absent for the optional keys. An optional key
// with a value of the wrong kind is still an error: "email":7 rejects the user instead of dropping
// the address.
TEST(AccountRecords, UserKeysAndKinds)
{
    struct Case {
        const char *json;
        bool decodes;
    };
    const Case cases[] = {
        {R"({"id":"u"})", true},
        {R"({"id":"u","email":null,"user_metadata":null,"created_at":null,"new_email":null})", true},
        {R"({"id":"u","aud":"authenticated","app_metadata":{"provider":"email"},"added_later":[1,2]})", true},
        {R"({"id":"u","user_metadata":{"a":{"nested":1},"b":[1],"c":null}})", true},
        {R"({})", false},
        {R"({"id":null})", false},
        {R"({"id":7})", false},
        {R"({"id":"u","email":7})", false},
        {R"({"id":"u","user_metadata":"text"})", false},
        {R"({"id":"u","new_email":false})", false},
        {R"([{"id":"u"}])", false},
        {R"({"id":"u")", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(decoded<SupabaseUser>(c.json).has_value(), c.decodes);
    }

    const auto onlyId = decoded<SupabaseUser>(R"({"id":"u"})");
    ASSERT_TRUE(onlyId);
    EXPECT_EQ(*onlyId, (SupabaseUser{QStringLiteral("u"), std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(onlyId->displayName(), "Quilvo User");

    const auto nested = decoded<SupabaseUser>(R"({"id":"u","user_metadata":{"a":{"nested":1},"b":[1],"c":null}})");
    ASSERT_TRUE(nested && nested->userMetadata);
    // Objects, arrays and null are accepted as metadata but give no text. The comparison does not
    // distinguish a null QString from an empty one.
    for (const char *key : {"a", "b", "c"})
        EXPECT_EQ(nested->userMetadata->value(QLatin1String(key)).text(), QString()) << key;
}

// Calls the decoder directly because the exception type is what is being checked. An empty body is
// an error too, not an empty record.
TEST(AccountRecords, ReplyBodiesThatAreNotUtf8DoNotDecode)
{
    EXPECT_THROW(decodeAccountRecord<SupabaseUser>(QByteArray("{\"id\":\"\xff\"}")), AccountDecodingError);
    EXPECT_THROW(decodeAccountRecord<SupabaseUser>(QByteArray()), AccountDecodingError);
}

TEST(AccountRecords, ScalarKindsAndTheirEquality)
{
    const auto user = decoded<SupabaseUser>(
        R"({"id":"u","user_metadata":{"t":true,"i":3,"d":3.5,"s":"x","w":2.0,"big":9223372036854775807,"huge":1e19,"neg":-4}})");
    ASSERT_TRUE(user && user->userMetadata);
    const UserMetadata &m = *user->userMetadata;
    EXPECT_EQ(m.value("t").value(), AnyCodable::Value(true));
    EXPECT_EQ(m.value("i").value(), AnyCodable::Value(qint64(3)));
    EXPECT_EQ(m.value("d").value(), AnyCodable::Value(3.5));
    EXPECT_EQ(m.value("s").value(), AnyCodable::Value(QStringLiteral("x")));
    EXPECT_EQ(m.value("w").value(), AnyCodable::Value(qint64(2)));
    EXPECT_EQ(m.value("big").value(), AnyCodable::Value(qint64(9223372036854775807LL)));
    EXPECT_EQ(m.value("huge").value(), AnyCodable::Value(1e19));
    EXPECT_EQ(m.value("neg").value(), AnyCodable::Value(qint64(-4)));

    // Values of different kinds are equal when their text is the same: 1 equals "1", but not 1.0,
    // whose text is "1.0".
    EXPECT_EQ(AnyCodable(1), AnyCodable("1"));
    EXPECT_EQ(AnyCodable(true), AnyCodable("true"));
    EXPECT_NE(AnyCodable(1), AnyCodable(1.0));
    EXPECT_EQ(AnyCodable(1.0).description(), "1.0");
    EXPECT_EQ(AnyCodable(2.5).description(), "2.5");
}

// The name is taken from "full_name", then "name", then the part of the address before the at
// sign, then a fixed text. Metadata that is empty or not a string is passed over, so a full_name
// of 5 falls through to "Ada". Blanks count as a name and are not trimmed.
TEST(AccountRecords, DisplayNameFirstMatchWins)
{
    struct Case {
        const char *json;
        const char *name;
    };
    const Case cases[] = {
        {R"({"id":"u","email":"ada@example.com","user_metadata":{"full_name":"Ada L","name":"Ada"}})", "Ada L"},
        {R"({"id":"u","email":"ada@example.com","user_metadata":{"full_name":"","name":"Ada"}})", "Ada"},
        {R"({"id":"u","email":"ada@example.com","user_metadata":{"full_name":5,"name":"Ada"}})", "Ada"},
        {R"({"id":"u","email":"ada@example.com","user_metadata":{"full_name":"   "}})", "   "},
        {R"({"id":"u","email":"ada@example.com","user_metadata":{"name":true}})", "ada"},
        {R"({"id":"u","email":"no-at-sign"})", "no-at-sign"},
        {R"({"id":"u","email":"@example.com"})", ""},
        {R"({"id":"u","email":""})", "Quilvo User"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const auto user = decoded<SupabaseUser>(c.json);
        ASSERT_TRUE(user);
        EXPECT_EQ(user->displayName(), QString::fromUtf8(c.name));
    }
}

// Both tokens are required, lifetime and user are optional. The lifetime must be a whole number:
// 3600.0 is read as 3600, while 3600.5 and the string "3600" reject the grant. An empty user
// object does so too, since it lacks an id.
TEST(AccountRecords, TokenGrant)
{
    const auto minimal = decoded<SupabaseSession>(R"({"access_token":"a","refresh_token":"r"})");
    ASSERT_TRUE(minimal);
    EXPECT_EQ(minimal->expiresIn, std::nullopt);
    EXPECT_EQ(minimal->user, std::nullopt);
    EXPECT_EQ(decoded<SupabaseSession>(R"({"access_token":"a","refresh_token":"r","expires_in":3600.0})")->expiresIn,
              3600);
    const auto full = decoded<SupabaseSession>(
        R"({"access_token":"a","refresh_token":"r","expires_in":60,"token_type":"bearer","user":{"id":"u"}})");
    ASSERT_TRUE(full && full->user);
    EXPECT_EQ(full->user->id, "u");

    for (const char *json : {R"({"access_token":"a"})", R"({"access_token":"a","refresh_token":null})",
                             R"({"access_token":"a","refresh_token":"r","expires_in":3600.5})",
                             R"({"access_token":"a","refresh_token":"r","expires_in":"3600"})",
                             R"({"access_token":"a","refresh_token":"r","user":{}})"}) {
        EXPECT_FALSE(decoded<SupabaseSession>(json)) << json;
    }
}

TEST(AccountRecords, DeviceRowsLabelsAndKeys)
{
    const auto reply = decoded<DeviceSessionsResult>(
        R"({"ok":true,"sessions":[{"id":"row-1","session_id":"s-1","device_hash":"h","platform":"WINDOWS"},
                                   {"id":"row-2","session_id":null,"device_hash":"h2"}]})");
    ASSERT_TRUE(reply && reply->sessions);
    // A row is revoked by its session id if it has one, otherwise by its own id, as in the second
    // row where the session id is null.
    EXPECT_EQ(reply->sessions->at(0).revokeKey(), "s-1");
    EXPECT_EQ(reply->sessions->at(1).revokeKey(), "row-2");
    // This row has no device_hash, and one incomplete row rejects the whole list.
    EXPECT_FALSE(decoded<DeviceSessionsResult>(R"({"sessions":[{"id":"row-1"}]})"));
    EXPECT_FALSE(decoded<DeviceSessionsResult>(R"({"ok":"yes"})"));
    EXPECT_FALSE(decoded<DeviceSessionsResult>(R"([])"));

    struct Case {
        std::optional<QString> platform;
        const char *label;
    };
    // Letter case is ignored. An absent or unknown platform is shown as "Mac", as the "ios" row
    // expects.
    const Case cases[] = {{std::nullopt, "Mac"},         {QStringLiteral("mac"), "Mac"},
                          {QStringLiteral("Windows"), "Windows PC"}, {QStringLiteral("windows"), "Windows PC"},
                          {QStringLiteral("linux"), "Linux PC"},     {QStringLiteral("Linux"), "Linux PC"},
                          {QStringLiteral("ios"), "Mac"}};
    for (const Case &c : cases) {
        DeviceSessionInfo row;
        row.platform = c.platform;
        EXPECT_EQ(row.platformDisplayName(), c.label) << c.platform.value_or("(absent)").toStdString();
    }
}

// An empty object gives a default record where every key is optional. The support ticket reply
// requires "ok", so there it is an error.
TEST(AccountRecords, EmptyObjectsAndRequiredOk)
{
    EXPECT_EQ(decoded<DeviceSessionsResult>("{}"), DeviceSessionsResult{});
    EXPECT_EQ(decoded<DeleteAccountResult>("{}"), DeleteAccountResult{});
    EXPECT_FALSE(decoded<SupportTicketSubmitResult>("{}"));
    const auto ticket = decoded<SupportTicketSubmitResult>(R"({"ok":true,"reference_code":"QV-1"})");
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(ticket->ok);
    EXPECT_EQ(ticket->referenceCode, "QV-1");
}

// Absent values are left out instead of being written as null: created_at and new_email do not
// appear among the keys, which QJsonObject returns sorted. Decoding the result must give an equal
// record, both for a user alone and for one nested in a grant.
TEST(AccountRecords, EncodingLeavesAbsentValuesOut)
{
    SupabaseUser user{QStringLiteral("u"), QStringLiteral("a@example.com"),
                      UserMetadata{{QStringLiteral("full_name"), AnyCodable("Ada")}, {QStringLiteral("n"), AnyCodable(2)}},
                      std::nullopt, std::nullopt};
    const QJsonObject json = user.toJson();
    EXPECT_EQ(json.keys(), (QStringList{"email", "id", "user_metadata"}));
    EXPECT_EQ(SupabaseUser::fromJson(json), user);
    const SupabaseSession grant{QStringLiteral("a"), QStringLiteral("r"), std::nullopt, user};
    EXPECT_EQ(SupabaseSession::fromJson(grant.toJson()), grant);
}

} // namespace
