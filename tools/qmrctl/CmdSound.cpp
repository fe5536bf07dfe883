#include "Command.h"

#include "audio/Sound.h"
#include "foundation/QmrError.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

// Checks the speakers on site: plays one cue through the same module the
// cashier screen uses and waits until it has been heard to the end.
int soundPlay(const qmrctl::Args &args)
{
    const QString name = args.positional(0);
    struct ModuleScope {
        ModuleScope() { SoundModule::Start(); }
        ~ModuleScope() { SoundModule::Stop(); }
    } scope;

    TSoundPlayer *player = GetMedia(name); // raises for a name without a cue
    if (!player)
        throw QmrError(QStringLiteral("声音资源为空[%1]").arg(name));
    if (!player->IsAudible())
        throw QmrError(QStringLiteral("音频设备无法打开[%1]").arg(SoundModule::AudioError()));

    player->Play();
    const int durationMs = player->DurationMs();
    // The mixer reports the end itself; the deadline only guards against a
    // device that stalls.
    QDeadlineTimer deadline(durationMs + 3000);
    while (player->IsPlaying() && !deadline.hasExpired())
        QThread::msleep(10);
    const bool finished = !player->IsPlaying();
    qmrctl::printJson(Json{{"sound", name.toStdString()},
                           {"file", player->FileName().toStdString()},
                           {"durationMs", durationMs},
                           {"finished", finished}});
    return finished ? 0 : 1;
}

qmrctl::CommandRegistrar regPlay(QStringLiteral("sound play"),
                                 QStringLiteral("NAME    play one sound cue to the end (Button, Notify_Pay, "
                                                "Notify_ItemEdit, EC, PaySuccess, AddOrderSuccess)"),
                                 soundPlay);

} // namespace
