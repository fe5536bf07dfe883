#include "foundation/AtomicFile.h"

#include "foundation/QmrError.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {

namespace {

std::mutex g_ioMutex;
Io g_io;

Io currentIo()
{
    std::lock_guard lock(g_ioMutex);
    return g_io;
}

QmrError failure(const char *step, int err)
{
    return QmrError(QStringLiteral("%1: %2").arg(QString::fromUtf8(step), qt_error_string(err)));
}

// The new file beside the target, so the rename stays on one file system.
// Created exclusively: a name someone planted (a link) is never opened.
int createTemporary(const QString &path, mode_t createMode, QByteArray &tempName)
{
    const QFileInfo info(path);
    for (int attempt = 0;; ++attempt) {
        const QString name = info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') +
                             QString::number(QRandomGenerator::system()->generate64(), 36) +
                             QStringLiteral(".tmp");
        tempName = QFile::encodeName(name);
        const int fd =
            ::open(tempName.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST || attempt >= 16)
            throw failure("创建临时文件失败", errno);
    }
}

void writeAll(const Io &io, int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    size_t left = size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = io.write ? io.write(fd, data, left) : ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw failure("写入失败", errno);
        // A regular file that takes nothing has no room left.
        if (n == 0)
            throw failure("写入失败", ENOSPC);
        data += n;
        left -= size_t(n);
    }
}

} // namespace

void write(const QString &path, const QByteArray &bytes, const Options &options)
{
    const Io io = currentIo();
    const QByteArray target = QFile::encodeName(path);
    mode_t finalMode = 0;
    bool setMode = true;
    struct stat old {};
    if (options.mode >= 0) {
        finalMode = mode_t(options.mode) & 07777;
    } else if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
        finalMode = old.st_mode & 07777;
    } else {
        setMode = false; // a new file: 0666 less the umask, as any new file
    }

    QByteArray tempName;
    int fd = createTemporary(path, setMode ? 0600 : 0666, tempName);
    try {
        if (setMode && ::fchmod(fd, finalMode) != 0)
            throw failure("设置文件权限失败", errno);
        writeAll(io, fd, bytes);
        // The rename must never reach the disk before the bytes it stands for.
        if ((io.sync ? io.sync(fd) : ::fsync(fd)) != 0)
            throw failure("写入磁盘失败", errno);
        const int closing = fd;
        fd = -1;
        if (::close(closing) != 0)
            throw failure("关闭文件失败", errno);
        if (::rename(tempName.constData(), target.constData()) != 0)
            throw failure("替换文件失败", errno);
    } catch (...) {
        if (fd >= 0)
            ::close(fd);
        ::unlink(tempName.constData());
        throw;
    }
    // The rename itself lasts a power cut once the folder is synced. The new
    // file is in place whatever this gives, so a failure here is not one of
    // the write.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int dirFd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

ScopedIo::ScopedIo(Io io)
{
    std::lock_guard lock(g_ioMutex);
    m_previous = std::exchange(g_io, std::move(io));
}

ScopedIo::~ScopedIo()
{
    std::lock_guard lock(g_ioMutex);
    g_io = std::move(m_previous);
}

} // namespace AtomicFile
