#include "Audio/SoundEffectCueLibrary.h"

#include "Audio/RetiredAudioOutputs.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace {

class SoundEffectCue : public CueSound {
public:
    explicit SoundEffectCue(const QString &resource) : m_effect(new QSoundEffect)
    {
        // Loading runs in the background; a play() before it is done starts
        // the sound once it is.
        m_effect->setSource(QUrl(QStringLiteral("qrc") + resource));
        m_watch = QObject::connect(m_effect, &QSoundEffect::playingChanged, m_effect, [this] {
            if (!m_effect->isPlaying())
                m_idle.start();
        });
    }
    SoundEffectCue(const SoundEffectCue &) = delete;
    SoundEffectCue &operator=(const SoundEffectCue &) = delete;
    ~SoundEffectCue() override
    {
        QObject::disconnect(m_watch);
        // Its output's last stream operation may still be pending, unless it
        // has been quiet for a while (or never played).
        const bool playing = m_effect->isPlaying();
        m_effect->stop();
        std::chrono::milliseconds idle = std::chrono::milliseconds::max();
        if (playing)
            idle = std::chrono::milliseconds(0);
        else if (m_idle.isValid())
            idle = std::chrono::milliseconds(m_idle.elapsed());
        RetiredAudioOutputs::shared().retire(m_effect, idle);
    }
    void stop() override { m_effect->stop(); }
    void setVolume(float volume) override { m_effect->setVolume(volume); }
    void play() override { m_effect->play(); }

private:
    QSoundEffect *m_effect;
    QMetaObject::Connection m_watch;
    // Since the sound last went quiet; invalid while it never played.
    QElapsedTimer m_idle;
};

bool isPlainName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!(c.isLetterOrNumber() && c.unicode() < 128))
            return false;
    }
    return true;
}

} // namespace

QString SoundEffectCueLibrary::resourcePath(const QString &name)
{
    if (!isPlainName(name))
        return {};
    return QStringLiteral(":/cues/") + name + QStringLiteral(".wav");
}

std::shared_ptr<CueSound> SoundEffectCueLibrary::soundNamed(const QString &name)
{
    const QString resource = resourcePath(name);
    if (resource.isEmpty() || !QFile::exists(resource))
        return nullptr;
    return std::make_shared<SoundEffectCue>(resource);
}
