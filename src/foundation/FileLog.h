#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>

// A named log: one .log text file and one .logidx index per day below
// <root>/<yyyy-MM-dd>/<group>, runs of identical entries folded into one
// summary line, day folders older than the retention removed. Logging never
// raises to its caller: a failed write goes to a fallback file in the root.
enum class TFileLogOption : uint8_t { floThreaID = 1 };
using TFileLogOptions = uint8_t; // bit set of TFileLogOption

class TFileLog {
public:
    // The time source; tests inject one to cross midnight or control intervals.
    // Empty: the system's local time, to the millisecond.
    using Clock = std::function<QDateTime()>;

    static constexpr uint8_t LevelNormal = 0;
    static constexpr uint8_t LevelError = 2;
    static constexpr uint8_t LevelMarker = 255;

    // An empty root means ModuleLogRoot(); root and group are used as given
    // with a "/" appended. Each .log and .logidx file has one writer: its
    // descriptor holds an exclusive flock while open. A second log on the same
    // file fails to open it and writes its entries to fallback files, unless
    // waitMutex is set: then the open waits for the lock up to
    // waitMilliSecond (4294967295: for ever) and raises "文件被占用" inside the
    // write when the time runs out.
    explicit TFileLog(const QString &name);
    TFileLog(const QString &rootPath, const QString &group, const QString &name, bool waitMutex = false,
             uint32_t waitMilliSecond = 0xFFFFFFFFu, Clock clock = {});
    ~TFileLog();
    TFileLog(const TFileLog &) = delete;
    TFileLog &operator=(const TFileLog &) = delete;

    void Log(const QString &text);
    // A non-empty duplicateMask is a regular expression: later entries matching
    // it count as repeats of this one.
    void Log(uint8_t level, const QString &text, const QString &duplicateMask = QString());

    QString LogName() const;
    void SetLogName(const QString &name);
    TFileLogOptions Options() const;
    void SetOptions(TFileLogOptions options);

    // Module start: the process-wide root (with a trailing slash) used when a
    // log is created with an empty root. Defaults to QmrPaths::logRoot().
    static void InitializeModule(const QString &logRoot);
    static QString ModuleLogRoot();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
