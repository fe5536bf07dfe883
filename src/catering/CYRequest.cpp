/*
 * Sends one POST to the catering server, logs it with secret values masked, and checks the
 * envelope of the answer. CYRequest and CYRequestText both go through requestWithLog, which calls
 * httpPost; CYHttpPost calls httpPost directly and so writes no log line. Between these layers the
 * request travels as a pointer to compact JSON text, where null means no body. The log belongs to
 * the module state, while the observer is process-wide and guarded by its own mutex.
 */
#include "catering/CYRequest.h"

#include "catering/CYModule.h"
#include "catering/CateringRead.h"
#include "catering/SecretMask.h"
#include "foundation/FileLog.h"
#include "foundation/Health.h"
#include "foundation/JsonText.h"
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
    // Copied under the lock and called after its release, so an observer that itself calls
    // CYSetLogObserver does not lock the same non-recursive mutex twice.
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

// The state is fetched for its check alone: CYModuleState raises when the module is not started.
void CYRequireStarted()
{
    (void)CYModuleState();
}

namespace {

// The POST itself; a request given is compact JSON text, sent indented.
QByteArray httpPost(const QString &path, const QByteArray *compactRequest, const CYTimeouts &timeouts,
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
    if (compactRequest)
        body = QByteArray("\xEF\xBB\xBF") +
               qjson::indentText(
                   std::string_view(compactRequest->constData(), size_t(compactRequest->size())), 2);
    const HttpResponse response = client.post(url, body, QByteArrayLiteral("application/json"));
    // Raises on a status other than 200, so an error page is not handed back as an answer.
    HttpClient::requireOk(response);
    return response.body;
}

void requestWithLog(const QString &path, const QByteArray *compactRequest, Json *answer,
                    const CYTimeouts &timeouts, const CYAbortCheck &abort, const CYRead &read)
{
    // The shared pointer keeps the state alive until the request ends, even if the module is
    // stopped meanwhile.
    const std::shared_ptr<CYState> state = CYModuleState();
    // The payment code, card number or token this request carries: the server
    // may repeat them anywhere in its answer or message, not only under their names.
    const QStringList secrets =
        compactRequest ? SecretMemberValues(qjson::parse(*compactRequest)) : QStringList();
    // Two passes: by member name inside JSON text, then by the request's own values wherever they
    // turn up. A cardNo of 1234567890 is logged as ****7890.
    const auto masked = [&secrets](const QString &text) {
        return MaskSecretValues(MaskSecretsInJsonText(text), secrets);
    };
    const QString requestText =
        compactRequest ? QStringLiteral("%1 | %2").arg(path, masked(QString::fromUtf8(*compactRequest)))
                       : path;
    // Cleared first so that a failed request does not leave the caller with an earlier answer.
    if (answer)
        *answer = Json();
    QElapsedTimer timer;
    timer.start();
    try {
        const QByteArray body = httpPost(path, compactRequest, timeouts, CYMaxAnswerBytes, abort);
        // Recorded before the answer is parsed, so a refusal by the server's "code" still counts
        // as a completed round trip.
        Health::RecordCateringRoundTrip(timer.elapsed());
        const QString answerText = answer ? masked(QString::fromUtf8(body)) : QString();
        // The two texts go in through one arg call: a "%3" inside the request text is then not
        // taken for the place of the answer.
        CYLog(*state, TFileLog::LevelNormal,
              QStringLiteral("(%1 ms)%2\r\n%3").arg(timer.elapsed()).arg(requestText, answerText));
        if (answer) {
            *answer = qjson::parse(body, read.limits);
            // Runs after the assignment, so on a refusal the caller's value already holds the
            // parsed answer when the error is raised.
            CYCheckCode(*answer);
            if (read.text)
                *read.text = body;
        }
    } catch (const std::exception &e) {
        const QString message = errorText(e);
        CYLog(*state, TFileLog::LevelError,
              QStringLiteral("(%1 ms)%2\r\n%3").arg(timer.elapsed()).arg(requestText, masked(message)));
        // The message goes on to the screen, the message queue and qmrctl's output.
        const QString shown = MaskSecretValues(message, secrets);
        // A new error is raised only when masking changed the text; otherwise the rethrow below
        // keeps the original exception and its type.
        if (shown != message)
            throw QmrError(shown);
        throw;
    }
}

} // namespace

QByteArray CYHttpPost(const QString &path, const std::optional<Json> &request, const CYTimeouts &timeouts,
                      int64_t maxAnswerBytes, const CYAbortCheck &abort)
{
    const QByteArray compact = request ? qjson::dumpCompact(*request) : QByteArray();
    return httpPost(path, request ? &compact : nullptr, timeouts, maxAnswerBytes, abort);
}

void CYRequest(const QString &path, const std::optional<Json> &request, Json *answer,
               const CYTimeouts &timeouts, const CYAbortCheck &abort, const CYRead &read)
{
    // The local holds the text the pointer refers to, so it has to live until the call returns.
    const QByteArray compact = request ? qjson::dumpCompact(*request) : QByteArray();
    requestWithLog(path, request ? &compact : nullptr, answer, timeouts, abort, read);
}

void CYRequestText(const QString &path, const QByteArray &compactRequest, Json *answer,
                   const CYTimeouts &timeouts, const CYAbortCheck &abort, const CYRead &read)
{
    requestWithLog(path, &compactRequest, answer, timeouts, abort, read);
}

Json CYPost(const QString &path, const std::optional<Json> &request, const CYAbortCheck &abort,
            const CYRead &read)
{
    Json answer;
    CYRequest(path, request, &answer, CYDefaultTimeouts, abort, read);
    return answer;
}

void CYCheckCode(const Json &answer)
{
    // A missing code reads as 65535 and is refused like any other value but 1.
    if (cyread::integer(answer, "code", 65535) == 1)
        return;
    // A blank "msg" says no more than a missing one; a long one is cut to
    // what an error box shows.
    const Json *msg = qjson::find(answer, "msg");
    const QString text = msg ? qjson::shortText(*msg, CYMaxMessageChars).trimmed() : QString();
    throw QmrError(text.isEmpty() ? QStringLiteral("未知错误") : text);
}
