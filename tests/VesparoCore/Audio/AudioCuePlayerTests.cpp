#include "Audio/AudioCuePlayer.h"
#include "Audio/SoundEffectCueLibrary.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A sound library that writes down every lookup and what each sound was asked
// to do, in one shared log ("Tink stop", "Tink volume 0.5", "Tink play").
class RecordingSounds : public CueSoundLibrary {
public:
    struct Log {
        QStringList lookups;
        QStringList events;
    };

    explicit RecordingSounds(std::shared_ptr<Log> log, QSet<QString> missing = {})
        : m_log(std::move(log)), m_missing(std::move(missing))
    {
    }

    std::shared_ptr<CueSound> soundNamed(const QString &name) override
    {
        m_log->lookups.append(name);
        if (m_missing.contains(name))
            return nullptr;
        return std::make_shared<Sound>(name, m_log);
    }

private:
    class Sound : public CueSound {
    public:
        Sound(QString name, std::shared_ptr<Log> log) : m_name(std::move(name)), m_log(std::move(log)) {}
        void stop() override { m_log->events.append(m_name + " stop"); }
        void setVolume(float volume) override { m_log->events.append(m_name + " volume " + QString::number(volume)); }
        void play() override { m_log->events.append(m_name + " play"); }

    private:
        QString m_name;
        std::shared_ptr<Log> m_log;
    };

    std::shared_ptr<Log> m_log;
    QSet<QString> m_missing;
};

class AudioCuePlayerTest : public ::testing::Test {
protected:
    AudioCuePlayer &makePlayer(QSet<QString> missing = {})
    {
        player = std::make_unique<AudioCuePlayer>(std::make_unique<RecordingSounds>(log, std::move(missing)));
        return *player;
    }

    std::shared_ptr<RecordingSounds::Log> log = std::make_shared<RecordingSounds::Log>();
    std::unique_ptr<AudioCuePlayer> player;
};

} // namespace

TEST_F(AudioCuePlayerTest, LoadsTheDefaultCuesAtOnceAndPlaysNothing)
{
    makePlayer();
    EXPECT_EQ(log->lookups, (QStringList{"Tink", "Pop"}));
    EXPECT_TRUE(log->events.isEmpty());
}

TEST_F(AudioCuePlayerTest, ConfigureLimitsTheVolume)
{
    AudioCuePlayer &p = makePlayer();
    const struct {
        float given;
        float stored;
    } cases[] = {{1.7f, 1.0f},
                 {-0.2f, 0.0f},
                 {std::numeric_limits<float>::quiet_NaN(), 1.0f},
                 {std::numeric_limits<float>::infinity(), 1.0f},
                 {0.35f, 0.35f}};
    for (const auto &c : cases) {
        p.configure(SystemSoundCue::glass, SystemSoundCue::frog, c.given);
        EXPECT_FLOAT_EQ(p.volume(), c.stored) << c.given;
    }
    EXPECT_EQ(p.startSound(), SystemSoundCue::glass);
    EXPECT_EQ(p.stopSound(), SystemSoundCue::frog);
}

TEST_F(AudioCuePlayerTest, RecordCuesStopThenSetTheVolumeThenPlay)
{
    AudioCuePlayer &p = makePlayer();
    p.configure(SystemSoundCue::tink, SystemSoundCue::tink, 0.5f);
    p.playRecordStart();
    p.playRecordStop();
    // One shared sound: the stop cue cuts the start cue off and starts it again.
    EXPECT_EQ(log->events, (QStringList{"Tink stop", "Tink volume 0.5", "Tink play", "Tink stop", "Tink volume 0.5",
                                        "Tink play"}));
    EXPECT_EQ(log->lookups, (QStringList{"Tink", "Pop"}));
}

TEST_F(AudioCuePlayerTest, APreviewIsLimitedAndKeepsTheStoredVolume)
{
    AudioCuePlayer &p = makePlayer();
    p.configure(SystemSoundCue::tink, SystemSoundCue::pop, 0.4f);
    p.preview(SystemSoundCue::glass);
    p.preview(SystemSoundCue::glass, 2.0f);
    p.preview(SystemSoundCue::glass, std::numeric_limits<float>::quiet_NaN());
    p.preview(SystemSoundCue::glass, -1.0f);
    EXPECT_EQ(log->events.filter(" volume "),
              (QStringList{"Glass volume 0.4", "Glass volume 1", "Glass volume 1", "Glass volume 0"}));
    EXPECT_FLOAT_EQ(p.volume(), 0.4f);
    EXPECT_EQ(p.startSound(), SystemSoundCue::tink);
    // Looked up once, then kept.
    EXPECT_EQ(log->lookups.count("Glass"), 1);
}

TEST_F(AudioCuePlayerTest, MutedCuesLoadNothingAndPlayNothing)
{
    AudioCuePlayer &p = makePlayer();
    p.configure(SystemSoundCue::none, SystemSoundCue::none, 1.0f);
    p.playRecordStart();
    p.playRecordStop();
    p.preview(SystemSoundCue::none, 1.0f);
    EXPECT_EQ(log->lookups, (QStringList{"Tink", "Pop"}));
    EXPECT_TRUE(log->events.isEmpty());
}

TEST_F(AudioCuePlayerTest, AMissingSoundStaysSilentAndIsLookedUpAgain)
{
    AudioCuePlayer &p = makePlayer({"Tink", "Basso"});
    p.configure(SystemSoundCue::tink, SystemSoundCue::basso, 1.0f);
    p.playRecordStart();
    p.playRecordStop();
    p.playRecordStop();
    EXPECT_TRUE(log->events.isEmpty());
    EXPECT_EQ(log->lookups, (QStringList{"Tink", "Pop", "Tink", "Basso", "Basso"}));
}

TEST(AudioCuePlayerShared, PlaysNothingWithoutASoundLibrary)
{
    AudioCuePlayer silent;
    silent.playRecordStart();
    silent.preview(SystemSoundCue::glass, 0.5f);
    EXPECT_FLOAT_EQ(silent.volume(), 1.0f);
}

TEST(SystemSoundCueLabels, FollowTheCueMenus)
{
    EXPECT_EQ(SystemSoundCue(SystemSoundCue::tink).displayName(), "Tink (Delicate Tap)");
    EXPECT_EQ(SystemSoundCue(SystemSoundCue::submarine).displayName(), "Submarine (Sonar Ping)");
    EXPECT_EQ(SystemSoundCue(SystemSoundCue::sosumi).displayName(), "Sosumi (Classic)");
    EXPECT_EQ(SystemSoundCue(SystemSoundCue::none).displayName(), "None (Mute)");
    for (const SystemSoundCue cue : SystemSoundCue::allCases())
        EXPECT_EQ(cue.isMuted(), cue == SystemSoundCue::none) << cue.rawValue().toStdString();
    EXPECT_FALSE(SystemSoundCue::fromRawValue(u"tink"));
}

// Every named cue has its own compiled-in tone: a short, audible WAV that
// QSoundEffect can read.
TEST(CueSoundResources, EveryNamedCueHasItsOwnTone)
{
    QSet<QByteArray> distinct;
    for (const SystemSoundCue cue : SystemSoundCue::allCases()) {
        const QString path = SoundEffectCueLibrary::resourcePath(cue.rawValue());
        if (cue.isMuted()) {
            EXPECT_FALSE(QFile::exists(path));
            continue;
        }
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        ASSERT_GT(bytes.size(), 44);
        EXPECT_EQ(bytes.left(4), "RIFF");
        EXPECT_EQ(bytes.mid(8, 8), "WAVEfmt ");
        const double seconds = double(bytes.size() - 44) / (44100 * 2);
        EXPECT_GT(seconds, 0.05) << path.toStdString();
        EXPECT_LT(seconds, 1.5) << path.toStdString();
        int peak = 0;
        for (qsizetype i = 44; i + 1 < bytes.size(); i += 2)
            peak = std::max(peak, std::abs(int(qint16(quint8(bytes[i]) | (quint8(bytes[i + 1]) << 8)))));
        EXPECT_GT(peak, 12000) << path.toStdString();
        EXPECT_LT(peak, 32767) << path.toStdString();
        distinct.insert(bytes);
    }
    EXPECT_EQ(distinct.size(), 14);

    // Only plain names reach the resources (no sound object is made here:
    // that would need an audio output).
    SoundEffectCueLibrary library;
    EXPECT_FALSE(library.soundNamed("None"));
    EXPECT_FALSE(library.soundNamed("../Glass"));
    EXPECT_FALSE(library.soundNamed(""));
}
