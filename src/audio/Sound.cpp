#include "audio/Sound.h"

#include "foundation/QmrError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <SDL.h>
#include <SDL_mixer.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

// Resources of a static library are registered only when something refers to them.
static void initSoundResources()
{
    static std::once_flag once;
    std::call_once(once, [] { Q_INIT_RESOURCE(sounds); });
}

namespace {

// A cue is small; anything far larger is not one of ours.
constexpr qint64 MaxSoundFileSize = 8 * 1024 * 1024;

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString defaultSoundFolder()
{
    QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (cache.isEmpty())
        cache = QDir::homePath() + QStringLiteral("/.cache");
    return cache + QStringLiteral("/QMRClient/Sound");
}

// The folder must be a real directory (not a link), ours and closed to
// everyone else: a cue found there is played without further checks.
void ensurePrivateFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) {
        if (errno != ENOENT)
            throw QmrError(QStringLiteral("声音文件夹不可用[%1]: %2").arg(folder, systemError()));
        QDir().mkpath(QFileInfo(folder).absolutePath());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            throw QmrError(QStringLiteral("创建声音文件夹失败[%1]: %2").arg(folder, systemError()));
        if (::lstat(path.constData(), &st) != 0)
            throw QmrError(QStringLiteral("声音文件夹不可用[%1]: %2").arg(folder, systemError()));
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
        throw QmrError(QStringLiteral("声音文件夹不安全[%1]").arg(folder));
}

// Writes to a fresh temporary file and renames it into place, so a crash
// leaves at worst a stray temporary file, never a truncated cue under the real
// name. mkstemp creates exclusively and so never follows a link.
void extractTo(const QString &fileName, const QByteArray &data)
{
    QByteArray templ = QFile::encodeName(fileName) + ".XXXXXX";
    const int fd = ::mkostemp(templ.data(), O_CLOEXEC);
    if (fd < 0)
        throw QmrError(QStringLiteral("写入声音文件失败[%1]: %2").arg(fileName, systemError()));
    qint64 done = 0;
    bool ok = true;
    while (ok && done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        done += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    const QString error = ok ? QString() : systemError();
    ok = (::close(fd) == 0) && ok;
    if (ok && ::rename(templ.constData(), QFile::encodeName(fileName).constData()) == 0)
        return;
    const QString why = error.isEmpty() ? systemError() : error;
    ::unlink(templ.constData());
    throw QmrError(QStringLiteral("写入声音文件失败[%1]: %2").arg(fileName, why));
}

// The whole cue file, opened without following a link.
QByteArray readCueFile(const QString &fileName)
{
    const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        throw QmrError(QStringLiteral("读取声音文件失败[%1]: %2").arg(fileName, systemError()));
    QByteArray data;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxSoundFileSize;
    if (ok) {
        data.resize(qsizetype(st.st_size));
        qint64 done = 0;
        while (ok && done < data.size()) {
            const ssize_t n = ::read(fd, data.data() + done, size_t(data.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            ok = n > 0;
            done += ok ? n : 0;
        }
    }
    ::close(fd);
    if (!ok)
        throw QmrError(QStringLiteral("读取声音文件失败[%1]").arg(fileName));
    return data;
}

} // namespace

struct SoundModuleState {
    std::mutex lock;
    QString folder;
    std::map<QString, std::unique_ptr<TSoundPlayer>> players; // by upper-cased name
    bool audioTried = false;
    bool audioOpen = false;
    QString audioError;
    int channels = 0; // channels handed out, one per player

    bool ensureAudio()
    {
        if (audioTried)
            return audioOpen;
        audioTried = true;
        // SDL would otherwise install its own SIGINT/SIGTERM handlers when it
        // starts and swallow both; the program handles them itself
        // (TerminationSignals), so a stop request takes the normal close path.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        Mix_Init(MIX_INIT_MP3);
        if (Mix_OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            audioError = QString::fromUtf8(Mix_GetError());
            return false;
        }
        audioOpen = true;
        return true;
    }

    void closeAudio()
    {
        if (audioOpen)
            Mix_CloseAudio();
        if (audioTried) {
            Mix_Quit();
            if (SDL_WasInit(SDL_INIT_AUDIO))
                SDL_QuitSubSystem(SDL_INIT_AUDIO);
        }
        audioTried = audioOpen = false;
        audioError.clear();
        channels = 0;
    }

    TSoundPlayer *getMedia(const QString &name)
    {
        initSoundResources();
        const QString key = name.toUpper();
        if (auto it = players.find(key); it != players.end())
            return it->second.get();

        // The name becomes part of a file name: only plain cue names get that far.
        static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_]{1,64}$"));
        const QString resource = QStringLiteral(":/sound/%1.mp3").arg(key);
        if (!plainName.match(name).hasMatch() || !QFile::exists(resource))
            throw QmrError(QStringLiteral("找不到声音资源[%1]").arg(name));

        const QString dir = folder.isEmpty() ? defaultSoundFolder() : folder;
        ensurePrivateFolder(dir);
        const QString fileName = dir + QLatin1Char('/') + name + QStringLiteral(".mp3");
        const QByteArray path = QFile::encodeName(fileName);
        struct stat st {};
        const bool present = ::lstat(path.constData(), &st) == 0;
        if (present && !S_ISREG(st.st_mode)) {
            // Not ours to play (a link, a folder): a link is dropped and replaced.
            if (!S_ISLNK(st.st_mode))
                throw QmrError(QStringLiteral("声音文件不可用[%1]").arg(fileName));
            ::unlink(path.constData());
        }
        if (!present || !S_ISREG(st.st_mode)) {
            QFile res(resource);
            if (!res.open(QIODevice::ReadOnly))
                throw QmrError(QStringLiteral("找不到声音资源[%1]").arg(name));
            const QByteArray data = res.readAll();
            if (data.isEmpty())
                return nullptr;
            extractTo(fileName, data);
        }

        Mix_Chunk *chunk = nullptr;
        int channel = -1;
        if (ensureAudio()) {
            const QByteArray data = readCueFile(fileName);
            chunk = Mix_LoadWAV_RW(SDL_RWFromConstMem(data.constData(), int(data.size())), 1);
            if (!chunk)
                throw QmrError(QStringLiteral("声音文件无法播放[%1]: %2")
                                   .arg(fileName, QString::fromUtf8(Mix_GetError())));
            channel = channels++;
            if (Mix_AllocateChannels(-1) < channels)
                Mix_AllocateChannels(channels);
        }
        auto player = std::unique_ptr<TSoundPlayer>(new TSoundPlayer(fileName, chunk, channel));
        TSoundPlayer *result = player.get();
        players.emplace(key, std::move(player));
        return result;
    }
};

namespace {
SoundModuleState &state()
{
    static SoundModuleState s;
    return s;
}
} // namespace

QStringList SoundCue::All()
{
    // Spelled out rather than built from the constants above, which other
    // files' static initialisers may reach before they are constructed.
    return {QStringLiteral("Button"), QStringLiteral("Notify_Pay"), QStringLiteral("Notify_ItemEdit"),
            QStringLiteral("EC"),     QStringLiteral("PaySuccess"), QStringLiteral("AddOrderSuccess")};
}

TSoundPlayer::TSoundPlayer(QString fileName, Mix_Chunk *chunk, int channel)
    : m_fileName(std::move(fileName)), m_chunk(chunk), m_channel(channel)
{
}

TSoundPlayer::~TSoundPlayer()
{
    if (m_chunk) {
        Mix_HaltChannel(m_channel);
        Mix_FreeChunk(m_chunk);
    }
}

void TSoundPlayer::Play()
{
    // Playing on the player's own channel halts a run still going and starts
    // the cue again from its first sample.
    if (m_chunk)
        Mix_PlayChannel(m_channel, m_chunk, 0);
}

void TSoundPlayer::Stop()
{
    if (m_chunk)
        Mix_HaltChannel(m_channel);
}

bool TSoundPlayer::IsPlaying() const
{
    return m_chunk && Mix_Playing(m_channel) != 0;
}

int TSoundPlayer::DurationMs() const
{
    int freq = 0, channels = 0;
    Uint16 format = 0;
    if (!m_chunk || !Mix_QuerySpec(&freq, &format, &channels) || freq <= 0 || channels <= 0)
        return 0;
    const int frameBytes = int(SDL_AUDIO_BITSIZE(format) / 8) * channels;
    return frameBytes > 0 ? int(qint64(m_chunk->alen) * 1000 / (qint64(frameBytes) * freq)) : 0;
}

TSoundPlayer *GetMedia(const QString &AName)
{
    SoundModuleState &s = state();
    std::lock_guard lock(s.lock);
    return s.getMedia(AName);
}

namespace {

// Apart from the module's lock: an observer may play a cue itself.
std::mutex observerLock;
std::shared_ptr<const std::function<void(const QString &)>> playObserver;

void notifyPlayed(const QString &AName)
{
    std::shared_ptr<const std::function<void(const QString &)>> observer;
    {
        std::lock_guard lock(observerLock);
        observer = playObserver;
    }
    if (!observer)
        return;
    try {
        (*observer)(AName);
    } catch (...) {
        qWarning("sound %s: observer failed: %s", qUtf8Printable(AName), qUtf8Printable(currentErrorText()));
    }
}

} // namespace

void PlaySound(const QString &AName)
{
    try {
        SoundModuleState &s = state();
        std::lock_guard lock(s.lock);
        if (TSoundPlayer *player = s.getMedia(AName))
            player->Play();
    } catch (...) {
        // A cue that cannot be played is simply not heard, but the log says why.
        qWarning("sound %s: not played: %s", qUtf8Printable(AName), qUtf8Printable(currentErrorText()));
    }
    notifyPlayed(AName);
}

void PreloadSound(const QString &AName)
{
    try {
        GetMedia(AName);
    } catch (...) {
        // Preloading runs at start-up: a missing cue must not stop the program.
        qWarning("sound %s: not preloaded: %s", qUtf8Printable(AName), qUtf8Printable(currentErrorText()));
    }
}

namespace SoundModule {

void Start(const QString &folder)
{
    initSoundResources();
    SoundModuleState &s = state();
    std::lock_guard lock(s.lock);
    s.folder = folder;
}

void Stop()
{
    SoundModuleState &s = state();
    std::lock_guard lock(s.lock);
    for (auto &[name, player] : s.players) {
        try {
            player.reset();
        } catch (...) {
            qWarning("sound %s: not freed: %s", qUtf8Printable(name), qUtf8Printable(currentErrorText()));
        }
    }
    s.players.clear();
    s.closeAudio();
}

QString SoundFolder()
{
    SoundModuleState &s = state();
    std::lock_guard lock(s.lock);
    return s.folder.isEmpty() ? defaultSoundFolder() : s.folder;
}

QString AudioError()
{
    SoundModuleState &s = state();
    std::lock_guard lock(s.lock);
    return s.audioError;
}

int PlayerCount()
{
    SoundModuleState &s = state();
    std::lock_guard lock(s.lock);
    return int(s.players.size());
}

void SetPlayObserver(std::function<void(const QString &)> AObserver)
{
    auto observer =
        AObserver ? std::make_shared<const std::function<void(const QString &)>>(std::move(AObserver)) : nullptr;
    std::lock_guard lock(observerLock);
    playObserver = std::move(observer);
}

} // namespace SoundModule
