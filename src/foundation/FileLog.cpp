#include "foundation/FileLog.h"

#include "foundation/Health.h"

#include "foundation/LogFolders.h"
#include "foundation/LogIndex.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QRegularExpression>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <climits>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kBeginMarker = QStringLiteral("****** Log Begin ******");
const QString kEndMarker = QStringLiteral("****** Log End ******");
constexpr int kRetentionDays = 15;
constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

std::mutex g_rootMutex;
QString g_moduleRoot; // empty until InitializeModule

std::mutex g_cleanedMutex;
std::set<QString> g_cleanedRoots; // upper-cased

std::mutex g_unwritableMutex;
std::set<QString> g_unwritableRoots;

// When not even the fallback file can be written, the entries are lost and
// nothing in the folder can say so: say it on stderr, once per folder and
// process, and not for every entry.
void reportUnwritable(const QString &root, int error) noexcept
{
    try {
        {
            std::lock_guard lock(g_unwritableMutex);
            if (!g_unwritableRoots.insert(root).second)
                return;
        }
        const QByteArray line =
            QStringLiteral("日志目录不可写[%1]: %2,日志将丢失\n").arg(root, qt_error_string(error)).toUtf8();
        [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
    } catch (const std::exception &) {
    }
}

QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// The local time now. QDateTime::currentDateTime() looks the system time
// zone up again on every call, which costs more than the write of an entry;
// here the broken-down local time is reused within the same second (a zone
// offset changes on a second boundary only) and the result carries its offset
// from UTC, so it still names the right instant.
QDateTime systemNow()
{
    struct Cache {
        time_t second = -1;
        QDate date;
        int hour = 0, minute = 0, sec = 0;
        long offset = 0;
    };
    thread_local Cache cache;
    timespec ts;
    ::clock_gettime(CLOCK_REALTIME, &ts);
    if (ts.tv_sec != cache.second) {
        tm local;
        if (!::localtime_r(&ts.tv_sec, &local))
            return QDateTime::currentDateTime();
        cache.second = ts.tv_sec;
        cache.date = QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
        cache.hour = local.tm_hour;
        cache.minute = local.tm_min;
        cache.sec = std::min(local.tm_sec, 59); // a leap second stays in its minute
        cache.offset = local.tm_gmtoff;
    }
    return QDateTime(cache.date, QTime(cache.hour, cache.minute, cache.sec, int(ts.tv_nsec / 1000000)),
                     Qt::OffsetFromUTC, int(cache.offset));
}

uint32_t currentThreadId()
{
    thread_local const uint32_t id = uint32_t(::gettid());
    return id;
}

// Wall-clock milliseconds of a local time: the gaps between repeats are
// differences of the stamps written to the file.
int64_t wallMsecs(const QDateTime &t)
{
    return t.date().toJulianDay() * 86400000LL + t.time().msecsSinceStartOfDay();
}

void putDigits(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}

// "[yyyy-MM-dd hh:mm:ss.zzz] " without going through QString formatting:
// the stamp is built for every entry.
void appendStamp(QByteArray &out, const QDateTime &t)
{
    const QDate d = t.date();
    const QTime tm = t.time();
    if (d.year() < 0 || d.year() > 9999) {
        out += t.toString(QStringLiteral("[yyyy-MM-dd hh:mm:ss.zzz] ")).toUtf8();
        return;
    }
    char s[LogIndex::StampSize] = {'[', 0,   0, 0, 0,   '-', 0, 0,   '-', 0, 0, ' ', 0,
                                   0,   ':', 0, 0, ':', 0,   0, '.', 0,   0, 0, ']', ' '};
    putDigits(s + 1, d.year(), 4);
    putDigits(s + 6, d.month(), 2);
    putDigits(s + 9, d.day(), 2);
    putDigits(s + 12, tm.hour(), 2);
    putDigits(s + 15, tm.minute(), 2);
    putDigits(s + 18, tm.second(), 2);
    putDigits(s + 21, tm.msec(), 3);
    out.append(s, LogIndex::StampSize);
}

QString systemError(int err)
{
    return qt_error_string(err);
}

void writeAll(int fd, const char *data, qsizetype size, const QString &file)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw QmrError(QStringLiteral("写入文件失败[%1]: %2").arg(file, systemError(errno)));
        }
        data += n;
        size -= n;
    }
}

// One open file of the current day. The descriptor carries an exclusive
// flock for as long as it is open: a second writer on the same file, in this
// process or another, cannot open it.
struct Slot {
    int fd = -1;
    QString name;
    qint64 size = 0; // end of the file, where the next append lands

    void close()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        name.clear();
        size = 0;
    }
};

} // namespace

struct TFileLog::Impl {
    struct TLastLog {
        uint8_t DuplicateMode = 0;
        QString DuplicateMask;
        uint32_t ThreadID = 0;
        QDateTime DT;
        int64_t DTMsecs = 0;
        uint32_t DuplicateCount = 0;
        int64_t MaxInterval = 0;
        int64_t MinInterval = LLONG_MAX;
        std::optional<QRegularExpression> Regex; // compiled on the first test

        static TLastLog fresh(uint32_t thread, uint8_t mode, const QString &mask, const QDateTime &now)
        {
            TLastLog l;
            l.DuplicateMode = mode;
            l.DuplicateMask = mask;
            l.ThreadID = thread;
            l.DT = now;
            l.DTMsecs = wallMsecs(now);
            return l;
        }
    };

    QString FPath;
    QString FGroupPath;
    QString FName;
    std::atomic<TFileLogOptions> FOptions{0};
    std::mutex FCS;
    TLastLog FLastLog;
    bool FWaitMutex = false;
    uint32_t FWaitMilliSecond = kWaitForever;
    Clock FClock;
    Slot FFS;      // .log
    Slot FIndexFS; // .logidx
    // Both slots were opened for this day and this name generation: the
    // common entry needs no file-name work at all.
    QDate FOpenDay;
    uint64_t FNameGeneration = 0;
    uint64_t FOpenGeneration = ~uint64_t(0);

    QDateTime now() const { return FClock ? FClock() : systemNow(); }

    void log(uint8_t level, const QString &text, const QString &mask);
    bool isDuplicate(uint32_t thread, const QString &text);
    void writeLine(const QString &text, uint8_t level, const QDateTime &t);
    void ensureOpen(const QDate &day);
    void openSlot(Slot &slot, const QString &fileName, const QString &folder, bool isIndex);
    void lockFile(int fd, const QString &fileName);
    void writeFallback(const QDateTime &t, const QString &error, const QByteArray &text) noexcept;
    void closeFiles()
    {
        FFS.close();
        FIndexFS.close();
        FOpenGeneration = ~uint64_t(0);
    }
};

bool TFileLog::Impl::isDuplicate(uint32_t thread, const QString &text)
{
    if (thread != FLastLog.ThreadID)
        return false;
    if (FLastLog.DuplicateMode == 0)
        return text == FLastLog.DuplicateMask;
    if (!FLastLog.Regex)
        FLastLog.Regex.emplace(FLastLog.DuplicateMask, QRegularExpression::MultilineOption |
                                                           QRegularExpression::DotMatchesEverythingOption);
    return FLastLog.Regex->isValid() && FLastLog.Regex->match(text).hasMatch();
}

void TFileLog::Impl::log(uint8_t level, const QString &text, const QString &mask)
{
    const QDateTime t = now();
    const uint32_t thread = currentThreadId();
    std::lock_guard lock(FCS);
    if (isDuplicate(thread, text)) {
        const int64_t ms = wallMsecs(t);
        const int64_t gap = ms >= FLastLog.DTMsecs ? ms - FLastLog.DTMsecs : FLastLog.DTMsecs - ms;
        ++FLastLog.DuplicateCount;
        FLastLog.DT = t;
        FLastLog.DTMsecs = ms;
        FLastLog.MaxInterval = std::max(FLastLog.MaxInterval, gap);
        FLastLog.MinInterval = std::min(FLastLog.MinInterval, gap);
        return;
    }
    const bool withThread = FOptions.load(std::memory_order_relaxed) & uint8_t(TFileLogOption::floThreaID);
    if (FLastLog.DuplicateCount > 0) {
        QString summary = QStringLiteral("重复调用%1次, 最大间隔%2毫秒, 最小间隔%3毫秒")
                              .arg(FLastLog.DuplicateCount)
                              .arg(FLastLog.MaxInterval)
                              .arg(FLastLog.MinInterval);
        if (withThread)
            summary.prepend(QStringLiteral("[%1]").arg(FLastLog.ThreadID));
        writeLine(summary, level, FLastLog.DT);
    }
    FLastLog = mask.isEmpty() ? TLastLog::fresh(thread, 0, text, t) : TLastLog::fresh(thread, 1, mask, t);
    writeLine(withThread ? QStringLiteral("[%1]").arg(thread) + text : text, level, t);
}

void TFileLog::Impl::writeLine(const QString &text, uint8_t level, const QDateTime &t)
{
    QByteArray entry; // CR LF + stamp + text
    try {
        // Both files are opened before anything is written, so a file that
        // cannot be opened leaves no half entry behind in the other.
        ensureOpen(t.date());
        const QByteArray utf8 = text.toUtf8();
        entry.reserve(2 + LogIndex::StampSize + utf8.size());
        entry.append("\r\n", 2);
        appendStamp(entry, t);
        entry.append(utf8);

        const qsizetype lineLength = entry.size() - 2;
        if (lineLength > INT32_MAX)
            throw QmrError(QStringLiteral("日志内容过长"));
        LogIndex::TRecord record;
        record.Position = uint32_t(FFS.size + 2);
        record.Length = int32_t(lineLength);
        record.Level = level;
        char bytes[LogIndex::RecordSize];
        LogIndex::encodeRecord(record, bytes);

        // The text goes first: an index record never points at bytes that
        // are not in the log yet, whatever stops the program in between.
        try {
            writeAll(FFS.fd, entry.constData(), entry.size(), FFS.name);
            FFS.size += entry.size();
        } catch (...) {
            FFS.size = ::lseek(FFS.fd, 0, SEEK_END);
            throw;
        }
        writeAll(FIndexFS.fd, bytes, LogIndex::RecordSize, FIndexFS.name);
    } catch (const std::exception &e) {
        writeFallback(t, errorText(e), entry.isEmpty() ? text.toUtf8() : entry.mid(2));
    }
}

void TFileLog::Impl::ensureOpen(const QDate &day)
{
    if (FFS.fd >= 0 && FIndexFS.fd >= 0 && day == FOpenDay && FNameGeneration == FOpenGeneration)
        return;
    const QString folder = FPath + day.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('/') + FGroupPath;
    openSlot(FFS, folder + FName + QStringLiteral(".log"), folder, false);
    openSlot(FIndexFS, folder + FName + QStringLiteral(".logidx"), folder, true);
    FOpenDay = day;
    FOpenGeneration = FNameGeneration;
}

void TFileLog::Impl::openSlot(Slot &slot, const QString &fileName, const QString &folder, bool isIndex)
{
    // File names on this platform are case-sensitive, so the day's name is
    // compared exactly.
    if (slot.fd >= 0 && slot.name != fileName)
        slot.close();
    if (slot.fd >= 0)
        return;
    LogFolders::makeFolder(folder);
    const QByteArray path = QFile::encodeName(fileName);
    // A link planted in the file's place would make every entry land in, and
    // the index repair truncate, whatever file it points at.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0640);
    if (fd < 0 && errno == ELOOP)
        throw QmrError(QStringLiteral("打开文件失败[%1]: 是符号链接, 不写入它指向的文件").arg(fileName));
    if (fd < 0)
        throw QmrError(QStringLiteral("打开文件失败[%1]: %2").arg(fileName, systemError(errno)));
    try {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
            throw QmrError(QStringLiteral("打开文件失败[%1]: 不是普通文件").arg(fileName));
        lockFile(fd, fileName);
        qint64 size = ::lseek(fd, 0, SEEK_END);
        if (size < 0)
            throw QmrError(QStringLiteral("打开文件失败[%1]: %2").arg(fileName, systemError(errno)));
        // A record cut short by a full disk or a crash would shift every
        // later record; drop it so the index stays aligned.
        if (isIndex && size % LogIndex::RecordSize != 0) {
            size -= size % LogIndex::RecordSize;
            if (::ftruncate(fd, size) != 0)
                throw QmrError(QStringLiteral("打开文件失败[%1]: %2").arg(fileName, systemError(errno)));
        }
        slot.fd = fd;
        slot.name = fileName;
        slot.size = size;
    } catch (...) {
        ::close(fd);
        throw;
    }
}

// The single-writer rule: without FWaitMutex a file held by another writer
// fails at once (its entries go to the fallback file); with it the open waits
// up to FWaitMilliSecond for the holder to let go, for ever at 4294967295.
void TFileLog::Impl::lockFile(int fd, const QString &fileName)
{
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno != EWOULDBLOCK)
        throw QmrError(QStringLiteral("打开文件失败[%1]: %2").arg(fileName, systemError(errno)));
    if (!FWaitMutex)
        throw QmrError(QStringLiteral("打开文件失败[%1]: 文件被占用").arg(fileName));
    if (FWaitMilliSecond == kWaitForever) {
        while (::flock(fd, LOCK_EX) != 0) {
            if (errno != EINTR)
                throw QmrError(QStringLiteral("打开文件失败[%1]: %2").arg(fileName, systemError(errno)));
        }
        return;
    }
    const QDeadlineTimer deadline{qint64(FWaitMilliSecond)};
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return;
        if (errno != EWOULDBLOCK)
            throw QmrError(QStringLiteral("打开文件失败[%1]: %2").arg(fileName, systemError(errno)));
        if (deadline.hasExpired())
            throw QmrError(QStringLiteral("文件被占用"));
        QThread::msleep(std::min<qint64>(10, std::max<qint64>(1, deadline.remainingTime())));
    }
}

void TFileLog::Impl::writeFallback(const QDateTime &t, const QString &error, const QByteArray &text) noexcept
{
    try {
        const QString fileName = FPath + t.toString(QStringLiteral("[yyyy-MM-dd hh.mm.ss.zzz]")) +
                                 QStringLiteral(" - ") + FName + ".log";
        QByteArray body = error.toUtf8();
        body += "\r\n\r\n";
        body += QByteArray(30, '+');
        body += text;
        const QByteArray path = QFile::encodeName(fileName);
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0640);
        if (fd < 0) {
            reportUnwritable(FPath, errno);
            return;
        }
        try {
            writeAll(fd, body.constData(), body.size(), fileName);
        } catch (const std::exception &) {
        }
        ::close(fd);
    } catch (const std::exception &) {
    }
}

TFileLog::TFileLog(const QString &name) : TFileLog(QString(), QString(), name) {}

TFileLog::TFileLog(const QString &rootPath, const QString &group, const QString &name, bool waitMutex,
                   uint32_t waitMilliSecond, Clock clock)
    : d(std::make_unique<Impl>())
{
    d->FWaitMutex = waitMutex;
    d->FWaitMilliSecond = waitMilliSecond;
    d->FClock = std::move(clock);
    d->FPath = rootPath.isEmpty() ? ModuleLogRoot() : withSlash(rootPath);
    d->FGroupPath = group.isEmpty() ? QString() : withSlash(group);
    d->FName = name;
    d->FLastLog = Impl::TLastLog::fresh(0, 0, QString(), d->now());
    Log(LevelMarker, kBeginMarker);

    {
        std::lock_guard lock(g_cleanedMutex);
        if (!g_cleanedRoots.insert(d->FPath.toUpper()).second)
            return;
    }
    try {
        LogFolders::removeOldDayFolders(d->FPath, d->now().date(), kRetentionDays);
    } catch (const std::exception &) {
    }
}

TFileLog::~TFileLog()
{
    Log(LevelMarker, kEndMarker);
    std::lock_guard lock(d->FCS);
    d->closeFiles();
}

void TFileLog::Log(const QString &text)
{
    Log(LevelNormal, text);
}

void TFileLog::Log(uint8_t level, const QString &text, const QString &duplicateMask)
{
    try {
        if (level == LevelError)
            Health::RecordError(text); // the health view's last errors are the logged ones
        d->log(level, text, duplicateMask);
    } catch (const std::exception &) {
        // Write errors already went to the fallback file; what is left here
        // (out of memory while building the text) must not reach the caller either.
    }
}

QString TFileLog::LogName() const
{
    std::lock_guard lock(d->FCS);
    return d->FName;
}

void TFileLog::SetLogName(const QString &name)
{
    std::lock_guard lock(d->FCS);
    if (name == d->FName)
        return;
    d->FName = name;
    ++d->FNameGeneration;
}

TFileLogOptions TFileLog::Options() const
{
    return d->FOptions.load();
}

void TFileLog::SetOptions(TFileLogOptions options)
{
    d->FOptions.store(options);
}

void TFileLog::InitializeModule(const QString &logRoot)
{
    std::lock_guard lock(g_rootMutex);
    g_moduleRoot = logRoot.isEmpty() ? QString() : withSlash(logRoot);
}

QString TFileLog::ModuleLogRoot()
{
    {
        std::lock_guard lock(g_rootMutex);
        if (!g_moduleRoot.isEmpty())
            return g_moduleRoot;
    }
    return QmrPaths::logRoot();
}
