/*
 * Takes a non-blocking exclusive flock on a file and keeps the descriptor open while the lock is
 * to be held, since closing it gives the lock up.
 */
#include "foundation/SingleInstance.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

bool SingleInstance::Acquire(const QString &lockFile)
{
    Release();
    const QByteArray path = QFile::encodeName(lockFile);
    // Created readable for everyone so a second user's instance can open it.
    int fd = ::open(path.constData(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd >= 0)
        ::fchmod(fd, 0644);
    else if (errno == EACCES)
        fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        m_error = QStringLiteral("打开实例锁文件失败[%1]: %2").arg(lockFile, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        // The file opened but the lock was refused; the empty text lets a caller tell this from a
        // failed open.
        m_error.clear();
        return false;
    }
    m_fd = fd;
    return true;
}

void SingleInstance::Release()
{
    if (m_fd >= 0) {
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
        m_fd = -1;
    }
}
