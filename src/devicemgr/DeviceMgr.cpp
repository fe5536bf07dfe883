#include "devicemgr/DeviceMgr.h"

#include "catering/CYSettle.h"
#include "catering/SecretMask.h"
#include "devicemgr/DeviceMgrProtocol.h"
#include "foundation/FileLog.h"
#include "foundation/MessageBus.h"
#include "foundation/MessageQueue.h"
#include "foundation/OffUi.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

namespace {

bool readCardEnabled()
{
    return Settings::Current().DeviceMgrReadCard;
}

// The card reader the catering server configures for this equipment, with
// the card key of the secrets file. Either failing raises, and then nothing is sent.
QString defaultReadCardParams()
{
    TDeviceMgrReadCardParamsRec rec;
    CYGetCardReaderInfo(rec);
    return rec.ToReadCardParamJsonString();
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

// The reply's own secret members are masked by name and by value: a failure
// may echo the start parameters, the card key among them, in any form.
QString failureDetail(const Json &reply, const QString &AResult)
{
    const QString detail = DeviceMgrProtocol::ExactMember(reply, "ErrorText")
                               ? DeviceMgrProtocol::ExactString(reply, "ErrorText")
                               : QStringLiteral("未知错误[") + AResult + QStringLiteral("]");
    return MaskSecretValues(MaskSecretsInJsonText(detail), SecretMemberValues(reply));
}

// Card numbers kept for masking; older ones are let go.
constexpr qsizetype MaxRememberedSecrets = 32;

} // namespace

TLogMessageProc DeviceMgrMessageQueueProc()
{
    return [](const QString &AMessage) {
        if (TMessageQueueThread *thread = MessageThread())
            thread->Enqueue(DeviceMgrMessageCategory, AMessage);
    };
}

TDeviceMgr::~TDeviceMgr()
{
    DeviceMgrDisconnect();
}

void TDeviceMgr::report(const QString &AText)
{
    const QString text = MaskSecretValues(AText, m_secrets);
    if (m_client)
        m_client->Log().Log(TFileLog::LevelError, text);
    if (!m_messageProc)
        return;
    // A copy: the procedure may end the unit (and so clear the one kept here).
    const TLogMessageProc proc = m_messageProc;
    proc(text);
}

void TDeviceMgr::rememberSecrets(const QStringList &values)
{
    for (const QString &v : values) {
        m_secrets.removeAll(v);
        m_secrets.append(v);
    }
    if (m_secrets.size() > MaxRememberedSecrets)
        m_secrets.remove(0, m_secrets.size() - MaxRememberedSecrets);
}

void TDeviceMgr::startReply(const QString &AResult)
{
    using namespace DeviceMgrProtocol;
    const Json reply = parseReply(AResult);
    const QString cmd = ExactString(reply, "cmd");
    const int64_t returnCode = ExactInt(reply, "returnCode", MissingReturnCode);
    if (cmd.compare(QLatin1String("auto_read_no"), Qt::CaseInsensitive) == 0) {
        if (returnCode != 0)
            return;
        // A card number is text; a number in its place is a peer's fault, not a card.
        const Json *member = ExactMember(reply, "CardNo");
        const QString cardNo = member && member->is_string() ? qjson::toText(*member) : QString();
        if (!member || !member->is_string() || !IsAcceptableCardNo(cardNo)) {
            if (m_client)
                m_client->Log().Log(TFileLog::LevelError,
                                    member && !member->is_string()
                                        ? QStringLiteral("卡号无效,已丢弃[不是字符串]")
                                        : QStringLiteral("卡号无效,已丢弃[长度%1]").arg(cardNo.size()));
            return;
        }
        rememberSecrets({cardNo});
        if (m_client)
            m_client->Log().Log(QStringLiteral("读到卡号[%1]").arg(MaskSecretValue(cardNo)));
        m_cardNoReceived = true;
        m_readingConfirmed = true;
        TMessageBus::Instance().PublishReadCardNo(cardNo);
        return;
    }
    if (cmd.compare(QLatin1String("auto_read_start"), Qt::CaseInsensitive) != 0)
        return;
    if (returnCode == 0)
        m_readingConfirmed = true;
    else
        report(wrapMessage(QStringLiteral("开启自动读卡失败"), failureDetail(reply, AResult)));
}

void TDeviceMgr::stopReply(const QString &AResult)
{
    using namespace DeviceMgrProtocol;
    const Json reply = parseReply(AResult);
    const int64_t returnCode = ExactInt(reply, "returnCode", MissingReturnCode);
    m_cardNoReceived = false;
    if (returnCode != 0)
        report(wrapMessage(QStringLiteral("停止自动读卡失败"), failureDetail(reply, AResult)));
}

void TDeviceMgr::connected()
{
    if (m_cardNoReceived)
        return;
    DeviceMgr_AutoReadCardSettle_Start();
}

void TDeviceMgr::DeviceMgrConnect(TLogMessageProc ALogMessageProc)
{
    if (!readCardEnabled())
        return;
    m_messageProc = std::move(ALogMessageProc);
    if (!m_client) {
        m_client = new TDeviceMgrClient(m_endpoint.Client);
        // A new client has no reading session at the device manager yet.
        m_cardNoReceived = false;
        m_readingConfirmed = false;
        // The client and its callbacks never outlive this object: it is
        // disconnected (no more events) before this object goes.
        m_client->OnLogMessage = [this](const QString &AMessage) {
            if (m_messageProc) {
                const TLogMessageProc proc = m_messageProc;
                proc(AMessage);
            }
        };
        m_client->OnConnect = [this] { connected(); };
    }
    m_client->StartConnect(m_endpoint.Host, m_endpoint.Port);
}

void TDeviceMgr::DeviceMgr_AutoReadCardSettle_Start()
{
    if (!m_client || !readCardEnabled())
        return;
    // The parameters come from the catering server, asked off the UI thread;
    // the command goes out when they are there. The request's context goes
    // with the link, so a disconnect cancels it, and a newer start supersedes it.
    m_paramsRequest = std::make_unique<QObject>();
    TReadCardParamsProvider provider =
        m_paramsProvider ? m_paramsProvider : TReadCardParamsProvider(defaultReadCardParams);
    OffUi::run(
        m_paramsRequest.get(), std::move(provider), [this](const QString &params) { sendStart(params); },
        [this](const QString &message) {
            m_paramsRequest.reset();
            // Nothing was sent; the link stays up and reading starts with the next connection.
            report(wrapMessage(QStringLiteral("开启自动读卡失败"), message));
        });
}

void TDeviceMgr::sendStart(const QString &AParams)
{
    m_paramsRequest.reset();
    if (!m_client || !readCardEnabled())
        return;
    try {
        rememberSecrets(SecretMemberValues(qjson::parse(AParams)));
    } catch (const QmrError &) {
        // Parameters that are not JSON carry no members to look for.
    }
    try {
        m_client->SendDeviceCMD(TDeviceMgrClient::NewCommandId(),
                                QString::fromLatin1(DeviceMgrProtocol::CmdAutoReadStart), AParams,
                                [this](const QString &, const QString &AResult) { startReply(AResult); });
    } catch (const std::exception &e) {
        report(wrapMessage(QStringLiteral("开启自动读卡失败"), errorText(e)));
    }
}

void TDeviceMgr::DeviceMgr_AutoReadCardSettle_Stop()
{
    if (!m_client || !readCardEnabled())
        return;
    try {
        m_client->SendDeviceCMD(TDeviceMgrClient::NewCommandId(),
                                QString::fromLatin1(DeviceMgrProtocol::CmdAutoReadStop),
                                QString::fromLatin1(DeviceMgrProtocol::StopParams),
                                [this](const QString &, const QString &AResult) { stopReply(AResult); });
    } catch (const QmrError &e) {
        // Closing goes on whether or not the device manager is there to hear it.
        m_client->Log().Log(TFileLog::LevelError,
                            wrapMessage(QStringLiteral("停止自动读卡失败"), e.message()));
    }
}

void TDeviceMgr::DeviceMgrDisconnect()
{
    m_paramsRequest.reset(); // a start still asking for its parameters is cancelled
    m_messageProc = nullptr;
    TDeviceMgrClient *client = m_client;
    if (!client)
        return;
    m_client = nullptr;
    client->Disconnect();
    if (client->InEventHandler())
        client->deleteLater();
    else
        delete client;
}
