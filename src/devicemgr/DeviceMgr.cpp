#include "devicemgr/DeviceMgr.h"

#include "catering/CYSettle.h"
#include "catering/SecretMask.h"
#include "devicemgr/DeviceMgrProtocol.h"
#include "foundation/FileLog.h"
#include "foundation/MessageBus.h"
#include "foundation/MessageQueue.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QCoreApplication>

namespace {

TDeviceMgrClient *g_client = nullptr;
TLogMessageProc g_messageProc;
bool g_cardNoReceived = false;
TDeviceMgrEndpoint g_endpoint;
TReadCardParamsProvider g_paramsProvider;
bool g_postRoutineAdded = false;

bool readCardEnabled()
{
    return Settings::Current().DeviceMgrReadCard;
}

void report(const QString &text)
{
    if (g_client)
        g_client->Log().Log(TFileLog::LevelError, text);
    if (!g_messageProc)
        return;
    // A copy: the procedure may end the unit (and so clear the shared one).
    const TLogMessageProc proc = g_messageProc;
    proc(text);
}

// The card reader the catering server configures for this equipment, with
// the card key of the secrets file. Either failing raises, and then nothing is sent.
QString defaultReadCardParams()
{
    TDeviceMgrReadCardParamsRec rec;
    CYGetCardReaderInfo(rec);
    return rec.ToReadCardParamJsonString();
}

QString readCardParams()
{
    return g_paramsProvider ? g_paramsProvider() : defaultReadCardParams();
}

// Replies are read strictly as JSON; the reader's own message is not passed
// on because it quotes the text around the fault, which may be a card number.
Json parseReply(const QString &AResult)
{
    try {
        return qjson::parse(AResult);
    } catch (const QmrError &) {
        throw QmrError(QStringLiteral("设备管理器应答不是有效的JSON"));
    }
}

QString failureDetail(const Json &reply, const QString &AResult)
{
    if (DeviceMgrProtocol::ExactMember(reply, "ErrorText"))
        return DeviceMgrProtocol::ExactString(reply, "ErrorText");
    return QStringLiteral("未知错误[") + AResult + QStringLiteral("]");
}

void StartCallback(const QString &, const QString &AResult)
{
    using namespace DeviceMgrProtocol;
    const Json reply = parseReply(AResult);
    const QString cmd = ExactString(reply, "cmd");
    const int64_t returnCode = ExactInt(reply, "returnCode", MissingReturnCode);
    if (cmd.compare(QLatin1String("auto_read_no"), Qt::CaseInsensitive) == 0) {
        if (returnCode != 0)
            return;
        const QString cardNo = ExactString(reply, "CardNo");
        if (!IsAcceptableCardNo(cardNo)) {
            if (g_client)
                g_client->Log().Log(TFileLog::LevelError,
                                    QStringLiteral("卡号无效,已丢弃[长度%1]").arg(cardNo.size()));
            return;
        }
        if (g_client)
            g_client->Log().Log(QStringLiteral("读到卡号[%1]").arg(MaskSecretValue(cardNo)));
        g_cardNoReceived = true;
        TMessageBus::Instance().PublishReadCardNo(cardNo);
        return;
    }
    if (cmd.compare(QLatin1String("auto_read_start"), Qt::CaseInsensitive) == 0 && returnCode != 0)
        report(wrapMessage(QStringLiteral("开启自动读卡失败"), failureDetail(reply, AResult)));
}

void StopCallback(const QString &, const QString &AResult)
{
    using namespace DeviceMgrProtocol;
    const Json reply = parseReply(AResult);
    const int64_t returnCode = ExactInt(reply, "returnCode", MissingReturnCode);
    g_cardNoReceived = false;
    if (returnCode != 0)
        report(wrapMessage(QStringLiteral("停止自动读卡失败"), failureDetail(reply, AResult)));
}

void ConnectedProc()
{
    if (g_cardNoReceived)
        return;
    try {
        DeviceMgr_AutoReadCardSettle_Start();
    } catch (const std::exception &e) {
        // Nothing was sent; the link stays up and reading starts with the next connection.
        report(wrapMessage(QStringLiteral("开启自动读卡失败"), errorText(e)));
    }
}

} // namespace

void DeviceMgrSetEndpoint(const TDeviceMgrEndpoint &AEndpoint)
{
    g_endpoint = AEndpoint;
}

TDeviceMgrEndpoint DeviceMgrEndpoint()
{
    return g_endpoint;
}

void DeviceMgrSetReadCardParamsProvider(TReadCardParamsProvider AProvider)
{
    g_paramsProvider = std::move(AProvider);
}

TLogMessageProc DeviceMgrMessageQueueProc()
{
    return [](const QString &AMessage) {
        if (TMessageQueueThread *thread = MessageThread())
            thread->Enqueue(DeviceMgrMessageCategory, AMessage);
    };
}

void DeviceMgrConnect(TLogMessageProc ALogMessageProc)
{
    if (!readCardEnabled())
        return;
    g_messageProc = std::move(ALogMessageProc);
    if (!g_client) {
        if (!g_postRoutineAdded && QCoreApplication::instance()) {
            // The link must close while the application object still exists.
            qAddPostRoutine(DeviceMgrDisconnect);
            g_postRoutineAdded = true;
        }
        g_client = new TDeviceMgrClient(g_endpoint.Client);
        // A new client has no reading session at the device manager yet.
        g_cardNoReceived = false;
        g_client->OnLogMessage = [](const QString &AMessage) {
            if (g_messageProc) {
                const TLogMessageProc proc = g_messageProc;
                proc(AMessage);
            }
        };
        g_client->OnConnect = ConnectedProc;
    }
    g_client->StartConnect(g_endpoint.Host, g_endpoint.Port);
}

void DeviceMgr_AutoReadCardSettle_Start()
{
    if (!g_client || !readCardEnabled())
        return;
    const QString params = readCardParams();
    g_client->SendDeviceCMD(TDeviceMgrClient::NewCommandId(),
                            QString::fromLatin1(DeviceMgrProtocol::CmdAutoReadStart), params, StartCallback);
}

void DeviceMgr_AutoReadCardSettle_Stop()
{
    if (!g_client || !readCardEnabled())
        return;
    try {
        g_client->SendDeviceCMD(TDeviceMgrClient::NewCommandId(),
                                QString::fromLatin1(DeviceMgrProtocol::CmdAutoReadStop),
                                QString::fromLatin1(DeviceMgrProtocol::StopParams), StopCallback);
    } catch (const QmrError &e) {
        // Closing goes on whether or not the device manager is there to hear it.
        g_client->Log().Log(TFileLog::LevelError,
                            wrapMessage(QStringLiteral("停止自动读卡失败"), e.message()));
    }
}

void DeviceMgrDisconnect()
{
    g_messageProc = nullptr;
    TDeviceMgrClient *client = g_client;
    if (!client)
        return;
    g_client = nullptr;
    client->Disconnect();
    if (client->InEventHandler())
        client->deleteLater();
    else
        delete client;
}

TDeviceMgrClient *DeviceMgrSharedClient()
{
    return g_client;
}

bool DeviceMgrCardNoReceived()
{
    return g_cardNoReceived;
}
