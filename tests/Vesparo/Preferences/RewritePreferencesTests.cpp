#include "PreferencesTestSupport.h"

#include "../../VesparoCore/Writing/RewriteTestServer.h"
#include "Platform/InMemorySecretStore.h"
#include "Preferences/RewritePreferencesModel.h"
#include "Writing/RewriteClient.h"

#include <memory>

using namespace std::chrono_literals;

namespace {

class RewritePreferencesTest : public SettingsTest {
protected:
    RewritePreferencesTest()
    {
        transport = RewriteTransportTesting::loopback(server.port(), 2s);
        client = std::make_unique<RewriteClient>(*transport);
        session = std::make_unique<RewriteSession>(*client, keys);
        settings.setRewriteEnabled(true);
        model = std::make_unique<RewritePreferencesModel>(settings, *session, keys);
    }

    // Waits for the keyring calls in flight.
    void idle() { ASSERT_TRUE(waitUntil([this] { return !model->isKeyringBusy(); })); }
    void appear()
    {
        model->appeared();
        idle();
    }

    RewriteTestServer server;
    std::unique_ptr<RewriteTransport> transport;
    std::unique_ptr<RewriteClient> client;
    InMemorySecretStore secrets;
    RewriteKeyStore keys{secrets};
    std::unique_ptr<RewriteSession> session;
    std::unique_ptr<RewritePreferencesModel> model;
};

} // namespace

TEST_F(RewritePreferencesTest, SavingRevealingAndDeletingAKey)
{
    appear();
    EXPECT_FALSE(model->isKeySaved());
    EXPECT_EQ(model->keyCaption(), RewritePreferencesModel::noKeyCaption());
    model->setKeyDraft(QStringLiteral("   \n"));
    EXPECT_FALSE(model->canSaveKey()) << "a blank key cannot be saved";
    EXPECT_FALSE(model->canTestConnection());

    model->setKeyDraft(QStringLiteral("  sk-one \n"));
    EXPECT_TRUE(model->canTestConnection()) << "a typed key can be tested unsaved";
    model->saveKey();
    idle();
    EXPECT_TRUE(model->isKeySaved());
    EXPECT_TRUE(model->keyDraft().isEmpty());
    EXPECT_EQ(model->statusLine(), RewritePreferencesModel::keySavedNote());
    EXPECT_EQ(keys.load(RewriteProvider::openai), QStringLiteral("sk-one"));

    // The key area, as the reveal button and the typed key change it.
    model->toggleKeyVisible();
    EXPECT_TRUE(model->showsStoredKey());
    ASSERT_TRUE(waitUntil([this] { return !model->revealedKey().isEmpty(); }));
    EXPECT_EQ(model->revealedKey(), "sk-one");
    EXPECT_EQ(model->revealButtonTitle(), "Hide key");
    model->setKeyDraft(QStringLiteral("x"));
    EXPECT_FALSE(model->showsStoredKey()) << "a typed key keeps the field";
    EXPECT_TRUE(model->revealedKey().isEmpty());
    model->setKeyDraft(QString());
    model->toggleKeyVisible();
    EXPECT_FALSE(model->showsStoredKey());
    EXPECT_EQ(model->revealButtonTitle(), "Reveal key");

    session->setAvailableModels({QStringLiteral("gpt-4o-mini")});
    model->deleteKey();
    idle();
    EXPECT_FALSE(model->isKeySaved());
    EXPECT_TRUE(model->modelRows().isEmpty());
    EXPECT_EQ(model->statusLine(), RewritePreferencesModel::keyDeletedNote());
    EXPECT_FALSE(keys.hasKey(RewriteProvider::openai));
}

TEST_F(RewritePreferencesTest, KeyringFailuresSayWhatIsStillStored)
{
    ASSERT_TRUE(keys.save(RewriteProvider::openai, QStringLiteral("sk-old")));
    appear();
    ASSERT_TRUE(model->isKeySaved());

    // A save refused (a key that is not text) keeps the old key and the draft.
    model->setKeyDraft(QString(QChar(0xD800)));
    model->saveKey();
    idle();
    EXPECT_EQ(model->statusLine(), RewritePreferencesModel::keyNotSavedNote());
    EXPECT_TRUE(model->isKeySaved()) << "the earlier key is still there";
    EXPECT_EQ(model->keyDraft(), QString(QChar(0xD800)));

    // A delete the keyring refuses keeps the key, the models and the draft.
    session->setAvailableModels({QStringLiteral("m")});
    secrets.setAvailable(false);
    model->deleteKey();
    idle();
    EXPECT_EQ(model->statusLine(), RewritePreferencesModel::keyNotDeletedNote());
    EXPECT_EQ(model->modelRows(), QStringList{"m"});
    EXPECT_FALSE(model->keyDraft().isEmpty());
    secrets.setAvailable(true);
    EXPECT_TRUE(keys.hasKey(RewriteProvider::openai));
}

TEST_F(RewritePreferencesTest, ProviderAndSwitchChangesResetTheKeyArea)
{
    ASSERT_TRUE(keys.save(RewriteProvider::anthropic, QStringLiteral("sk-ant")));
    appear();
    EXPECT_FALSE(model->isKeySaved());
    session->setAvailableModels({QStringLiteral("gpt-4.1")});
    settings.setRewriteModel(QStringLiteral("gpt-4.1"));
    model->setKeyDraft(QStringLiteral("typed"));

    model->chooseProvider(RewriteProvider::allCases().indexOf(RewriteProvider::anthropic));
    idle();
    EXPECT_TRUE(model->isKeySaved());
    EXPECT_TRUE(model->keyDraft().isEmpty());
    EXPECT_FALSE(model->showsModelMenu()) << "the model list is emptied";
    EXPECT_EQ(model->modelText(), "gpt-4.1") << "the stored model stays";
    EXPECT_EQ(model->modelPlaceholder(), "claude-3-5-haiku-latest");
    EXPECT_TRUE(model->costRangeCaption().endsWith("billed by Anthropic, not by Quilvo."));
    EXPECT_TRUE(model->monthCaption().startsWith("This month: about $0.0000. estimate, billed by Anthropic"));

    // An answer about the old provider that arrives late is dropped.
    model->chooseProvider(RewriteProvider::allCases().indexOf(RewriteProvider::google));
    model->chooseProvider(RewriteProvider::allCases().indexOf(RewriteProvider::anthropic));
    idle();
    EXPECT_TRUE(model->isKeySaved());

    model->setKeyDraft(QStringLiteral("typed"));
    model->setEnabled(false);
    EXPECT_FALSE(model->isKeySaved());
    EXPECT_TRUE(model->keyDraft().isEmpty());
    model->setEnabled(true);
    idle();
    EXPECT_TRUE(model->isKeySaved());
    EXPECT_TRUE(model->keyDraft().isEmpty()) << "switching back on shows an empty field";
}

TEST_F(RewritePreferencesTest, ConnectionTestFillsTheModelMenuThroughTheSession)
{
    server.reply.body = R"({"data": [{"id": "gpt-4.1"}, {"id": "gpt-4o-mini"}]})";
    appear();
    model->setKeyDraft(QStringLiteral("sk-typed"));
    model->testConnection();
    EXPECT_EQ(model->testButtonTitle(), QStringLiteral("Testing\u2026"));
    EXPECT_FALSE(model->canTestConnection());
    ASSERT_TRUE(waitUntil([this] { return !session->isRunning() && model->showsModelMenu(); }));
    ASSERT_EQ(model->modelRows().size(), 2);
    EXPECT_TRUE(model->modelRows().contains("gpt-4.1"));
    EXPECT_EQ(settings.rewriteModel(), model->modelRows().first()) << "an empty model takes the first listed";
    EXPECT_EQ(model->modelIndex(), 0);
    EXPECT_FALSE(keys.hasKey(RewriteProvider::openai)) << "testing does not store the key";
    ASSERT_FALSE(server.received.isEmpty());
    EXPECT_EQ(server.received.first().headers.value("authorization"), "Bearer sk-typed");

    model->choosePreset(RewritePreset::allCases().indexOf(RewritePreset::custom));
    EXPECT_TRUE(model->showsCustomInstruction());
    model->setCustomInstruction(QStringLiteral("Be brief."));
    model->choosePreset(0);
    EXPECT_FALSE(model->showsCustomInstruction());
    EXPECT_EQ(model->customInstruction(), "Be brief.");
}
