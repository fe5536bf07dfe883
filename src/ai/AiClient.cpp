/*
 * Sends pictures, corrections and bill records to the AI server and holds the building blocks its
 * requests share. A request resolves its address with aiframe::url, gets a limited HTTP client
 * from aiframe::client and wraps the picture with imagePart. The AIPost functions hand the
 * response back unjudged, while their plain counterparts raise on a bad HTTP status. JSON answers
 * of the library operations go through parseAnswer, then AICheckCode, then AIGetData. The module
 * log is optional: requests also work before AIInitialize and after AIFinalize, just without a log
 * entry.
 */
#include "ai/AiClient.h"

#include "ai/AiRequest.h"
#include "foundation/FileLog.h"
#include "foundation/Health.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"
#include "net/ServerAddress.h"

#include <QElapsedTimer>
#include <QUuid>
#include <charconv>
#include <cmath>
#include <mutex>

namespace {
// Guards the pointer below, not the writing of entries, so it is held only while the pointer is
// set, copied or swapped.
std::mutex g_logMutex;
std::shared_ptr<TFileLog> g_log;
} // namespace

// AbortCheck stays empty and MaxAnswerBytes 0, so such a request cannot be cancelled and uses its
// operation's own answer limit.
AiEndpoint AiEndpoint::FromSettings()
{
    const TSetting s = Settings::Snapshot();
    AiEndpoint e;
    e.Server = s.AIServer;
    e.ImageFormat = s.IMGFormat;
    return e;
}

// A repeated call keeps the log already open.
void AIInitialize()
{
    std::lock_guard lock(g_logMutex);
    if (!g_log)
        g_log = std::make_shared<TFileLog>(QStringLiteral("API-AI"));
}

void AIFinalize()
{
    std::shared_ptr<TFileLog> old;
    {
        std::lock_guard lock(g_logMutex);
        // The swap takes the pointer out under the lock, but old is released after the lock is
        // gone, so closing the log does not block other threads. A second call just swaps two null
        // pointers.
        old.swap(g_log);
    }
    // A request still running on another thread keeps its own reference; the
    // log goes when the last one lets go.
}

namespace aiframe {

// Returns a counted copy, which keeps the log alive for the caller even if AIFinalize runs
// meanwhile. Null when the module is not initialised, so callers test it.
std::shared_ptr<TFileLog> moduleLog()
{
    std::lock_guard lock(g_logMutex);
    return g_log;
}

QString url(const AiEndpoint &endpoint, const char *path)
{
    return ServerAddress::httpUrl(endpoint.Server, QString::fromLatin1(path), QStringLiteral("AIServer"));
}

HttpClient client(const AiEndpoint &endpoint, int64_t defaultMaxAnswer, const HttpTimeouts &timeouts)
{
    HttpClient c(timeouts);
    c.setMaxAnswerBytes(endpoint.MaxAnswerBytes > 0 ? endpoint.MaxAnswerBytes : defaultMaxAnswer);
    // An empty std::function throws when called, so it is not installed.
    if (endpoint.AbortCheck)
        c.setAbortCheck(endpoint.AbortCheck);
    return c;
}

// The extension is settled once so that file name and media type agree: "PNG" gives "{GUID}.png"
// with image/png, "gif" gives "{GUID}.jpg" with image/jpeg. The image bytes are sent unchanged.
MultipartPart imagePart(const QByteArray &image, const AiEndpoint &endpoint)
{
    const QString ext = AIImageExtension(endpoint.ImageFormat);
    MultipartPart part;
    part.name = QStringLiteral("files");
    part.value = image;
    part.fileName = AINewImageFileName(ext);
    part.contentType = AIImageContentType(ext);
    return part;
}

Json parseAnswer(const HttpResponse &response)
{
    // The status is checked before parsing, so an HTTP error page is reported as such and not as
    // broken JSON.
    HttpClient::requireOk(response);
    try {
        return qjson::parse(response.body);
    } catch (const std::exception &e) {
        throw QmrError(wrapMessage(QStringLiteral("解析JSON失败"), errorText(e)));
    }
}

// Accepts the ways a server may write a whole number: 5, 5.0 and "5" all give 5, while 5.5, "5x",
// " 5", "", true and null give false. out may have been written even when the result is false
// ("5x" leaves 5 in it), so callers must not use it then.
bool readInteger(const Json &value, int64_t &out)
{
    switch (value.type()) {
    case Json::value_t::number_integer:
        out = value.get<int64_t>();
        return true;
    case Json::value_t::number_unsigned:
        if (value.get<uint64_t>() > uint64_t(INT64_MAX))
            return false;
        out = int64_t(value.get<uint64_t>());
        return true;
    case Json::value_t::number_float: {
        const double d = value.get<double>();
        // Refuses NaN, infinity and fractions. The bound lies just below 2^63 (about 9.223e18),
        // beyond which the cast would be undefined.
        if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) > 9.2e18)
            return false;
        out = int64_t(d);
        return true;
    }
    case Json::value_t::string: {
        const std::string &s = value.get_ref<const std::string &>();
        const char *end = s.data() + s.size();
        auto [ptr, ec] = std::from_chars(s.data(), end, out);
        // ptr == end refuses trailing text, and ec reports a number too large for 64 bits.
        return ec == std::errc() && ptr == end && !s.empty();
    }
    default:
        return false;
    }
}

} // namespace aiframe

QString AIImageExtension(const QString &imgFormat)
{
    const QString lower = imgFormat.toLower();
    static const QStringList known{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                   QStringLiteral("bmp")};
    return known.contains(lower) ? lower : QStringLiteral("jpg");
}

// Compares exactly, so it expects the lower-case form AIImageExtension returns; jpg, jpeg and
// anything else count as JPEG.
QByteArray AIImageContentType(const QString &extension)
{
    if (extension == QLatin1String("png"))
        return "image/png";
    if (extension == QLatin1String("bmp"))
        return "image/bmp";
    return "image/jpeg";
}

QString AINewImageFileName(const QString &extension)
{
    return QUuid::createUuid().toString(QUuid::WithBraces).toUpper() + QLatin1Char('.') + extension;
}

QString AIPredict(const QByteArray &AImage, const AiEndpoint &AEndpoint)
{
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/predict");
    HttpClient http = aiframe::client(AEndpoint, AiMaxJsonAnswerBytes);
    QElapsedTimer watch;
    watch.start();
    const HttpResponse r = http.postMultipart(target, {aiframe::imagePart(AImage, AEndpoint)});
    // Recorded before the status check, so a refused request counts as a round trip too; one that
    // throws in transport does not.
    Health::RecordAiRoundTrip(watch.elapsed());
    HttpClient::requireOk(r);
    return QString::fromUtf8(r.body);
}

QByteArray AIModifyInfo(const QList<TAIModify> &AModifies)
{
    Json items = Json::array();
    for (const TAIModify &m : AModifies) {
        Json item = Json::object();
        // A braced list whose elements are all pairs starting with a string becomes a JSON object,
        // not an array. An empty correction list still gives a valid {"data":[]}.
        item["new"] = Json{{"id", qjson::toStd(m.NewID)}, {"name", qjson::toStd(m.NewName)}};
        item["old"] = Json{{"id", qjson::toStd(m.OldID)}, {"name", qjson::toStd(m.OldName)}};
        item["rect"] = Json{{"x", m.Rect.CenterX}, {"y", m.Rect.CenterY}, {"w", m.Rect.W}, {"h", m.Rect.H}};
        items.push_back(std::move(item));
    }
    Json info = Json::object();
    info["data"] = std::move(items);
    return qjson::dumpCompact(info);
}

HttpResponse AIPostModify(const QByteArray &AImage, const QByteArray &AInfo, const AiEndpoint &AEndpoint)
{
    QElapsedTimer watch;
    watch.start();
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/modify");
    MultipartPart infoPart;
    infoPart.name = QStringLiteral("info");
    infoPart.value = AInfo;
    HttpClient http = aiframe::client(AEndpoint, AiMaxJsonAnswerBytes);
    HttpResponse r = http.postMultipart(target, {aiframe::imagePart(AImage, AEndpoint), infoPart});
    // Logged whatever the HTTP status, but not when the post throws. The time is in milliseconds.
    if (auto log = aiframe::moduleLog())
        log->Log(TFileLog::LevelNormal, QStringLiteral("(%1)/dmp/ai/modify | %2")
                                            .arg(QString::number(watch.elapsed()), QString::fromUtf8(AInfo)));
    return r;
}

void AIModify(const QByteArray &AImage, const QList<TAIModify> &AModifies, const AiEndpoint &AEndpoint)
{
    HttpClient::requireOk(AIPostModify(AImage, AIModifyInfo(AModifies), AEndpoint));
}

HttpResponse AIPostUploadLog(const QByteArray &AImage, const QString &AInfo, int64_t ABillID,
                             const AiEndpoint &AEndpoint)
{
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/uploadlog");
    MultipartPart info;
    info.name = QStringLiteral("info");
    info.value = AInfo.toUtf8();
    MultipartPart id;
    id.name = QStringLiteral("id");
    id.value = QByteArray::number(qint64(ABillID));
    HttpClient http = aiframe::client(AEndpoint, AiMaxJsonAnswerBytes);
    return http.postMultipart(target, {aiframe::imagePart(AImage, AEndpoint), info, id});
}

void AIUploadLog(const QByteArray &AImage, const QString &AInfo, int64_t ABillID, const AiEndpoint &AEndpoint)
{
    HttpClient::requireOk(AIPostUploadLog(AImage, AInfo, ABillID, AEndpoint));
}

// Returns only for code 0, also when written as "0" or 0.0. A missing code counts as 1, a failure.
void AICheckCode(const Json &AAnswer)
{
    // The reset below matters because readInteger may write before it refuses: a code of "0x"
    // leaves 0 here and would otherwise pass as success.
    int64_t code = 1;
    if (const Json *c = qjson::find(AAnswer, "code")) {
        // A code that is no integer at all is no success either.
        if (!aiframe::readInteger(*c, code))
            code = 1;
    }
    if (code == 0)
        return;
    // An empty or null "msg" would give a blank error box; the answer says more.
    // Both are quoted only as far as an error box can show them.
    if (const Json *msg = qjson::find(AAnswer, "msg")) {
        const QString text = qjson::shortText(*msg, AiMaxMessageChars);
        if (!text.isEmpty())
            throw QmrError(text);
    }
    throw QmrError(QStringLiteral("未知错误:") + qjson::boundedText(AAnswer, AiMaxMessageChars, 2));
}

// The reference points into AAnswer, so the answer must be a variable that outlives its use, not a
// temporary.
const Json &AIGetData(const Json &AAnswer)
{
    const Json *data = qjson::find(AAnswer, "data");
    if (!data)
        throw QmrError(QStringLiteral("缺少Data节点"));
    return *data;
}
