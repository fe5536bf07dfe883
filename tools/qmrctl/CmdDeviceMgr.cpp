#include "Command.h"

#include "catering/Catering.h"
#include "devicemgr/DeviceMgr.h"
#include "foundation/FileLog.h"
#include "foundation/MessageBus.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/SecretStore.h"
#include "foundation/Setting.h"

#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

// qmrctl devmgr listen: the card reader link as the program runs it, for
// checking a reader on site. Card numbers are printed masked.
namespace {

using qmrctl::Args;
using qmrctl::UsageError;

// An absent option returns def without a range check. That lets --cards use 0 for no limit, a
// value that cannot be typed because input must lie between 1 and max.
int positiveArg(const Args &a, const QString &option, int def, int max)
{
    if (!a.has(option))
        return def;
    bool ok = false;
    const int v = a.value(option).toInt(&ok);
    if (!ok || v < 1 || v > max)
        throw UsageError(option.toStdString() + " must be an integer from 1 to " + std::to_string(max));
    return v;
}

// The settings as the program reads them, without rewriting the file.
void loadSettings()
{
    const TSetting loaded = qmrctl::readSettings();
    Settings::Update([&](TSetting &s) { s = loaded; }, false);
}

// Global because a signal handler receives no context: the handler writes to [1] and the event
// loop watches [0].
int signalPipe[2] = {-1, -1};

// Only write() is called, as it is async-signal-safe and Qt calls such as quit() are not. The
// byte's value does not matter; its arrival wakes the notifier.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

void print(const char *event, const char *key = nullptr, const QString &value = {})
{
    Json line{{"event", event}};
    if (key)
        line[key] = qjson::toStd(value);
    qmrctl::printJson(line);
}

int listen(const Args &a)
{
    const int seconds = positiveArg(a, QStringLiteral("--seconds"), 30, 24 * 3600);
    const int maxCards = positiveArg(a, QStringLiteral("--cards"), 0 /* no limit */, 1000000);
    const int port = positiveArg(a, QStringLiteral("--port"), 5414, 65535);

    loadSettings();
    if (!Settings::Current().DeviceMgrReadCard)
        throw QmrError(QStringLiteral("设备管理器读卡未开启(DeviceMgrReadCard为false)"));
    // Without a key the start command is never sent: no reason to wait for a card.
    if (SecretStore().cardKey().isEmpty())
        throw QmrError(QStringLiteral("未配置读卡密钥 (用 qmrctl secret set-card-key HEX12 保存)"));
    TFileLog::InitializeModule(QmrPaths::logRoot());
    // The start command's parameters come from the catering server.
    CYInitialize();

    TDeviceMgr deviceMgr;
    TDeviceMgrEndpoint endpoint;
    endpoint.Port = quint16(port);
    deviceMgr.SetEndpoint(endpoint);

    int cards = 0;
    QObject receiver;
    QObject::connect(&TMessageBus::Instance(), &TMessageBus::TMessage_ReadCardNo, &receiver,
                     [&](const QString &cardNo) {
                         ++cards;
                         print("card", "cardNo", qmrctl::maskSecret(cardNo));
                         if (maxCards > 0 && cards >= maxCards)
                             QCoreApplication::quit();
                     });

    // Ctrl+C ends the run the regular way, so the stop command still goes out.
    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        throw QmrError(QStringLiteral("无法创建信号管道"));
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &receiver, [] { QCoreApplication::quit(); });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    QTimer::singleShot(seconds * 1000, &receiver, [] { QCoreApplication::quit(); });

    deviceMgr.DeviceMgrConnect([](const QString &message) { print("message", "text", message); });
    bool connected = false;
    if (TDeviceMgrClient *client = deviceMgr.Client()) {
        auto started = client->OnConnect;
        client->OnConnect = [started, &connected] {
            connected = true;
            print("connected");
            if (started)
                started();
        };
    }
    QCoreApplication::exec();
    const bool confirmed = deviceMgr.ReadingConfirmed();

    deviceMgr.DeviceMgr_AutoReadCardSettle_Stop();
    deviceMgr.DeviceMgrDisconnect();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    CYFinalize();
    qmrctl::printJson(Json{{"event", "end"}, {"cards", cards}});
    // A run that never reached reading is a failure, whatever was printed on the way.
    if (!connected)
        throw QmrError(QStringLiteral("设备管理器未连接[%1:%2]").arg(endpoint.Host).arg(port));
    if (!confirmed)
        throw QmrError(QStringLiteral("设备管理器没有确认开启自动读卡"));
    return 0;
}

const qmrctl::CommandRegistrar
    cmd("devmgr listen",
        "[--seconds N] [--cards N] [--port P]  start automatic card reading at the "
        "device manager and print each card read (masked), then stop it; exit 1 when the link or the "
        "start of reading failed (needs DeviceMgrReadCard true and a card key)",
        listen);

} // namespace
