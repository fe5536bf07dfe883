/*
 * Stands in for an AI recognition server over HTTP, so a client can be run and measured without
 * the real one. One State object holds the predict script, the dish library, the running model
 * build and the uploads received; one mutex guards it against the request handler and the callers
 * of the public methods. start() loads the optional seed files and opens a FakeHttpServer, whose
 * requests go to handle(), which serves a queued scripted answer first and otherwise picks a
 * branch by the path's last part. A model build has no timer: its end is worked out from the clock
 * whenever somebody asks. The FakeZip helpers write and count the photo archives that the library
 * calls exchange.
 */
#include "FakeAiServer.h"
#include "Plates.h"

#include "foundation/QmrError.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QtEndian>
#include <array>
#include <chrono>
#include <deque>
#include <map>
#include <mutex>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

namespace {

using Clock = std::chrono::steady_clock;

// The answer predict gives until a script or setPredictAnswers replaces it: two dishes, the first
// with one alternative and the second with none.
const char kDefaultPredict[] =
    R"({"code":0,"msg":"","success":true,"data":[)"
    R"({"rect":{"x":320,"y":240,"w":200,"h":160},"food":{"id":"A001","confidence":"0.97"},)"
    R"("ext":[{"id":"A002","confidence":"0.02"}]},)"
    R"({"rect":{"x":700,"y":300,"w":180,"h":180},"food":{"id":"A003","confidence":"0.91"},"ext":[]}]})";

QByteArray answerText(const Json &answer)
{
    return qjson::dumpCompact(answer);
}

// Builds a success answer. Keys of extra are copied over the base object, so a caller adds fields
// such as data and would also override code, msg or success by naming them.
ScriptedAnswer ok(Json extra = Json::object())
{
    Json a = Json::object();
    a["code"] = 0;
    a["msg"] = "";
    a["success"] = true;
    for (auto it = extra.begin(); it != extra.end(); ++it)
        a[it.key()] = it.value();
    return ScriptedAnswer::json(answerText(a));
}

// The refusal is told by code 1 and success false in the JSON body, and no HTTP status is passed,
// unlike the 404 and 405 answers in handle().
ScriptedAnswer fail(const QString &msg)
{
    return ScriptedAnswer::json(
        answerText(Json{{"code", 1}, {"msg", qjson::toStd(msg)}, {"success", false}}));
}

// Gives the first part of that name, or null. The pointer leads into parts, so it holds only while
// that vector lives unchanged.
const HttpBody::Part *findPart(const std::vector<HttpBody::Part> &parts, const char *name)
{
    for (const HttpBody::Part &p : parts)
        if (p.name == name)
            return &p;
    return nullptr;
}

// Gives the value of the first field with that name. An empty result can mean a missing field or
// an empty one, and present tells them apart; set_state_msg needs this because an empty food_id
// has a meaning of its own there.
QString formValue(const QList<QPair<QString, QString>> &form, const char *name, bool *present = nullptr)
{
    for (const auto &f : form)
        if (f.first == QLatin1String(name)) {
            if (present)
                *present = true;
            return f.second;
        }
    if (present)
        *present = false;
    return {};
}

bool isMultipart(const RecordedRequest &r)
{
    // The media type is compared in lower case and as a prefix, since its letter case is free and
    // a boundary parameter follows it. The lowered copy serves only this test: the boundary is
    // case-sensitive, so the parser gets the header as it came.
    return r.header("Content-Type").toLower().startsWith("multipart/form-data");
}

QByteArray readFileOrThrow(const QString &path, const char *what)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw QmrError(QStringLiteral("读取%1失败[%2]: %3").arg(QLatin1String(what), path, f.errorString()));
    return f.readAll();
}

// The CRC-32 that ZIP records carry, taken byte by byte through a table. The register starts with
// all bits set and is inverted at the end; both steps belong to the format, and an archive reader
// would reject the entries without them.
uint32_t crc32(const QByteArray &data)
{
    // Built once, on the first call. Each entry is its index pushed through eight shift steps:
    // index 128 shifts down to 1 in seven steps, and the eighth finds the low bit set and leaves
    // 0xEDB88320.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (char ch : data)
        c = table[(c ^ uint8_t(ch)) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

// Appends in little-endian order whatever the host's own order is, as ZIP requires: 0x0102 becomes
// the bytes 02 01.
void put16(QByteArray &out, uint16_t v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void put32(QByteArray &out, uint32_t v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Makes an archive of count entries that all share one picture, encoded a single time. The number
// in the name is padded to two digits, so 1 gives 01 and 12 gives 12, while 100 keeps its three.
QByteArray samplePhotos(int count)
{
    QList<QPair<QByteArray, QByteArray>> entries;
    // A 32x32 orange JPEG, the kind of photo the library holds, named as the client names its cut-outs.
    std::vector<uchar> jpeg;
    // OpenCV orders the channels blue, green, red, so this scalar is full red with half green.
    cv::imencode(".jpg", cv::Mat(32, 32, CV_8UC3, cv::Scalar(0, 128, 255)), jpeg);
    const QByteArray photo(reinterpret_cast<const char *>(jpeg.data()), static_cast<qsizetype>(jpeg.size()));
    for (int i = 1; i <= count; ++i)
        entries.append(
            {QByteArray("Cut_20251201000000000_") + QByteArray::number(i).rightJustified(2, '0') + ".jpg",
             photo});
    return FakeZip::makeStored(entries);
}

} // namespace

namespace FakeZip {

// Writes a ZIP without compression in one pass: each entry's header and data go to out, while its
// directory record gathers in central, which is appended after the last entry. For a single entry
// with a one-byte name and three data bytes, the local part takes 30 + 1 + 3 = 34 bytes, the
// directory 46 + 1 = 47, and the end record 22, 103 in all. An empty list gives just the end
// record.
QByteArray makeStored(const QList<QPair<QByteArray, QByteArray>> &entries)
{
    QByteArray out, central;
    for (const auto &[name, data] : entries) {
        // Taken before anything of this entry is written, because the directory must point at the
        // start of the local header. In a second entry after the 34-byte one above it would be 34.
        const uint32_t offset = uint32_t(out.size());
        const uint32_t crc = crc32(data);
        // Little-endian order turns this signature into the bytes P, K, 3, 4.
        put32(out, 0x04034b50);
        put16(out, 20);   // version needed
        put16(out, 0);    // flags
        put16(out, 0);    // stored
        put16(out, 0);    // time
        put16(out, 0x21); // date: 1980-01-01
        put32(out, crc);
        // The size goes in twice, as compressed and as original size, which are equal for a stored
        // entry.
        put32(out, uint32_t(data.size()));
        put32(out, uint32_t(data.size()));
        put16(out, uint16_t(name.size()));
        put16(out, 0);
        out.append(name);
        out.append(data);

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0);
        put16(central, 0x21);
        put32(central, crc);
        put32(central, uint32_t(data.size()));
        put32(central, uint32_t(data.size()));
        put16(central, uint16_t(name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central.append(name);
    }
    // The directory's position is only known once all entries are out, and it has to be read
    // before central is appended.
    const uint32_t centralOffset = uint32_t(out.size());
    out.append(central);
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // The entry count appears twice, for this disk and for the whole archive, which is a single
    // disk here. The fields have 16 bits, so the format as written here holds at most 65535
    // entries.
    put16(out, uint16_t(entries.size()));
    put16(out, uint16_t(entries.size()));
    put32(out, uint32_t(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

// Reads the number of entries from the end record alone, without walking the entries. Returns 0
// for a valid empty archive and -1 when no end record is found or its directory does not fit in
// front of it.
int entryCount(const QByteArray &zip)
{
    // The end record sits in the last 22 + 65535 (comment) bytes.
    const qsizetype minStart = std::max<qsizetype>(0, zip.size() - 22 - 65535);
    // Searches backwards because a comment of unknown length may follow the record. Data shorter
    // than 22 bytes makes the start negative, below minStart, so the loop does not run and the
    // result is -1.
    for (qsizetype at = zip.size() - 22; at >= minStart; --at) {
        const uchar *p = reinterpret_cast<const uchar *>(zip.constData()) + at;
        if (qFromLittleEndian<uint32_t>(p) != 0x06054b50)
            continue;
        const uint16_t total = qFromLittleEndian<uint16_t>(p + 10);
        const uint32_t size = qFromLittleEndian<uint32_t>(p + 12);
        // The directory has to end at or before the end record. In the 103-byte archive above,
        // offset 34 plus size 47 is 81, just where the record starts, so it passes. The sum is
        // made in 64 bits so that two large 32-bit values cannot wrap round to a small one.
        const uint32_t offset = qFromLittleEndian<uint32_t>(p + 16);
        if (uint64_t(offset) + size > uint64_t(at))
            return -1;
        return total;
    }
    return -1;
}

} // namespace FakeZip

// Everything the server remembers apart from the recorded requests, which belong to the HTTP
// server. It outlives stop() and start(), so uploads and library changes survive a restart unless
// a seed file replaces the library. The methods below do not lock; the caller holds mutex.
struct FakeAiServer::State {
    FakeAiServerOptions options;
    mutable std::mutex mutex;
    // Never empty: start() and setPredictAnswers keep at least one answer in it, and handle()
    // relies on that when it indexes the list and takes the remainder by its size.
    QList<QByteArray> predictAnswers{QByteArray(kDefaultPredict)};
    qsizetype nextPredict = 0;
    QList<Box> frameBoxes{Box{320, 240, 360, 280}};
    std::vector<LibraryItem> library;
    int64_t buildTime = 0;
    bool building = false;
    Clock::time_point buildStart;
    std::vector<ModifyUpload> modifies;
    std::vector<LogUpload> uploadLogs;
    std::function<void(const QString &)> sink;
    // Answers waiting per exact path, used up in the order they were queued. A path whose queue
    // has run dry keeps its empty deque, so a lookup must test for that too.
    std::map<QByteArray, std::deque<ScriptedAnswer>> scripted;

    uint32_t jitterState = 12345;

    // The predict answer's delay: the set latency plus a jitter that is the
    // same sequence on every run, so a demo can be watched again as it was.
    int nextAnswerDelayMs()
    {
        if (options.AnswerJitterMs <= 0)
            return options.AnswerDelayMs;
        // A linear congruential step that wraps at 32 bits. The upper half is used because the low
        // bits of such a generator repeat after a short period. The + 1 makes the full jitter
        // reachable: with AnswerJitterMs 50, the first step gives 54236 in the upper half, and
        // 54236 % 51 adds 23 ms.
        jitterState = jitterState * 1103515245u + 12345u;
        return options.AnswerDelayMs + int((jitterState >> 16) % uint32_t(options.AnswerJitterMs + 1));
    }

    // Finds a dish by its code, or gives null. The pointer is into the vector and goes stale when
    // a dish is added or the library is replaced.
    LibraryItem *item(const QString &code)
    {
        for (LibraryItem &i : library)
            if (i.Code == code)
                return &i;
        return nullptr;
    }

    // Ends a build whose time is up: the switched-on dishes with photos are in the model.
    void settleBuild()
    {
        // The duration is read from the options at each call, so setBuildDurationMs also moves the
        // end of a build that is already running.
        if (!building || Clock::now() - buildStart < std::chrono::milliseconds(options.BuildDurationMs))
            return;
        building = false;
        // The build time is the moment the end is noticed, not the moment it was due: a 2 s build
        // first asked about after 10 s carries the later time. Activity and photo counts are taken
        // as they stand at that moment as well.
        buildTime = QDateTime::currentSecsSinceEpoch();
        for (LibraryItem &i : library)
            i.Builded = i.Active && i.ImgCount > 0;
    }
};

FakeAiServerOptions FakeAiServerOptions::sampleData()
{
    FakeAiServerOptions o;
    o.PredictScriptFile = QStringLiteral(QMR_SIMULATOR_DATA_DIR "/ai/predict.json");
    o.LibraryFile = QStringLiteral(QMR_SIMULATOR_DATA_DIR "/ai/library.json");
    return o;
}

// Only stores the options; nothing is read from disk and no port is opened before start().
FakeAiServer::FakeAiServer(FakeAiServerOptions options) : d(std::make_unique<State>())
{
    d->options = std::move(options);
}

// The request handler reaches d through this, so the server is stopped before the members are
// destroyed.
FakeAiServer::~FakeAiServer()
{
    stop();
}

// Loads the seed files, then opens the server. Both files are read and checked before the stored
// data is touched, so a bad one throws with the old answers and library intact, but with no server
// running.
void FakeAiServer::start()
{
    // Started again, it listens where it did before, so a client whose
    // settings point at it sees a server that went away and came back.
    const uint16_t port = m_http ? m_http->port() : d->options.Port;
    // The old server has to let go of the port before a new one can take it. The requests it
    // recorded go with it, so requests() starts afresh after a restart.
    m_http.reset();
    QList<QByteArray> answers;
    if (!d->options.PredictScriptFile.isEmpty()) {
        Json script;
        try {
            script = qjson::parse(readFileOrThrow(d->options.PredictScriptFile, "识别脚本"));
        } catch (const QmrError &e) {
            throw QmrError(
                QStringLiteral("识别脚本无效[%1]: %2").arg(d->options.PredictScriptFile, e.message()));
        }
        if (!script.is_array() || script.empty())
            throw QmrError(
                QStringLiteral("识别脚本必须是非空的JSON数组[%1]").arg(d->options.PredictScriptFile));
        // A string element is sent exactly as written, which lets a script hold answers that are
        // not valid JSON; any other element is sent as compact JSON.
        for (const Json &a : script)
            answers.append(a.is_string() ? QByteArray::fromStdString(a.get<std::string>()) : answerText(a));
    }
    std::vector<LibraryItem> library;
    int64_t buildTime = 0;
    if (!d->options.LibraryFile.isEmpty()) {
        Json seed;
        try {
            seed = qjson::parse(readFileOrThrow(d->options.LibraryFile, "图库文件"));
        } catch (const QmrError &e) {
            throw QmrError(QStringLiteral("图库文件无效[%1]: %2").arg(d->options.LibraryFile, e.message()));
        }
        buildTime = qjson::getInt(seed, "build_time");
        const Json *items = qjson::find(seed, "items");
        if (!items || !items->is_object())
            throw QmrError(QStringLiteral("图库文件缺少items对象[%1]").arg(d->options.LibraryFile));
        for (auto it = items->begin(); it != items->end(); ++it) {
            LibraryItem item;
            item.Code = qjson::fromStd(it.key());
            // The count is limited to 0 to 200, because that many photo entries are then generated
            // for the dish; a seed value of 500 becomes 200.
            item.ImgCount = int(std::clamp<int64_t>(qjson::getInt(it.value(), "images"), 0, 200));
            item.Active = qjson::getBool(it.value(), "active", true);
            item.Builded = qjson::getBool(it.value(), "builded", false);
            item.CreateTime = qjson::getInt(it.value(), "create_time", buildTime);
            if (item.ImgCount > 0)
                item.Zip = samplePhotos(item.ImgCount);
            library.push_back(std::move(item));
        }
    }
    {
        std::lock_guard lock(d->mutex);
        // Without a script file the answers set through setPredictAnswers stay, so they may be set
        // before start().
        if (!answers.isEmpty()) {
            d->predictAnswers = answers;
            d->nextPredict = 0;
        }
        if (!d->options.LibraryFile.isEmpty()) {
            d->library = std::move(library);
            d->buildTime = buildTime;
        }
    }
    m_http = std::make_unique<FakeHttpServer>(port, d->options.BindAddress);
    m_http->setHandler([this](const RecordedRequest &r) { return handle(r); });
}

// The stopped server object is kept: start() takes the port from it, and its recorded requests can
// still be asked for.
void FakeAiServer::stop()
{
    if (m_http)
        m_http->stop();
}

bool FakeAiServer::isRunning() const
{
    return m_http != nullptr;
}
uint16_t FakeAiServer::port() const
{
    return m_http ? m_http->port() : 0;
}
QString FakeAiServer::hostPort() const
{
    return m_http ? m_http->hostPort() : QString();
}

void FakeAiServer::enqueue(const QByteArray &path, const ScriptedAnswer &answer)
{
    std::lock_guard lock(d->mutex);
    d->scripted[path].push_back(answer);
}

// An empty list brings back the built-in answer. The position returns to 0, since the old one
// could lie beyond the end of a shorter list.
void FakeAiServer::setPredictAnswers(const QList<QByteArray> &answers)
{
    std::lock_guard lock(d->mutex);
    d->predictAnswers = answers.isEmpty() ? QList<QByteArray>{QByteArray(kDefaultPredict)} : answers;
    d->nextPredict = 0;
}

void FakeAiServer::setFrameBoxes(const QList<Box> &boxes)
{
    std::lock_guard lock(d->mutex);
    d->frameBoxes = boxes;
}

// Affects get_start_msg alone, which answers 404 when the library is not offered; the other
// library calls go on working.
void FakeAiServer::setImageLibraryOffered(bool offered)
{
    std::lock_guard lock(d->mutex);
    d->options.ImageLibrary = offered;
}

void FakeAiServer::setBuildDurationMs(int ms)
{
    std::lock_guard lock(d->mutex);
    d->options.BuildDurationMs = ms;
}

// Replaces the whole record when the code is already there, which keeps codes unique, as item()
// returns only the first match.
void FakeAiServer::setLibraryItem(const LibraryItem &item)
{
    std::lock_guard lock(d->mutex);
    if (LibraryItem *existing = d->item(item.Code))
        *existing = item;
    else
        d->library.push_back(item);
}

void FakeAiServer::clearLibrary()
{
    std::lock_guard lock(d->mutex);
    d->library.clear();
}

void FakeAiServer::setBuildTime(int64_t secondsSinceEpoch)
{
    std::lock_guard lock(d->mutex);
    d->buildTime = secondsSinceEpoch;
}

std::vector<RecordedRequest> FakeAiServer::requests() const
{
    return m_http ? m_http->requests() : std::vector<RecordedRequest>{};
}

std::vector<RecordedRequest> FakeAiServer::requestsFor(const QByteArray &path) const
{
    return m_http ? m_http->requestsFor(path) : std::vector<RecordedRequest>{};
}

void FakeAiServer::clearRequests()
{
    if (m_http)
        m_http->clearRequests();
}

// Settles the build first, so a caller that merely waits sees the finished state without sending a
// request. The result is a copy and does not follow later changes.
std::vector<FakeAiServer::LibraryItem> FakeAiServer::library() const
{
    std::lock_guard lock(d->mutex);
    d->settleBuild();
    return d->library;
}

int64_t FakeAiServer::buildTime() const
{
    std::lock_guard lock(d->mutex);
    d->settleBuild();
    return d->buildTime;
}

bool FakeAiServer::building() const
{
    std::lock_guard lock(d->mutex);
    d->settleBuild();
    return d->building;
}

std::vector<FakeAiServer::ModifyUpload> FakeAiServer::modifies() const
{
    std::lock_guard lock(d->mutex);
    return d->modifies;
}

std::vector<FakeAiServer::LogUpload> FakeAiServer::uploadLogs() const
{
    std::lock_guard lock(d->mutex);
    return d->uploadLogs;
}

void FakeAiServer::setEventSink(std::function<void(const QString &)> sink)
{
    std::lock_guard lock(d->mutex);
    d->sink = std::move(sink);
}

// Answers one request. The state is read and changed under the mutex, while the event text and the
// sink are carried out of the locked block and used after it. A scripted answer returns early and
// leaves the library, the build and the predict position as they were.
ScriptedAnswer FakeAiServer::handle(const RecordedRequest &r)
{
    QString event;
    ScriptedAnswer answer;
    std::function<void(const QString &)> sink;
    bool scripted = false;
    {
        std::lock_guard lock(d->mutex);
        if (auto it = d->scripted.find(r.path); it != d->scripted.end() && !it->second.empty()) {
            answer = it->second.front();
            it->second.pop_front();
            scripted = true;
            sink = d->sink;
        }
    }
    if (scripted) {
        if (sink)
            sink(QStringLiteral("%1: scripted answer %2").arg(QString::fromUtf8(r.path)).arg(answer.status));
        return answer;
    }
    {
        std::lock_guard lock(d->mutex);
        sink = d->sink;
        d->settleBuild();
        // The prefix is 8 characters long. Any other path gives an empty name, which is not in the
        // known list and so ends as 404.
        const QByteArray name = r.path.startsWith("/dmp/ai/") ? r.path.mid(8) : QByteArray();
        const bool multipart = isMultipart(r);
        const std::vector<HttpBody::Part> parts =
            multipart ? HttpBody::parseMultipart(r.body, r.header("Content-Type"))
                      : std::vector<HttpBody::Part>{};
        const QList<QPair<QString, QString>> form =
            multipart ? QList<QPair<QString, QString>>{} : HttpBody::parseForm(r.body);
        const HttpBody::Part *image = findPart(parts, "files");
        // An image counts only with both a file name and content, so a plain form field called
        // files is treated as missing.
        const bool hasImage = image && !image->fileName.isEmpty() && !image->data.isEmpty();

        static const QList<QByteArray> known{
            "predict",       "modify",          "uploadlog",          "get_start_msg",
            "set_state_msg", "photo_get_frame", "get_single_img_msg", "taking_pictures_frame",
            "pre_build",     "build_state"};
        // The path is judged before the method: a GET to an unknown path gets 404, a GET to a
        // known one 405.
        if (!known.contains(name)) {
            answer = ScriptedAnswer::json(R"({"code":404,"msg":"Not Found"})", 404, "Not Found");
            event = QStringLiteral("404 %1").arg(QString::fromUtf8(r.path));
        } else if (r.method != "POST") {
            answer =
                ScriptedAnswer::json(R"({"code":405,"msg":"Method Not Allowed"})", 405, "Method Not Allowed");
            event = QStringLiteral("405 %1 %2").arg(QString::fromUtf8(r.method), QString::fromUtf8(r.path));
        } else if (name == "predict") {
            if (!hasImage) {
                answer = fail(QStringLiteral("缺少图片"));
                event = QStringLiteral("predict: no image");
            } else if (d->options.SeePlates) {
                answer = ScriptedAnswer::json(Plates::predictAnswer(image->data));
                // The delay is only noted on the answer here; no waiting happens while the mutex
                // is held.
                answer.delayMs = d->nextAnswerDelayMs();
                event = QStringLiteral("predict: looked (%1 bytes)").arg(image->data.size());
            } else {
                answer = ScriptedAnswer::json(d->predictAnswers[d->nextPredict]);
                answer.delayMs = d->nextAnswerDelayMs();
                event = QStringLiteral("predict: answer %1 of %2")
                            .arg(d->nextPredict + 1)
                            .arg(d->predictAnswers.size());
                // Goes round the list, so after the last answer the first comes again. Requests
                // without an image do not move the position.
                d->nextPredict = (d->nextPredict + 1) % d->predictAnswers.size();
            }
        } else if (name == "modify") {
            const HttpBody::Part *info = findPart(parts, "info");
            // Stays false when the part is missing, cannot be parsed or has no data array, so
            // those cases all end in the same refusal.
            bool infoOk = false;
            if (info) {
                try {
                    const Json parsed = qjson::parse(info->data);
                    const Json *data = qjson::find(parsed, "data");
                    infoOk = data && data->is_array();
                } catch (const std::exception &) {
                }
            }
            if (!hasImage || !infoOk) {
                answer = fail(hasImage ? QStringLiteral("info格式不正确") : QStringLiteral("缺少图片"));
                event = QStringLiteral("modify: refused");
            } else {
                d->modifies.push_back({image->data, image->fileName, image->contentType, info->data});
                answer = ok();
                event = QStringLiteral("modify: %1").arg(QString::fromUtf8(info->data));
            }
        } else if (name == "uploadlog") {
            const HttpBody::Part *info = findPart(parts, "info");
            const HttpBody::Part *id = findPart(parts, "id");
            // The bill id must read as a whole number that fits in 64 bits; text such as 12a is
            // refused.
            bool idOk = false;
            if (id)
                id->data.toLongLong(&idOk);
            if (!hasImage || !info || !idOk) {
                answer = fail(!hasImage ? QStringLiteral("缺少图片") : QStringLiteral("缺少info或id"));
                event = QStringLiteral("uploadlog: refused");
            } else {
                d->uploadLogs.push_back({image->data, image->fileName, info->data, id->data});
                answer = ok();
                event = QStringLiteral("uploadlog: bill %1").arg(QString::fromUtf8(id->data));
            }
        } else if (name == "get_start_msg") {
            if (!d->options.ImageLibrary) {
                answer = ScriptedAnswer::json(R"({"code":404,"msg":"Not Found"})", 404, "Not Found");
                event = QStringLiteral("get_start_msg: no library");
            } else {
                // Each dish is sent as an array in fixed order: photo count, active, built,
                // creation time. Three photos, switched on and not yet built give [3, 1, 0, time].
                Json ids = Json::object();
                for (const LibraryItem &i : d->library)
                    ids[qjson::toStd(i.Code)] =
                        Json::array({i.ImgCount, i.Active ? 1 : 0, i.Builded ? 1 : 0, i.CreateTime});
                answer = ok(Json{{"data", Json{{"build_time", d->buildTime}, {"id", std::move(ids)}}}});
                event = QStringLiteral("get_start_msg: %1 dishes").arg(d->library.size());
            }
        } else if (name == "set_state_msg") {
            bool hasCodes = false, hasState = false;
            const QString codes = formValue(form, "food_id", &hasCodes);
            const QString state = formValue(form, "state", &hasState);
            const QStringList list = codes.split(QLatin1Char(','), Qt::SkipEmptyParts);
            // The first unknown code is looked for before any dish is changed, so a refused
            // request leaves every dish as it was.
            QString unknown;
            for (const QString &c : list)
                if (!d->item(c) && unknown.isEmpty())
                    unknown = c;
            if (!hasCodes || !hasState || (state != QLatin1String("0") && state != QLatin1String("1"))) {
                answer = fail(QStringLiteral("参数不正确"));
                event = QStringLiteral("set_state_msg: refused");
            } else if (!unknown.isEmpty()) {
                answer = fail(QStringLiteral("菜品[%1]不在图库中").arg(unknown));
                event = QStringLiteral("set_state_msg: unknown dish %1").arg(unknown);
            } else if (list.isEmpty()) {
                // An empty list stands for every dish of the library.
                for (LibraryItem &i : d->library)
                    i.Active = state == QLatin1String("1");
                answer = ok();
                event = QStringLiteral("set_state_msg: every dish -> %1").arg(state);
            } else {
                for (const QString &c : list)
                    d->item(c)->Active = state == QLatin1String("1");
                answer = ok();
                event = QStringLiteral("set_state_msg: %1 -> %2").arg(list.join(QLatin1Char(',')), state);
            }
        } else if (name == "photo_get_frame") {
            const HttpBody::Part *code = findPart(parts, "food_id");
            const HttpBody::Part *zip = findPart(parts, "zipfile");
            // A missing archive counts as 0 photos and empties the dish, whereas an archive that
            // cannot be read gives -1 and is refused.
            const int count = zip ? FakeZip::entryCount(zip->data) : 0;
            if (!code || code->data.isEmpty()) {
                answer = fail(QStringLiteral("缺少food_id"));
                event = QStringLiteral("photo_get_frame: refused");
            } else if (count < 0) {
                answer = fail(QStringLiteral("zip文件无效"));
                event = QStringLiteral("photo_get_frame: bad zip");
            } else {
                const QString c = QString::fromUtf8(code->data);
                LibraryItem *item = d->item(c);
                if (!item) {
                    LibraryItem fresh;
                    fresh.Code = c;
                    fresh.CreateTime = QDateTime::currentSecsSinceEpoch();
                    d->library.push_back(fresh);
                    // The pointer is taken after the push, which may have moved the whole vector.
                    item = &d->library.back();
                }
                item->ImgCount = count;
                item->Zip = count > 0 ? zip->data : QByteArray();
                // New photos are not in the model yet, so the mark stays off until a later build
                // ends.
                item->Builded = false;
                answer = ok();
                event = QStringLiteral("photo_get_frame: %1 has %2 photos").arg(c).arg(count);
            }
        } else if (name == "get_single_img_msg") {
            const QString c = formValue(form, "food_id");
            const LibraryItem *item = d->item(c);
            if (!item || item->Zip.isEmpty()) {
                answer = fail(QStringLiteral("菜品[%1]没有图片").arg(c));
                event = QStringLiteral("get_single_img_msg: %1 has no photos").arg(c);
            } else {
                // The archive goes out as raw bytes, just as it was uploaded or generated, not
                // wrapped in the usual JSON object.
                answer.status = 200;
                answer.contentType = "application/zip";
                answer.body = item->Zip;
                event = QStringLiteral("get_single_img_msg: %1 (%2 bytes)").arg(c).arg(item->Zip.size());
            }
        } else if (name == "taking_pictures_frame") {
            if (!hasImage) {
                answer = fail(QStringLiteral("缺少图片"));
                event = QStringLiteral("taking_pictures_frame: no image");
            } else {
                Json data = Json::array();
                for (const Box &b : d->frameBoxes)
                    data.push_back(Json{{"rect", Json{{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}}}});
                answer = ok(Json{{"data", std::move(data)}});
                event = QStringLiteral("taking_pictures_frame: %1 boxes").arg(d->frameBoxes.size());
            }
        } else if (name == "pre_build") {
            // A second request during a build is refused and leaves buildStart alone, so it cannot
            // prolong the build.
            if (d->building) {
                answer = fail(QStringLiteral("模型正在构建中"));
                event = QStringLiteral("pre_build: already building");
            } else {
                d->building = true;
                d->buildStart = Clock::now();
                answer = ok();
                event = QStringLiteral("pre_build: started");
            }
        } else { // build_state
            int64_t done = 100, remainingMs = 0;
            if (d->building) {
                const int64_t elapsed =
                    std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - d->buildStart)
                        .count();
                // At least 1, so that the division below is defined for a duration of 0.
                const int64_t total = std::max(1, d->options.BuildDurationMs);
                // Held at 99 while the build runs, so 100 is reported only once it has ended.
                // After 1500 ms of 4000 this gives 37, and the 2500 ms left are rounded up to 3
                // seconds below.
                done = std::min<int64_t>(99, elapsed * 100 / total);
                remainingMs = std::max<int64_t>(0, total - elapsed);
            }
            Json data{
                // Named as the real build server names them: the whole, then the part done.
                {"current_progress", 100},
                {"total", done},
                {"time_remaining", qjson::toStd(QStringLiteral("%1秒").arg((remainingMs + 999) / 1000))}};
            Json a = Json::object();
            a["code"] = 0;
            a["msg"] = d->building ? "building" : "finished";
            // success stays false while the build runs although code is 0, so code alone does not
            // tell a client that the model is ready.
            a["success"] = !d->building;
            a["data"] = std::move(data);
            answer = ScriptedAnswer::json(answerText(a));
            event = QStringLiteral("build_state: %1%").arg(done);
        }
    }
    // Called without the lock, because a sink may ask this object for library() or building(), and
    // those take the same non-recursive mutex.
    if (sink)
        sink(event);
    return answer;
}
