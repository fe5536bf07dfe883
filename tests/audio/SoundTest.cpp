/*
 * Plays the program's cues and checks their way from the built-in resources into a private folder
 * and on to a cached player on a mixer channel. SoundModule::Start sets the folder, and GetMedia
 * extracts a cue if needed, opens its player or returns the one already open. PlaySound and
 * PreloadSound log a failure where GetMedia throws. The players are state shared through
 * SoundModule, so the fixture starts and stops it around each test. The case without an audio
 * device runs this same test program again as a child process.
 */
#include "audio/Sound.h"
#include "TestSupport.h"
#include "WarningLog.h"
#include "foundation/QmrError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <SDL_mixer.h>

#include <atomic>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Uses lstat, so a link is reported as itself and not as its target. The mask drops the file type:
// a folder with st_mode 040700 gives 0700. A path that cannot be read gives 0.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Resource names are upper case while files on disk keep the cue's spelling: Notify_Pay is read
// from :/sound/NOTIFY_PAY.mp3. A missing resource gives an empty array, so a caller should also
// check that the bytes are not empty.
QByteArray resourceBytes(const QString &name)
{
    QFile f(QStringLiteral(":/sound/%1.mp3").arg(name.toUpper()));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Plays through SDL's dummy driver: a real mixer and audio thread, no
// speakers, and the same outcome on every machine.
class Sound : public ::testing::Test {
protected:
    // SDL reads the variable when it opens audio, so it has to be set before the first player. It
    // stays set for the rest of the process.
    static void SetUpTestSuite() { qputenv("SDL_AUDIODRIVER", "dummy"); }
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // This folder does not exist yet; a test that needs it beforehand has to create it with
        // mode 0700.
        m_folder = m_home.filePath(QStringLiteral("cache/QMRClient/Sound"));
        SoundModule::Start(m_folder);
    }
    // Drops the players, so the counts in the next test start from 0. It runs before m_home is
    // destroyed and its files are deleted.
    void TearDown() override { SoundModule::Stop(); }

    QTemporaryDir m_home;
    QString m_folder;
};

// Counts finished runs by channel. The callback gets nothing but a channel number, so the counts
// have to be global, and atomic because SDL may call it from the audio thread.
std::atomic<int> g_finished[16];
void countFinished(int channel)
{
    // Channels outside the array are ignored rather than written past its end.
    if (channel >= 0 && channel < 16)
        g_finished[channel].fetch_add(1);
}

} // namespace

TEST_F(Sound, EveryCueIsExtractedIntoAPrivateFolderAndOpened)
{
    for (const QString &name : SoundCue::All()) {
        TSoundPlayer *player = GetMedia(name);
        ASSERT_NE(player, nullptr) << qPrintable(name);
        EXPECT_TRUE(player->IsAudible()) << qPrintable(SoundModule::AudioError());
        EXPECT_GT(player->DurationMs(), 0) << qPrintable(name);
        EXPECT_EQ(player->FileName(), m_folder + QLatin1Char('/') + name + QStringLiteral(".mp3"));
        const QByteArray onDisk = readFile(player->FileName());
        EXPECT_FALSE(onDisk.isEmpty());
        EXPECT_EQ(onDisk, resourceBytes(name)) << qPrintable(name);
    }
    // Readable and writable by the owner alone.
    EXPECT_EQ(modeOf(m_folder), mode_t(0700));
    // Only the cues themselves: no temporary file is left behind.
    EXPECT_EQ(QDir(m_folder).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 6);
    EXPECT_EQ(SoundModule::PlayerCount(), 6);
}

TEST_F(Sound, NamesDifferingInCaseShareOnePlayer)
{
    TSoundPlayer *a = GetMedia(QStringLiteral("Notify_Pay"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(GetMedia(QStringLiteral("NOTIFY_PAY")), a);
    EXPECT_EQ(GetMedia(QStringLiteral("notify_pay")), a);
    // A fourth spelling, through PlaySound this time, must reach the same player.
    PlaySound(QStringLiteral("NoTiFy_PaY"));
    EXPECT_TRUE(a->IsPlaying());
    EXPECT_EQ(SoundModule::PlayerCount(), 1);
}

TEST_F(Sound, ReplayingRestartsTheSamePlayerOnItsOwnChannel)
{
    TSoundPlayer *pay = GetMedia(SoundCue::Notify_Pay);
    TSoundPlayer *button = GetMedia(SoundCue::Button);
    // A silent player would never occupy a channel, and the counts below would mean nothing.
    ASSERT_TRUE(pay && button && pay->IsAudible());
    // The channel is used as an index into g_finished, which has 16 entries.
    ASSERT_LT(pay->Channel(), 16);
    EXPECT_NE(pay->Channel(), button->Channel());

    for (auto &f : g_finished)
        f.store(0);
    // Registered after the counters are cleared and removed again below, so no later test adds to
    // them.
    Mix_ChannelFinished(countFinished);
    PlaySound(SoundCue::Notify_Pay);
    ASSERT_TRUE(pay->IsPlaying());
    PlaySound(SoundCue::Notify_Pay);
    // The first run was cut short and the cue started again on the same
    // channel: one channel busy, not two runs side by side.
    const int cutShort = g_finished[pay->Channel()].load();
    // Read before Stop, which ends the second run and would raise the count to 2 and free the
    // channel.
    const bool playing = pay->IsPlaying();
    // With -1 this counts the busy channels of the whole mixer, so a second run on another channel
    // would show.
    const int busy = Mix_Playing(-1);
    pay->Stop();
    Mix_ChannelFinished(nullptr);

    EXPECT_EQ(cutShort, 1);
    EXPECT_TRUE(playing);
    EXPECT_EQ(busy, 1);
    EXPECT_EQ(SoundModule::PlayerCount(), 2);
}

TEST_F(Sound, UnknownAndUnsafeNamesAreSilent)
{
    // An unknown name, a null one, and three that would matter if names were used as paths;
    // "../Sound/Button" would even lead back into the cue folder.
    const QStringList names{QStringLiteral("NoSuchCue"), QString(), QStringLiteral("../Sound/Button"),
                            QStringLiteral("Button.mp3"), QStringLiteral("/etc/passwd")};
    for (const QString &name : names) {
        // A new log for each name, so the warnings of one cannot satisfy the check for the next.
        WarningLog warnings;
        EXPECT_NO_THROW(PlaySound(name)) << qPrintable(name);
        EXPECT_NO_THROW(PreloadSound(name)) << qPrintable(name);
        EXPECT_THROW(GetMedia(name), QmrError) << qPrintable(name);
        // Silent for the cashier, not for the log: each refusal says why.
        EXPECT_FALSE(warnings.find({"not played", "找不到声音资源"}).isEmpty()) << qPrintable(name);
        EXPECT_FALSE(warnings.find({"not preloaded", "找不到声音资源"}).isEmpty()) << qPrintable(name);
    }
    // Refused names leave no player in the cache and do not even cause the folder to be created.
    EXPECT_EQ(SoundModule::PlayerCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(m_folder));
}

// Every cue asked for is heard by the observer, also those that cannot be
// played; none once it is taken away.
TEST_F(Sound, TheObserverHearsEveryCueAskedFor)
{
    QStringList heard;
    SoundModule::SetPlayObserver([&](const QString &name) { heard << name; });
    WarningLog warnings;
    // EC is asked for twice in a row to show that repeats are reported separately and in order.
    const QStringList asked{SoundCue::Notify_Pay, QStringLiteral("NoSuchCue"), SoundCue::EC, SoundCue::EC};
    for (const QString &name : asked)
        PlaySound(name);
    PreloadSound(SoundCue::Button); // preloading plays nothing
    EXPECT_EQ(heard, asked);
    // The observer refers to the local list, so it has to be removed before the test returns.
    SoundModule::SetPlayObserver({});
    PlaySound(SoundCue::Button);
    EXPECT_EQ(heard, asked);
}

TEST_F(Sound, DeletedFolderIsRecreatedAndOpenPlayersKeepWorking)
{
    TSoundPlayer *button = GetMedia(SoundCue::Button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(QDir(m_folder).removeRecursively());

    // The file is gone, so the open player must be able to play without going back to it.
    button->Play();
    EXPECT_TRUE(button->IsPlaying());
    TSoundPlayer *ec = GetMedia(SoundCue::EC);
    ASSERT_NE(ec, nullptr);
    EXPECT_TRUE(ec->IsAudible());
    EXPECT_EQ(modeOf(m_folder), mode_t(0700));
    EXPECT_EQ(readFile(m_folder + QStringLiteral("/EC.mp3")), resourceBytes(SoundCue::EC));
    // The cached player is not extracted again.
    EXPECT_EQ(GetMedia(SoundCue::Button), button);
    EXPECT_FALSE(QFileInfo::exists(m_folder + QStringLiteral("/Button.mp3")));
}

TEST_F(Sound, AnExistingCueFileIsUsedAsItIs)
{
    // Extracted once per machine: a later process plays the file it finds.
    ASSERT_TRUE(QDir().mkpath(m_folder));
    // The mode left by mkpath depends on the umask, and a folder that others can enter would be
    // refused.
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0700), 0);
    const QByteArray other = resourceBytes(SoundCue::Button);
    // The bytes of Button under the name of EC: if the file were extracted afresh, both the
    // contents and the duration would give it away.
    writeFile(m_folder + QStringLiteral("/EC.mp3"), other);
    TSoundPlayer *ec = GetMedia(SoundCue::EC);
    ASSERT_NE(ec, nullptr);
    EXPECT_EQ(readFile(ec->FileName()), other);
    EXPECT_EQ(ec->DurationMs(), GetMedia(SoundCue::Button)->DurationMs());
}

TEST_F(Sound, FolderThatIsNotPrivateIsRefused)
{
    ASSERT_TRUE(QDir().mkpath(m_folder));
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0777), 0);
    EXPECT_THROW(GetMedia(SoundCue::Button), QmrError);
    EXPECT_NO_THROW(PlaySound(SoundCue::Button));
    // The refusal comes before anything is written.
    EXPECT_TRUE(QDir(m_folder).isEmpty());

    // A link in place of the folder is refused too, even to a private folder.
    ASSERT_TRUE(QDir(m_folder).removeRecursively());
    const QString elsewhere = m_home.filePath(QStringLiteral("elsewhere"));
    // The target is private itself, so the refusal below can only be due to the link.
    ASSERT_EQ(::mkdir(QFile::encodeName(elsewhere).constData(), 0700), 0);
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(m_folder).constData()),
              0);
    EXPECT_THROW(GetMedia(SoundCue::Button), QmrError);
    EXPECT_TRUE(QDir(elsewhere).isEmpty());
    EXPECT_EQ(SoundModule::PlayerCount(), 0);
}

TEST_F(Sound, ExtractionReplacesALinkInsteadOfWritingThroughIt)
{
    ASSERT_TRUE(QDir().mkpath(m_folder));
    ASSERT_EQ(::chmod(QFile::encodeName(m_folder).constData(), 0700), 0);
    const QString victim = m_home.filePath(QStringLiteral("victim.txt"));
    writeFile(victim, "keep me");
    const QString cue = m_folder + QStringLiteral("/PaySuccess.mp3");
    // A plain file under this name would be used as it is, but a link must not count as an
    // extracted cue. Writing through it would overwrite the text file.
    ASSERT_EQ(::symlink(QFile::encodeName(victim).constData(), QFile::encodeName(cue).constData()), 0);

    TSoundPlayer *player = GetMedia(SoundCue::PaySuccess);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(readFile(victim), QByteArray("keep me"));
    EXPECT_FALSE(QFileInfo(cue).isSymLink());
    EXPECT_EQ(readFile(cue), resourceBytes(SoundCue::PaySuccess));
}

// SDL would install handlers that swallow SIGINT and SIGTERM when the audio
// device opens; the program's own handlers (or the default) must stay.
TEST_F(Sound, OpeningTheAudioDeviceLeavesTheTerminationSignalsAlone)
{
    struct sigaction termBefore {
    }, intBefore{}, termAfter{}, intAfter{};
    // With a null new action, sigaction reads the current handler and changes nothing.
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &termBefore), 0);
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &intBefore), 0);
    TSoundPlayer *player = GetMedia(SoundCue::Button);
    ASSERT_NE(player, nullptr);
    // If the device had not opened, unchanged handlers would prove nothing.
    ASSERT_TRUE(player->IsAudible()) << "the dummy driver opens";
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &termAfter), 0);
    ASSERT_EQ(::sigaction(SIGINT, nullptr, &intAfter), 0);
    EXPECT_EQ(termAfter.sa_handler, termBefore.sa_handler);
    EXPECT_EQ(intAfter.sa_handler, intBefore.sa_handler);
}

// Runs only inside the child process started by the next test.
TEST(SoundChild, PlayEveryCueWithoutAudioDevice)
{
    // In a normal run of all tests the variable is missing and the test is skipped.
    if (qEnvironmentVariableIsEmpty("QMR_SOUND_CHILD_FOLDER"))
        GTEST_SKIP() << "runs in a child process only";
    SoundModule::Start(qEnvironmentVariable("QMR_SOUND_CHILD_FOLDER"));
    for (const QString &name : SoundCue::All()) {
        PlaySound(name);
        PlaySound(name);
        // Without a device GetMedia still returns a player; it is merely silent, and Play and Stop
        // have to be harmless on it.
        TSoundPlayer *player = GetMedia(name);
        ASSERT_NE(player, nullptr);
        EXPECT_FALSE(player->IsAudible());
        EXPECT_FALSE(player->IsPlaying());
        player->Play();
        player->Stop();
    }
    EXPECT_FALSE(SoundModule::AudioError().isEmpty());
    SoundModule::Stop();
    // The parent looks for this line, because a skipped test would also end with exit code 0.
    std::printf("QMR_SOUND_CHILD_DONE\n");
}

TEST(SoundNoDevice, EveryCuePlaysSilentlyWithoutAudioDevice)
{
    // In a child process: a sound library that crashes or hangs without a
    // device takes the test binary down with it.
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // SDL knows no driver of this name, so opening audio fails in the child. The value replaces
    // the dummy driver that the fixture may have left in this process's environment.
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("qmr-no-such-audio-driver"));
    env.insert(QStringLiteral("QMR_SOUND_CHILD_FOLDER"), home.filePath(QStringLiteral("Sound")));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Starts this same test binary again, limited to the one child test.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SoundChild.PlayEveryCueWithoutAudioDevice")});
    ASSERT_TRUE(child.waitForStarted());
    const bool finished = child.waitForFinished(90000);
    const QByteArray output = child.readAll();
    // A hanging child is killed before the assertion leaves the test; its output was read above
    // for the failure message.
    if (!finished)
        child.kill();
    ASSERT_TRUE(finished) << output.constData();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(child.exitCode(), 0) << output.constData();
    EXPECT_TRUE(output.contains("QMR_SOUND_CHILD_DONE")) << output.constData();
    // Extraction does not depend on the device: the cue file is there although nothing could be
    // heard.
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("Sound/Notify_Pay.mp3"))));
}
