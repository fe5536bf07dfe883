/*
 * Keeps one process-wide set of health figures in memory and publishes it as JSON and as readable
 * text. The recording functions update the shared Record under its mutex, from whichever thread
 * they are called on. Snapshot reads it under the same mutex and builds the JSON, which RenderText
 * turns into lines without touching the record. Between Start and Stop a StatusWriter thread takes
 * a snapshot at a fixed interval and replaces status.json with it. Errors arrive through TFileLog,
 * which calls RecordError for its error-level entries.
 */
#include "foundation/Health.h"

#include "foundation/AtomicFile.h"
#include "foundation/FileLog.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <QDateTime>
#include <QDir>
#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

namespace {

constexpr size_t RoundTrips = 100;
constexpr size_t Errors = 10;

struct Record {
    std::mutex mutex;
    std::deque<int64_t> ai, catering;
    // Only rises between resets; the rate comes from its difference to framesAtSnapshot.
    uint64_t frames = 0;
    uint64_t framesAtSnapshot = 0;
    // Start of the current rate window in epoch milliseconds; 0 means that no window has begun.
    int64_t snapshotMs = 0;
    int recreations = 0;
    QString deviceLink = QStringLiteral("unknown");
    // -1 until a length has been reported, so an empty outbox (0) can be told from an unknown one.
    int outboxLength = -1;
    std::deque<std::pair<int64_t, QString>> errors;
    QStringList worstDishes;
};

Record &record()
{
    // Built on the first call, so an error logged while other globals are still being constructed
    // already finds it ready.
    static Record r;
    return r;
}

// The caller holds the record's mutex. One value goes in and at most one comes out, so the window
// never stays above RoundTrips.
void keep(std::deque<int64_t> &window, int64_t ms)
{
    window.push_back(ms);
    if (window.size() > RoundTrips)
        window.pop_front();
}

// Nearest rank: the smallest value with at least `percent` of the window at or below it.
Json figures(const std::deque<int64_t> &window)
{
    if (window.empty())
        return Json{{"count", 0}, {"medianMs", nullptr}, {"p95Ms", nullptr}};
    std::vector<int64_t> sorted(window.begin(), window.end());
    std::sort(sorted.begin(), sorted.end());
    const auto rank = [&](size_t percent) {
        const size_t n = sorted.size();
        // With 3 values the median has rank (150 + 99) / 100 = 2 and the 95% figure rank (285 +
        // 99) / 100 = 3; ranks count from 1, hence the - 1 below.
        const size_t r = (percent * n + 99) / 100; // ceil
        return sorted[std::max<size_t>(r, 1) - 1];
    };
    return Json{{"count", sorted.size()}, {"medianMs", rank(50)}, {"p95Ms", rank(95)}};
}

// Formats the instant passed in, as local time without a UTC offset.
std::string isoNow(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODateWithMs).toStdString();
}

std::mutex g_moduleMutex;
std::unique_ptr<Health::StatusWriter> g_writer;

} // namespace

namespace Health {

void RecordAiRoundTrip(int64_t ms)
{
    std::lock_guard lock(record().mutex);
    keep(record().ai, ms);
}

void RecordCateringRoundTrip(int64_t ms)
{
    std::lock_guard lock(record().mutex);
    keep(record().catering, ms);
}

void RecordCameraFrame()
{
    std::lock_guard lock(record().mutex);
    ++record().frames;
}

void RecordCameraRecreation()
{
    std::lock_guard lock(record().mutex);
    ++record().recreations;
}

void SetDeviceLink(const QString &state)
{
    std::lock_guard lock(record().mutex);
    record().deviceLink = state;
}

void SetOutboxLength(int length)
{
    std::lock_guard lock(record().mutex);
    record().outboxLength = length;
}

// TFileLog calls this before it folds repeats, so a repeated error takes a slot each time. Logging
// at error level from here would recurse.
void RecordError(const QString &text)
{
    std::lock_guard lock(record().mutex);
    record().errors.emplace_back(QDateTime::currentMSecsSinceEpoch(), text);
    if (record().errors.size() > Errors)
        record().errors.pop_front();
}

void SetWorstDishes(const QStringList &lines)
{
    std::lock_guard lock(record().mutex);
    record().worstDishes = lines;
}

Json Snapshot(bool restartRate)
{
    Record &r = record();
    std::lock_guard lock(r.mutex);
    const int64_t now = QDateTime::currentMSecsSinceEpoch();
    Json fps = nullptr;
    // 50 frames in 2000 ms give 25.0. The rate stays null on the first snapshot, and when the
    // clock has not moved on or was set back.
    if (r.snapshotMs > 0 && now > r.snapshotMs)
        fps = double(r.frames - r.framesAtSnapshot) * 1000.0 / double(now - r.snapshotMs);
    // The window is shared by all readers: a restart by one shortens the span the next one
    // measures. Without a restart the rate is the average since the last one.
    if (restartRate || r.snapshotMs == 0) {
        r.framesAtSnapshot = r.frames;
        r.snapshotMs = now;
    }
    Json errors = Json::array();
    for (const auto &[ms, text] : r.errors)
        errors.push_back(Json{{"time", isoNow(ms)}, {"text", text.toStdString()}});
    Json worst = Json::array();
    for (const QString &line : r.worstDishes)
        worst.push_back(line.toStdString());
    return Json{{"time", isoNow(now)},
                {"aiRoundTrip", figures(r.ai)},
                {"cateringRoundTrip", figures(r.catering)},
                {"camera", Json{{"fps", fps}, {"recreations", r.recreations}}},
                {"deviceLink", r.deviceLink.toStdString()},
                {"outboxLength", r.outboxLength},
                {"worstDishes", worst},
                {"errors", errors}};
}

QString RenderText(const Json &status)
{
    // Integers are printed as they are, fractions with one decimal; a missing or null value shows
    // as "-", so a partial status still renders.
    const auto text = [](const Json *v) {
        if (!v || v->is_null())
            return QStringLiteral("-");
        if (v->is_string())
            return QString::fromStdString(v->get<std::string>());
        if (v->is_number_float())
            return QString::number(v->get<double>(), 'f', 1);
        return QString::fromStdString(v->dump());
    };
    const auto trip = [&](const char *name) {
        // QString::arg does not reduce "%%" to one sign as printf does, so the replace at the end
        // does it.
        return QStringLiteral("中位 %1 ms, 95%% %2 ms (%3次)")
            .arg(text(qjson::findPath(status, std::string(name) + ".medianMs")),
                 text(qjson::findPath(status, std::string(name) + ".p95Ms")),
                 text(qjson::findPath(status, std::string(name) + ".count")))
            .replace(QStringLiteral("%%"), QStringLiteral("%"));
    };
    QStringList lines;
    lines << QStringLiteral("时间: %1").arg(text(qjson::find(status, "time")));
    lines << QStringLiteral("AI往返: %1").arg(trip("aiRoundTrip"));
    lines << QStringLiteral("餐饮往返: %1").arg(trip("cateringRoundTrip"));
    lines << QStringLiteral("摄像头: %1 帧/秒, 重建 %2 次")
                 .arg(text(qjson::findPath(status, "camera.fps")),
                      text(qjson::findPath(status, "camera.recreations")));
    lines << QStringLiteral("设备管理器: %1").arg(text(qjson::find(status, "deviceLink")));
    lines << QStringLiteral("发件箱: %1").arg(text(qjson::find(status, "outboxLength")));
    if (const Json *worst = qjson::find(status, "worstDishes");
        worst && worst->is_array() && !worst->empty()) {
        lines << QStringLiteral("今日纠错最多:");
        for (const Json &w : *worst)
            lines << QStringLiteral("  %1").arg(text(&w));
    }
    if (const Json *errors = qjson::find(status, "errors"); errors && errors->is_array()) {
        for (const Json &e : *errors)
            lines << QStringLiteral("%1 %2").arg(text(qjson::find(e, "time")), text(qjson::find(e, "text")));
    }
    return lines.join(QLatin1Char('\n'));
}

void Reset()
{
    Record &r = record();
    std::lock_guard lock(r.mutex);
    r.ai.clear();
    r.catering.clear();
    // Both go to zero together: the difference is unsigned and would wrap if frames fell below
    // framesAtSnapshot.
    r.frames = r.framesAtSnapshot = 0;
    r.snapshotMs = 0;
    r.recreations = 0;
    r.deviceLink = QStringLiteral("unknown");
    r.outboxLength = -1;
    r.errors.clear();
    r.worstDishes.clear();
}

StatusWriter::StatusWriter(QString path, int intervalMs) : m_path(std::move(path)), m_intervalMs(intervalMs)
{
    // Started in the body, when all members are constructed, because loop() uses them at once.
    m_thread = std::thread([this] { loop(); });
}

StatusWriter::~StatusWriter()
{
    {
        // Set under the mutex, so the flag cannot change between the thread's test of it and its
        // wait, which would lose the wake-up.
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
    m_thread.join();
}

bool StatusWriter::writeNow()
{
    // Taken before m_mutex, and the record's mutex is free again on return. The error log below
    // needs that: it ends in RecordError, which locks the same non-recursive mutex.
    const QByteArray bytes = qjson::dumpIndented(Snapshot());
    std::lock_guard lock(m_mutex);
    try {
        AtomicFile::write(m_path, bytes);
        m_failing = false;
        ++m_writes;
        return true;
    } catch (const std::exception &e) {
        // Only the first failure of a run is logged: fail, fail, success, fail gives two entries.
        if (!m_failing) {
            TFileLog log(QStringLiteral("Health"));
            log.Log(TFileLog::LevelError,
                    QStringLiteral("状态文件写入失败[%1]: %2").arg(m_path, errorText(e)));
        }
        m_failing = true;
        return false;
    }
}

int StatusWriter::writes() const
{
    std::lock_guard lock(m_mutex);
    return m_writes;
}

void StatusWriter::loop()
{
    for (;;) {
        // Runs before the lock because writeNow() takes m_mutex itself. The first file is thus
        // written at once, not after one interval.
        writeNow();
        std::unique_lock lock(m_mutex);
        if (m_cv.wait_for(lock, std::chrono::milliseconds(m_intervalMs), [this] { return m_stop; }))
            return;
    }
}

void Start()
{
    std::lock_guard lock(g_moduleMutex);
    if (!g_writer)
        g_writer = std::make_unique<StatusWriter>(
            QDir(QmrPaths::dataRoot()).filePath(QStringLiteral("status.json")));
}

void Stop()
{
    std::lock_guard lock(g_moduleMutex);
    // Waits for the thread to end, including a write in progress. A later Start creates a new
    // writer.
    g_writer.reset();
}

} // namespace Health
