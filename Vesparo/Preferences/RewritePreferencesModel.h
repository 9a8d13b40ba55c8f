#pragma once

#include "Coordinator/RewriteSession.h"
#include "Settings/AppSettings.h"
#include "Writing/RewriteKeyStore.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

// The Rewrite tab: the switch for cloud rewriting, the provider, the user's
// key for it in the desktop keyring, the connection test (through the shared
// rewrite session), the model, the instruction and the cost notes.
//
// The keyring may block (an unlock prompt), so every key store call runs on
// the thread pool; its answer is applied on the main thread only if the
// provider and the switch are still what they were when it was asked. While
// a call runs, the key buttons are disabled. The stored key is read only to
// be revealed and is dropped again as soon as it is hidden. Main thread.
class RewritePreferencesModel : public QObject {
    Q_OBJECT
public:
    // All three must outlive the model (calls in flight hold the key store).
    RewritePreferencesModel(AppSettings &settings, RewriteSession &session, RewriteKeyStore &keys,
                            QObject *parent = nullptr);

    // The tab came on screen: looks whether the provider has a stored key.
    void appeared();

    bool isEnabled() const { return m_settings.rewriteEnabled(); }
    void setEnabled(bool on) { m_settings.setRewriteEnabled(on); }

    static QStringList providerRows();
    int providerIndex() const;
    void chooseProvider(int row);

    // The typed key, kept only here until "Save key".
    QString keyDraft() const { return m_keyDraft; }
    void setKeyDraft(const QString &text);
    bool isKeyVisible() const { return m_keyVisible; }
    bool isKeySaved() const { return m_keySaved; }
    // A keyring call is running.
    bool isKeyringBusy() const { return m_keyringCalls > 0; }

    // The stored key replaces the key field (revealed, and nothing typed).
    bool showsStoredKey() const { return m_keyVisible && m_keySaved && m_keyDraft.isEmpty(); }
    // The revealed key; empty until the keyring answered or when it has none.
    QString revealedKey() const { return showsStoredKey() ? m_revealedKey.value_or(QString()) : QString(); }

    bool canSaveKey() const;
    bool canRevealKey() const { return m_keySaved && !isKeyringBusy(); }
    bool canDeleteKey() const { return m_keySaved && !isKeyringBusy(); }
    bool canTestConnection() const;
    QString revealButtonTitle() const;
    QString keyCaption() const;
    QString testButtonTitle() const;

    void saveKey();
    void toggleKeyVisible();
    void deleteKey();
    void testConnection();

    // The model control: a menu of the tested models, else a text field
    // with the provider's suggested model as its placeholder.
    bool showsModelMenu() const { return !m_session.availableModels().isEmpty(); }
    QStringList modelRows() const { return m_session.availableModels(); }
    // -1 when the stored model is not among them (it stays stored).
    int modelIndex() const { return m_session.availableModels().indexOf(m_settings.rewriteModel()); }
    QString modelText() const { return m_settings.rewriteModel(); }
    QString modelPlaceholder() const { return m_settings.rewriteProvider().suggestedModel(); }
    void chooseModel(int row);
    void setModelText(const QString &text) { m_settings.setRewriteModel(text); }

    static QStringList presetRows();
    int presetIndex() const;
    void choosePreset(int row);
    bool showsCustomInstruction() const { return m_settings.rewritePreset() == RewritePreset::custom; }
    QString customInstruction() const { return m_settings.rewriteCustomInstruction(); }
    void setCustomInstruction(const QString &text) { m_settings.setRewriteCustomInstruction(text); }

    QString costRangeCaption() const;
    QString monthCaption() const;
    // The provider's privacy policy page.
    QString privacyPolicyURL() const { return m_settings.rewriteProvider().privacyPolicyURL(); }
    QString statusLine() const { return m_session.statusMessage(); }

    static QString introCaption();
    static QString storedKeyCaption();
    static QString noKeyCaption();
    static QString keySavedNote();
    static QString keyNotSavedNote();
    static QString keyDeletedNote();
    static QString keyNotDeletedNote();

signals:
    void changed();

private:
    void refreshKeyPresence();
    void enabledChanged(bool on);
    void providerChanged();
    void forgetRevealedKey();
    void loadRevealedKey();
    // Runs `call` off the main thread and hands its answer to `apply` on this
    // thread, unless the provider or the switch changed in between.
    template <typename Result, typename Call, typename Apply>
    void keyring(Call call, Apply apply);

    AppSettings &m_settings;
    RewriteSession &m_session;
    RewriteKeyStore &m_keys;
    QString m_keyDraft;
    bool m_keyVisible = false;
    bool m_keySaved = false;
    std::optional<QString> m_revealedKey;
    bool m_loadingRevealedKey = false;
    bool m_lastEnabled = false;
    RewriteProvider m_lastProvider;
    int m_keyringCalls = 0;
    // Changes with the provider and the switch; stale answers are dropped.
    quint64 m_keyContext = 0;
};
