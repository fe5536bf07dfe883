/*
 * Runs the AI server's image-library operations: listing dishes, switching their state, exchanging
 * photos, finding frames and building the model. An operation usually posts once, parses the
 * answer, lets AICheckCode raise a refusal and then reads the data. The readers in the anonymous
 * namespace build complete records and raise an error naming the faulty field, so callers never
 * receive half-read results. AIHasImageLibrary and AIGetSingleImgMsg differ: one looks only at the
 * HTTP status, the other normally returns the raw body.
 */
#include "ai/AiLibrary.h"

#include "ai/AiRequest.h"
#include "foundation/QmrError.h"

namespace {

// Milliseconds, used alike for connecting, sending and receiving in AIHasImageLibrary; the other
// operations here pass no timeouts of their own.
constexpr int LibraryCheckTimeoutMs = 50000;

// 0 becomes the start of 1970 in UTC shown as local time (08:00 at UTC+8), not an invalid
// QDateTime, so a missing time stamp still yields a date.
QDateTime localFromUnixSeconds(int64_t seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC).toLocalTime();
}

// A whole-seconds instant of the start answer; 0 when missing.
int64_t readSeconds(const Json *value, const QString &what)
{
    // Absent and null both mean no time, but a present value of the wrong kind raises. The limits
    // below run from the start of year 1 to the last second of year 9999, in UTC.
    int64_t seconds = 0;
    if (!value || value->is_null())
        return 0;
    // Beyond year 9999 QDateTime gives an invalid instant; such a value is no time stamp.
    if (!aiframe::readInteger(*value, seconds) || seconds < -62135596800LL || seconds > 253402300799LL)
        throw QmrError(QStringLiteral("%1数据格式不正确").arg(what));
    return seconds;
}

// Returns nullopt for null, {} or [], which means there is nothing to report. Otherwise "id" must
// be an object keyed by dish code, each value holding image count, active flag, built flag and
// creation time in that order, such as "1001": [12, true, false, 1700000000].
std::optional<TIMPTool_Info> readStartMsg(const Json &data)
{
    if (data.is_null() || ((data.is_object() || data.is_array()) && data.empty()))
        return std::nullopt;
    TIMPTool_Info info;
    info.LastBuildTime = localFromUnixSeconds(
        readSeconds(qjson::find(data, "build_time"), QStringLiteral("get_start_msg.build_time")));
    const Json *ids = qjson::find(data, "id");
    if (!ids)
        throw QmrError(QStringLiteral("缺少id节点"));
    if (!ids->is_object())
        throw QmrError(QStringLiteral("get_start_msg.id数据格式不正确"));
    int i = 0;
    // i only numbers the entries for error messages, in iteration order; it is not the dish code.
    for (auto it = ids->begin(); it != ids->end(); ++it, ++i) {
        const Json &entry = it.value();
        // The length is checked first because indexing a const JSON array past its end is
        // undefined.
        if (!entry.is_array() || entry.size() != 4)
            throw QmrError(QStringLiteral("get_start_msg.id[%1]数据长度不正确").arg(i));
        const QString where = QStringLiteral("get_start_msg.id[%1]").arg(i);
        TIMPTool_Item item;
        item.Code = qjson::fromStd(it.key());
        int64_t count = 0;
        // The range is tested before the cast to 32 bits, which would otherwise change a large
        // count silently.
        if (!aiframe::readInteger(entry[0], count) || count < INT32_MIN || count > INT32_MAX)
            throw QmrError(where + QStringLiteral("数据格式不正确"));
        item.ImgCount = int32_t(count);
        // Replaces the converter's own error with one that says which entry was wrong.
        try {
            item.Active = jsonmap::toBoolean(entry[1]);
            item.Builded = jsonmap::toBoolean(entry[2]);
        } catch (const std::exception &) {
            throw QmrError(where + QStringLiteral("数据格式不正确"));
        }
        item.CreateTime = localFromUnixSeconds(readSeconds(&entry[3], where));
        info.Items.push_back(std::move(item));
    }
    return info;
}

// def covers only a missing or null member. A present value that is no whole number raises, so bad
// data is not hidden behind a default.
int64_t readInt(const Json &holder, const char *name, int64_t def, const char *what)
{
    const Json *v = qjson::find(holder, name);
    if (!v || v->is_null())
        return def;
    int64_t out = 0;
    if (!aiframe::readInteger(*v, out))
        throw QmrError(QStringLiteral("%1数据格式不正确").arg(QLatin1String(what)));
    return out;
}

// Code, message and success flag come from the answer's outer object, the progress from its data.
// AIBuildState has already passed the answer through AICheckCode, so on that path the code read
// here is 0.
TIMPTool_BuildState readBuildState(const Json &answer, const Json &data)
{
    TIMPTool_BuildState s;
    const int64_t code = readInt(answer, "code", 1, "build_state.code");
    if (code < INT32_MIN || code > INT32_MAX)
        throw QmrError(QStringLiteral("build_state.code数据格式不正确"));
    s.Code = int32_t(code);
    const Json *msg = qjson::find(answer, "msg");
    if (!msg)
        throw QmrError(QStringLiteral("缺少msg节点"));
    s.Msg = qjson::shortText(*msg, AiMaxMessageChars);
    const Json *success = qjson::find(answer, "success");
    if (!success)
        throw QmrError(QStringLiteral("缺少success节点"));
    try {
        s.Succ = jsonmap::toBoolean(*success);
    } catch (const std::exception &) {
        throw QmrError(QStringLiteral("build_state.success数据格式不正确"));
    }
    // The build server names these the other way round from what one would
    // guess: "current_progress" carries the whole and "total" the part done.
    // Kept as the server sends them; the progress box divides Data_Curr by Data_All.
    s.Data_All = readInt(data, "current_progress", 100, "build_state.data.current_progress");
    // For example, "current_progress" 200 with "total" 50 means 50 of 200, a quarter done. With
    // both missing, the defaults give 0 of 100.
    s.Data_Curr = readInt(data, "total", 0, "build_state.data.total");
    // Unlike "msg" and "success" this member is optional; without it Data_Desc keeps its initial
    // value.
    if (const Json *desc = qjson::find(data, "time_remaining"))
        s.Data_Desc = qjson::shortText(*desc, AiMaxMessageChars);
    return s;
}

// Checks the HTTP status and parses the JSON but does not look at "code"; callers pass the result
// to AICheckCode.
Json postEmpty(const AiEndpoint &endpoint, const char *path)
{
    HttpClient http = aiframe::client(endpoint, AiMaxJsonAnswerBytes);
    return aiframe::parseAnswer(http.post(aiframe::url(endpoint, path), QByteArray(), QByteArray()));
}

} // namespace

bool AIHasImageLibrary(const AiEndpoint &AEndpoint)
{
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/get_start_msg");
    HttpTimeouts t;
    t.connectMs = t.sendMs = t.receiveMs = LibraryCheckTimeoutMs;
    HttpClient http = aiframe::client(AEndpoint, AiMaxJsonAnswerBytes, t);
    // Only 404 means the server has no library. Any other status, even 500, counts as having one,
    // and the body is not examined.
    return http.post(target, QByteArray(), QByteArray()).status != 404;
}

void AIGetStartMsg(TIMPTool_Info &AInfo, const AiEndpoint &AEndpoint)
{
    const Json answer = postEmpty(AEndpoint, "/dmp/ai/get_start_msg");
    AICheckCode(answer);
    // Read into a local first, so AInfo keeps its old content when reading throws or the server
    // has nothing to report.
    std::optional<TIMPTool_Info> read = readStartMsg(AIGetData(answer));
    if (!read)
        return;
    AInfo.LastBuildTime = read->LastBuildTime;
    AInfo.Items = std::move(read->Items);
}

void AISetStateMsg(const QStringList &ACodes, uint8_t AState, const AiEndpoint &AEndpoint)
{
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/set_state_msg");
    HttpClient http = aiframe::client(AEndpoint, AiMaxJsonAnswerBytes);
    // The codes travel as one comma-separated field: "12" and "15" with state 1 become food_id
    // "12,15" and state "1". A code must therefore not contain a comma itself.
    const FormFields fields{{QStringLiteral("food_id"), ACodes.join(QLatin1Char(','))},
                            {QStringLiteral("state"), QString::number(AState)}};
    AICheckCode(aiframe::parseAnswer(http.postForm(target, fields)));
}

void AIPhotoGetFrame(const QString &ACode, const std::optional<QByteArray> &AZip, const AiEndpoint &AEndpoint)
{
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/photo_get_frame");
    QList<MultipartPart> parts;
    MultipartPart code;
    code.name = QStringLiteral("food_id");
    code.value = ACode.toUtf8();
    parts.append(code);
    // No value leaves the zipfile part out altogether, while a present but empty array still sends
    // an empty Images.zip.
    if (AZip) {
        MultipartPart zip;
        zip.name = QStringLiteral("zipfile");
        zip.fileName = QStringLiteral("Images.zip");
        zip.contentType = "application/zip";
        zip.value = *AZip;
        parts.append(zip);
    }
    HttpClient http = aiframe::client(AEndpoint, AiMaxJsonAnswerBytes);
    AICheckCode(aiframe::parseAnswer(http.postMultipart(target, parts)));
}

QByteArray AIGetSingleImgMsg(const QString &ACode, const AiEndpoint &AEndpoint)
{
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/get_single_img_msg");
    // This answer is an image archive, so it gets the large limit instead of the one for JSON.
    HttpClient http = aiframe::client(AEndpoint, AiMaxArchiveAnswerBytes);
    HttpResponse r = http.postForm(target, {{QStringLiteral("food_id"), ACode}});
    HttpClient::requireOk(r);
    if (r.mediaType == QLatin1String("application/json")) {
        const Json answer = aiframe::parseAnswer(r);
        // Starts at 0 because a missing code is no error here, the opposite of AICheckCode.
        // {"code":1,"msg":"x"} raises "x"; JSON with another code is returned as the body.
        int64_t code = 0;
        if (const Json *c = qjson::find(answer, "code"); c && aiframe::readInteger(*c, code) && code == 1)
            AICheckCode(answer); // raises the server's "msg"
    }
    // The explicit move is needed because body is a member of r; a plain return would copy the
    // whole archive.
    return std::move(r.body);
}

QList<TAiRect> AITakingPicturesFrame(const QByteArray &APhoto, const AiEndpoint &AEndpoint)
{
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/taking_pictures_frame");
    HttpClient http = aiframe::client(AEndpoint, AiMaxJsonAnswerBytes);
    const Json answer =
        aiframe::parseAnswer(http.postMultipart(target, {aiframe::imagePart(APhoto, AEndpoint)}));
    AICheckCode(answer);
    // data points into answer, which therefore has to stay alive through the loop. Null data is
    // allowed and gives an empty list, as a loop over JSON null runs zero times.
    const Json &data = AIGetData(answer);
    if (!data.is_array() && !data.is_null())
        throw QmrError(QStringLiteral("taking_pictures_frame.data数据格式不正确"));
    QList<TAiRect> boxes;
    int i = 0;
    for (const Json &element : data) {
        const Json *rect = qjson::find(element, "rect");
        if (!rect)
            throw QmrError(QStringLiteral("taking_pictures_frame.data[%1]缺少rect节点").arg(i));
        if (!rect->is_object())
            throw QmrError(QStringLiteral("taking_pictures_frame.data[%1].rect数据格式不正确").arg(i));
        // Kept in a variable because readInt takes a bare char pointer, which is valid only while
        // this array lives.
        const QByteArray where = QStringLiteral("taking_pictures_frame.data[%1].rect").arg(i).toUtf8();
        TAiRect box;
        // A missing or null coordinate becomes 0, while one of the wrong type raises with the
        // element's index.
        box.CenterX = readInt(*rect, "x", 0, where.constData());
        box.CenterY = readInt(*rect, "y", 0, where.constData());
        box.W = readInt(*rect, "w", 0, where.constData());
        box.H = readInt(*rect, "h", 0, where.constData());
        boxes.append(box);
        ++i;
    }
    return boxes;
}

// Returns once the server has accepted the request; any data in the answer is ignored.
void AIPreBuild(const AiEndpoint &AEndpoint)
{
    AICheckCode(postEmpty(AEndpoint, "/dmp/ai/pre_build"));
}

void AIBuildState(TIMPTool_BuildState &AState, const AiEndpoint &AEndpoint)
{
    const QString target = aiframe::url(AEndpoint, "/dmp/ai/build_state");
    HttpClient http = aiframe::client(AEndpoint, AiMaxJsonAnswerBytes);
    // Posts a form without fields, unlike postEmpty, which sends an empty body with no content
    // type.
    const Json answer = aiframe::parseAnswer(http.postForm(target, {}));
    // A refusal is raised here with the server's message, so AState is replaced only by a
    // complete, successful reading.
    AICheckCode(answer);
    AState = readBuildState(answer, AIGetData(answer));
}
