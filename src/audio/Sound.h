#pragma once

#include <QString>
#include <QStringList>
#include <functional>

struct Mix_Chunk;

// The short spoken and tonal cues of the cashier screen. Each cue is an MP3
// carried in the program's resources under its upper-cased name; it is
// extracted once into the per-user sound folder, decoded once into memory and
// played through SDL2_mixer on a channel of its own, so replaying a cue
// rewinds it. The audio device is opened once, on first need; when it cannot
// be opened every cue is silent. A cue never stops the program: PlaySound and
// PreloadSound swallow every failure.
namespace SoundCue {
inline const QString Button = QStringLiteral("Button");
inline const QString Notify_Pay = QStringLiteral("Notify_Pay");
inline const QString Notify_ItemEdit = QStringLiteral("Notify_ItemEdit");
inline const QString EC = QStringLiteral("EC");
inline const QString PaySuccess = QStringLiteral("PaySuccess");
inline const QString AddOrderSuccess = QStringLiteral("AddOrderSuccess");
QStringList All();
} // namespace SoundCue

// The "media player" of one cue. Owned by the sound module; valid until the
// module stops.
class TSoundPlayer {
public:
    ~TSoundPlayer();
    TSoundPlayer(const TSoundPlayer &) = delete;
    TSoundPlayer &operator=(const TSoundPlayer &) = delete;

    // Plays from the beginning, cutting short a run of this cue still playing.
    void Play();
    void Stop();
    bool IsPlaying() const;
    // False when the audio device could not be opened: the player is silent.
    bool IsAudible() const { return m_chunk != nullptr; }
    int Channel() const { return m_channel; }
    QString FileName() const { return m_fileName; }
    int DurationMs() const;

private:
    friend struct SoundModuleState;
    TSoundPlayer(QString fileName, Mix_Chunk *chunk, int channel);

    QString m_fileName;
    Mix_Chunk *m_chunk = nullptr;
    int m_channel = -1;
};

// The cached player for the name (letter case ignored), extracting and
// opening the cue on first use. Gives none for an empty resource (the next
// call tries again). Raises QmrError when there is no such cue, when the
// sound folder cannot be used or the cue cannot be extracted or decoded.
TSoundPlayer *GetMedia(const QString &AName);
// Plays the cue from its beginning; silent on every failure.
void PlaySound(const QString &AName);
// Extracts and opens the cue ahead of use; silent on every failure.
void PreloadSound(const QString &AName);

namespace SoundModule {
// folder: the sound folder; empty means the per-user default
// (<cache>/QMRClient/Sound, where <cache> is $XDG_CACHE_HOME or ~/.cache).
void Start(const QString &folder = QString());
// Frees every player, then closes the audio device.
void Stop();
QString SoundFolder();
// Why the audio device could not be opened; empty when it is open or has not
// been needed yet.
QString AudioError();
int PlayerCount();
// Hears every cue PlaySound is asked for, by the name given, heard or not (a
// machine without audio, a cue that cannot be opened): the cues a screen
// gives can be followed where no speaker is. Empty: nobody listens. Called on
// the thread that plays, after playing, outside the module's lock.
void SetPlayObserver(std::function<void(const QString &)> AObserver);
} // namespace SoundModule
