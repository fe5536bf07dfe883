#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace testsupport {

// A real file system that fills up: a tmpfs of `bytes` mounted on a fresh
// folder. Mounting needs privileges a test machine may not grant; mounted()
// says whether it worked, and tests skip that part when it did not.
class SmallTmpfs {
public:
    explicit SmallTmpfs(qint64 bytes)
    {
        if (!m_dir.isValid())
            return;
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700";
        m_mounted = ::mount("tmpfs", QFile::encodeName(m_dir.path()).constData(), "tmpfs",
                            MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallTmpfs()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs &) = delete;
    SmallTmpfs &operator=(const SmallTmpfs &) = delete;

    bool mounted() const { return m_mounted; }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

    // Writes zeros into `name` until the file system refuses more.
    void fill(const QString &name)
    {
        const int fd =
            ::open(QFile::encodeName(file(name)).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const QByteArray block(4096, '\0');
        for (qsizetype size = block.size(); fd >= 0 && size > 0;) {
            const ssize_t n = ::write(fd, block.constData(), size_t(size));
            if (n <= 0)
                size /= 2; // the last blocks of a filling disk take less
        }
        if (fd >= 0)
            ::close(fd);
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

} // namespace testsupport
