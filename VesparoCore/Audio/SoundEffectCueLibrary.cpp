#include "Audio/SoundEffectCueLibrary.h"

#include <QFile>
#include <QSoundEffect>
#include <QUrl>

namespace {

class SoundEffectCue : public CueSound {
public:
    explicit SoundEffectCue(const QString &resource)
    {
        // Loading runs in the background; a play() before it is done starts
        // the sound once it is.
        m_effect.setSource(QUrl(QStringLiteral("qrc") + resource));
    }
    void stop() override { m_effect.stop(); }
    void setVolume(float volume) override { m_effect.setVolume(volume); }
    void play() override { m_effect.play(); }

private:
    QSoundEffect m_effect;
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
