#include "Preferences/RewritePreferencesModel.h"

#include "Common/FutureWatch.h"
#include "Localization/LocalizedStrings.h"
#include "Writing/RewriteUsage.h"
#include "Common/BackgroundWork.h"

#include <QtConcurrent/QtConcurrentRun>

#include <cmath>
#include <utility>

RewritePreferencesModel::RewritePreferencesModel(AppSettings &settings, RewriteSession &session, RewriteKeyStore &keys,
                                                 QObject *parent)
    : QObject(parent), m_settings(settings), m_session(session), m_keys(keys)
{
    // The settings publish every assignment, also of the same value: only a
    // real change of the switch or the provider runs its handler.
    connect(&settings, &AppSettings::rewriteEnabledChanged, this, [this](bool on) {
        if (on != m_lastEnabled) {
            m_lastEnabled = on;
            enabledChanged(on);
        }
    });
    connect(&settings, &AppSettings::rewriteProviderChanged, this, [this](const RewriteProvider &provider) {
        if (provider != m_lastProvider) {
            m_lastProvider = provider;
            providerChanged();
        }
    });
    m_lastEnabled = settings.rewriteEnabled();
    m_lastProvider = settings.rewriteProvider();
    connect(&settings, &AppSettings::rewriteModelChanged, this, &RewritePreferencesModel::changed);
    connect(&settings, &AppSettings::rewritePresetChanged, this, &RewritePreferencesModel::changed);
    connect(&settings, &AppSettings::rewriteCustomInstructionChanged, this, &RewritePreferencesModel::changed);
    connect(&settings, &AppSettings::rewriteMonthEstimateUSDChanged, this, &RewritePreferencesModel::changed);
    connect(&session, &RewriteSession::isRunningChanged, this, &RewritePreferencesModel::changed);
    connect(&session, &RewriteSession::statusMessageChanged, this, &RewritePreferencesModel::changed);
    connect(&session, &RewriteSession::availableModelsChanged, this, &RewritePreferencesModel::changed);
}

template <typename Result, typename Call, typename Apply>
void RewritePreferencesModel::keyring(Call call, Apply apply)
{
    const quint64 context = m_keyContext;
    ++m_keyringCalls;
    emit changed();
    // A keyring that failed to answer leaves things as they were.
    whenEnded(QtConcurrent::run(&BackgroundWork::pool(), std::move(call)), this,
              [this, context, apply = std::move(apply)](const FutureOutcome<Result> &outcome) {
                  --m_keyringCalls;
                  if (context == m_keyContext && outcome.value)
                      apply(*outcome.value);
                  emit changed();
              });
}

void RewritePreferencesModel::appeared()
{
    refreshKeyPresence();
}

void RewritePreferencesModel::refreshKeyPresence()
{
    if (!m_settings.rewriteEnabled()) {
        m_keySaved = false;
        forgetRevealedKey();
        emit changed();
        return;
    }
    RewriteKeyStore *keys = &m_keys;
    const RewriteProvider provider = m_settings.rewriteProvider();
    keyring<bool>([keys, provider] { return keys->hasKey(provider); },
                  [this](bool has) {
                      m_keySaved = has;
                      if (!has)
                          forgetRevealedKey();
                      else if (showsStoredKey())
                          loadRevealedKey();
                  });
}

void RewritePreferencesModel::enabledChanged(bool on)
{
    ++m_keyContext;
    if (on) {
        refreshKeyPresence();
        return;
    }
    m_keyDraft.clear();
    m_keyVisible = false;
    m_keySaved = false;
    forgetRevealedKey();
    emit changed();
}

void RewritePreferencesModel::providerChanged()
{
    ++m_keyContext;
    m_keyDraft.clear();
    m_keyVisible = false;
    m_keySaved = false;
    forgetRevealedKey();
    m_session.setAvailableModels({});
    refreshKeyPresence();
}

QStringList RewritePreferencesModel::providerRows()
{
    QStringList rows;
    for (const RewriteProvider &provider : RewriteProvider::allCases())
        rows.append(provider.displayName());
    return rows;
}

int RewritePreferencesModel::providerIndex() const
{
    return RewriteProvider::allCases().indexOf(m_settings.rewriteProvider());
}

void RewritePreferencesModel::chooseProvider(int row)
{
    const QList<RewriteProvider> providers = RewriteProvider::allCases();
    if (row >= 0 && row < providers.size())
        m_settings.setRewriteProvider(providers.at(row));
}

void RewritePreferencesModel::setKeyDraft(const QString &text)
{
    if (text == m_keyDraft)
        return;
    m_keyDraft = text;
    if (showsStoredKey())
        loadRevealedKey();
    else
        forgetRevealedKey();
    emit changed();
}

bool RewritePreferencesModel::canSaveKey() const
{
    return !m_keyDraft.trimmed().isEmpty() && !isKeyringBusy();
}

bool RewritePreferencesModel::canTestConnection() const
{
    return !m_session.isRunning() && (m_keySaved || !m_keyDraft.trimmed().isEmpty());
}

QString RewritePreferencesModel::revealButtonTitle() const
{
    return m_keyVisible ? QStringLiteral("Hide key") : QStringLiteral("Reveal key");
}

QString RewritePreferencesModel::keyCaption() const
{
    return m_keySaved ? storedKeyCaption() : noKeyCaption();
}

QString RewritePreferencesModel::testButtonTitle() const
{
    return m_session.isRunning() ? QStringLiteral("Testing\u2026") : QStringLiteral("Test connection");
}

void RewritePreferencesModel::saveKey()
{
    if (!canSaveKey())
        return;
    RewriteKeyStore *keys = &m_keys;
    const RewriteProvider provider = m_settings.rewriteProvider();
    const QString key = m_keyDraft;
    keyring<std::pair<bool, bool>>(
        [keys, provider, key] {
            const bool saved = keys->save(provider, key);
            return std::pair(saved, keys->hasKey(provider));
        },
        [this](const std::pair<bool, bool> &answer) {
            const auto [saved, has] = answer;
            // A failed save leaves an older key in place: say what is stored.
            m_keySaved = has;
            m_keyVisible = false;
            forgetRevealedKey();
            if (saved) {
                m_keyDraft.clear();
                m_session.note(keySavedNote());
            } else {
                m_session.note(keyNotSavedNote());
            }
        });
}

void RewritePreferencesModel::toggleKeyVisible()
{
    m_keyVisible = !m_keyVisible;
    if (showsStoredKey())
        loadRevealedKey();
    else
        forgetRevealedKey();
    emit changed();
}

void RewritePreferencesModel::deleteKey()
{
    if (!canDeleteKey())
        return;
    RewriteKeyStore *keys = &m_keys;
    const RewriteProvider provider = m_settings.rewriteProvider();
    keyring<std::pair<bool, bool>>(
        [keys, provider] {
            const bool removed = keys->remove(provider);
            return std::pair(removed, removed ? false : keys->hasKey(provider));
        },
        [this](const std::pair<bool, bool> &answer) {
            const auto [removed, has] = answer;
            if (removed) {
                m_keyDraft.clear();
                m_keyVisible = false;
                m_keySaved = false;
                forgetRevealedKey();
                m_session.setAvailableModels({});
                m_session.note(keyDeletedNote());
            } else {
                m_keySaved = has;
                if (!has)
                    forgetRevealedKey();
                m_session.note(keyNotDeletedNote());
            }
        });
}

void RewritePreferencesModel::testConnection()
{
    if (canTestConnection())
        m_session.testConnection(m_settings, m_keyDraft);
}

void RewritePreferencesModel::forgetRevealedKey()
{
    if (m_revealedKey)
        m_revealedKey->fill(QChar(u'\0'));
    m_revealedKey.reset();
}

void RewritePreferencesModel::loadRevealedKey()
{
    if (m_revealedKey || m_loadingRevealedKey)
        return;
    m_loadingRevealedKey = true;
    RewriteKeyStore *keys = &m_keys;
    const RewriteProvider provider = m_settings.rewriteProvider();
    const quint64 context = m_keyContext;
    const auto loaded = [this, context](const FutureOutcome<std::optional<QString>> &outcome) {
        m_loadingRevealedKey = false;
        // Shown only if it is still asked for.
        if (context == m_keyContext && showsStoredKey())
            m_revealedKey = outcome.value.value_or(std::nullopt).value_or(QString());
        else if (showsStoredKey())
            loadRevealedKey(); // asked again for another provider meanwhile
        emit changed();
    };
    whenEnded(BackgroundWork::run([keys, provider] { return keys->load(provider); }), this, loaded);
}

void RewritePreferencesModel::chooseModel(int row)
{
    const QStringList models = m_session.availableModels();
    if (row >= 0 && row < models.size())
        m_settings.setRewriteModel(models.at(row));
}

QStringList RewritePreferencesModel::presetRows()
{
    QStringList rows;
    for (const RewritePreset &preset : RewritePreset::allCases())
        rows.append(preset.displayName());
    return rows;
}

int RewritePreferencesModel::presetIndex() const
{
    return RewritePreset::allCases().indexOf(m_settings.rewritePreset());
}

void RewritePreferencesModel::choosePreset(int row)
{
    const QList<RewritePreset> presets = RewritePreset::allCases();
    if (row >= 0 && row < presets.size())
        m_settings.setRewritePreset(presets.at(row));
}

QString RewritePreferencesModel::costRangeCaption() const
{
    const RewriteProvider provider = m_settings.rewriteProvider();
    return RewriteCostEstimate::rangeUSD(provider) + QStringLiteral(". ") + provider.billedByLabel()
        + QLatin1Char('.');
}

QString RewritePreferencesModel::monthCaption() const
{
    double estimate = m_settings.rewriteMonthEstimateUSD();
    if (!std::isfinite(estimate))
        estimate = 0;
    return QStringLiteral("This month: about $") + QString::number(estimate, 'f', 4) + QStringLiteral(". ")
        + m_settings.rewriteProvider().billedByLabel();
}

QString RewritePreferencesModel::introCaption()
{
    return QStringLiteral("The shortcut still transcribes on this computer. Rewrite is separate. Your API key stays in "
                          "your desktop keyring on this computer and is never sent to Quilvo. Only the transcript "
                          "text goes directly to the provider you choose.");
}

QString RewritePreferencesModel::storedKeyCaption()
{
    return QStringLiteral("A key is stored only in your desktop keyring. Quilvo never receives it.");
}

QString RewritePreferencesModel::noKeyCaption()
{
    return LocalizedStrings::linuxWording(
        QStringLiteral("No key stored yet. Paste one, then test the connection. The key stays on this Mac."));
}

QString RewritePreferencesModel::keySavedNote() { return QStringLiteral("Key saved in your desktop keyring."); }
QString RewritePreferencesModel::keyNotSavedNote() { return QStringLiteral("Could not save that key."); }
QString RewritePreferencesModel::keyDeletedNote() { return QStringLiteral("Key deleted from your desktop keyring."); }
QString RewritePreferencesModel::keyNotDeletedNote() { return QStringLiteral("Could not delete that key."); }
