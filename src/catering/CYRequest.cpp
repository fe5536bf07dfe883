#include "catering/CYRequest.h"

#include "catering/CYModule.h"
#include "catering/CateringRead.h"
#include "catering/SecretMask.h"
#include "foundation/FileLog.h"
#include "foundation/Health.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "net/HttpClient.h"
#include "net/ServerAddress.h"

#include <QElapsedTimer>

namespace {

std::mutex g_observerMutex;
CYLogObserver g_observer;

} // namespace

void CYLog(CYState &state, uint8_t level, const QString &text)
{
    if (state.log)
        state.log->Log(level, text);
    CYLogObserver observer;
    {
        std::lock_guard lock(g_observerMutex);
        observer = g_observer;
    }
    if (observer)
        observer(level, text);
}

void CYSetLogObserver(CYLogObserver observer)
{
    std::lock_guard lock(g_observerMutex);
    g_observer = std::move(observer);
}

void CYRequireStarted()
{
    (void)CYModuleState();
}

QByteArray CYHttpPost(const QString &path, const std::optional<Json> &request, const CYTimeouts &timeouts,
                      int64_t maxAnswerBytes, const CYAbortCheck &abort)
{
    const QString server = Settings::Snapshot().CYServer;
    if (server.isEmpty())
        throw QmrError(QStringLiteral("未配置餐饮服务IP"));
    const QString url = ServerAddress::httpUrl(server, path, QStringLiteral("CYServer"));

    HttpClient client(HttpTimeouts{timeouts.connectMs, timeouts.sendMs, timeouts.responseMs});
    client.setMaxAnswerBytes(maxAnswerBytes);
    if (abort)
        client.setAbortCheck(abort);
    QByteArray body;
    if (request)
        body = QByteArray("\xEF\xBB\xBF") + qjson::dumpIndented(*request, 2);
    const HttpResponse response = client.post(url, body, QByteArrayLiteral("application/json"));
    HttpClient::requireOk(response);
    return response.body;
}

void CYRequest(const QString &path, const std::optional<Json> &request, Json *answer,
               const CYTimeouts &timeouts, const CYAbortCheck &abort)
{
    const std::shared_ptr<CYState> state = CYModuleState();
    // The payment code, card number or token this request carries: the server
    // may repeat them anywhere in its answer or message, not only under their names.
    const QStringList secrets = request ? SecretMemberValues(*request) : QStringList();
    const auto masked = [&secrets](const QString &text) {
        return MaskSecretValues(MaskSecretsInJsonText(text), secrets);
    };
    const QString requestText =
        request ? QStringLiteral("%1 | %2").arg(path, masked(qjson::dumpCompactText(*request))) : path;
    if (answer)
        *answer = Json();
    QElapsedTimer timer;
    timer.start();
    try {
        const QByteArray body = CYHttpPost(path, request, timeouts, CYMaxAnswerBytes, abort);
        const QString answerText = answer ? masked(QString::fromUtf8(body)) : QString();
        CYLog(*state, TFileLog::LevelNormal,
              QStringLiteral("(%1 ms)%2\r\n%3").arg(timer.elapsed()).arg(requestText, answerText));
        if (answer) {
            *answer = qjson::parse(body);
            CYCheckCode(*answer);
        }
    } catch (const std::exception &e) {
        const QString message = errorText(e);
        CYLog(*state, TFileLog::LevelError,
              QStringLiteral("(%1 ms)%2\r\n%3").arg(timer.elapsed()).arg(requestText, masked(message)));
        // The message goes on to the screen, the message queue and qmrctl's output.
        const QString shown = MaskSecretValues(message, secrets);
        if (shown != message)
            throw QmrError(shown);
        throw;
    }
}

Json CYPost(const QString &path, const std::optional<Json> &request, const CYAbortCheck &abort)
{
    Json answer;
    CYRequest(path, request, &answer, CYDefaultTimeouts, abort);
    return answer;
}

void CYCheckCode(const Json &answer)
{
    if (cyread::integer(answer, "code", 65535) == 1)
        return;
    // A blank "msg" says no more than a missing one; a long one is cut to
    // what an error box shows.
    const Json *msg = qjson::find(answer, "msg");
    const QString text = msg ? qjson::shortText(*msg, CYMaxMessageChars).trimmed() : QString();
    throw QmrError(text.isEmpty() ? QStringLiteral("未知错误") : text);
}
