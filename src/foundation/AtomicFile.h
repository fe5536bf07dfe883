#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <functional>
#include <sys/types.h>

// Replaces a file as a whole or not at all. The bytes go into a new file
// beside the old one; every write, the sync to the disk and the close are
// checked, and only then is the new file renamed over the old one. On any
// failure the new file is removed and the old one stays as it was: a full
// disk must never leave a settings or secrets file empty while the caller
// is told that all went well.
namespace AtomicFile {

// The system calls the bytes go through. Empty members mean ::write and
// ::fsync; tests put a device here that fails after so many bytes.
struct Io {
    std::function<ssize_t(int fd, const char *data, size_t size)> write;
    std::function<int(int fd)> sync;
};

struct Options {
    // Mode of the new file, exact (not reduced by the umask); it is created
    // owner-only and keeps at most that until the mode is set, so nobody else
    // can open it while secrets are written. -1: the mode of the file it
    // replaces, or 0666 less the umask when there is none.
    int mode = -1;
};

// Raises QmrError with the reason ("写入失败: No space left on device"); the
// caller names its file around it.
void write(const QString &path, const QByteArray &bytes, const Options &options = {});

// For tests: while it lives, every write() in the process goes through `io`.
class ScopedIo {
public:
    explicit ScopedIo(Io io);
    ~ScopedIo();
    ScopedIo(const ScopedIo &) = delete;
    ScopedIo &operator=(const ScopedIo &) = delete;

private:
    Io m_previous;
};

} // namespace AtomicFile
