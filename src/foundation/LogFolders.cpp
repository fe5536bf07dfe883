/*
 * Creates log folders and deletes expired day folders through POSIX calls. Creation walks the path
 * from the top and judges success by whether the whole path is a folder at the end. Removal reads
 * the root, picks entries by name and age, and hands them to removeTree, which empties a folder
 * depth first before deleting it. The mutex guards creation alone.
 */
#include "foundation/LogFolders.h"

#include "foundation/QmrError.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace LogFolders {

namespace {

std::mutex g_dirMutex;

bool isFolder(const QByteArray &path)
{
    struct stat st;
    return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Exactly "dddd-dd-dd" naming a real date.
QDate dayOfFolder(const char *name)
{
    static const char shape[] = "dddd-dd-dd";
    // A shorter name fails at its terminating zero, so nothing beyond it is read.
    for (int i = 0; i < 10; ++i) {
        const char c = name[i];
        if (shape[i] == 'd' ? (c < '0' || c > '9') : c != '-')
            return {};
    }
    if (name[10] != 0)
        return {};
    return QDate::fromString(QString::fromLatin1(name, 10), QStringLiteral("yyyy-MM-dd"));
}

bool isDot(const char *name)
{
    return !std::strcmp(name, ".") || !std::strcmp(name, "..");
}

// Removes the folder `name` below the open folder `parent` and everything in
// it. Every step goes through descriptors opened with O_NOFOLLOW, so a
// symbolic link met anywhere is unlinked itself and its target stays.
bool removeTree(int parent, const char *name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // On success dir takes over fd, and closedir closes both.
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    for (;;) {
        // readdir returns null both at the end and on failure; errno tells them apart, so it is
        // cleared before each call.
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            ok = errno == 0;
            break;
        }
        if (isDot(e->d_name))
            continue;
        struct stat st;
        if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            break;
        }
        ok = S_ISDIR(st.st_mode) ? removeTree(fd, e->d_name) : ::unlinkat(fd, e->d_name, 0) == 0;
        if (!ok)
            break;
    }
    ::closedir(dir);
    return ok && ::unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

} // namespace

void makeFolder(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    if (isFolder(path))
        return;
    std::lock_guard lock(g_dirMutex);
    // Another thread may have made the folder while this one waited for the lock.
    if (isFolder(path))
        return;
    int lastError = 0;
    // For "/a/b" the prefixes tried are "/a" at i = 2 and "/a/b" at i = 4.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != '/')
            continue;
        if (path[i - 1] == '/')
            continue; // "//" or the trailing slash: that part was made already
        const QByteArray part = path.left(i);
        if (::mkdir(part.constData(), 0750) == 0)
            continue;
        const int err = errno;
        // An existing folder is the normal case for the upper parts. Other errors are remembered
        // while the walk goes on, since the final test decides.
        if (err != EEXIST || !isFolder(part))
            lastError = err;
    }
    // An empty path skips the loop and is reported as ENOENT.
    if (!isFolder(path))
        throw QmrError(QStringLiteral("创建目录失败[%1]: %2")
                           .arg(folder, qt_error_string(lastError ? lastError : ENOENT)));
}

void removeOldDayFolders(const QString &root, const QDate &today, int retentionDays) noexcept
{
    try {
        const int rootFd = ::open(QFile::encodeName(root).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (rootFd < 0)
            return;
        DIR *dir = ::fdopendir(rootFd);
        if (!dir) {
            ::close(rootFd);
            return;
        }
        for (;;) {
            const dirent *e = ::readdir(dir);
            if (!e)
                break;
            const QDate day = dayOfFolder(e->d_name);
            // With today 2024-05-31 and 30 days, 2024-05-01 (30 days old) goes and 2024-05-02 (29)
            // stays. A date after today gives a negative count, so it stays unless retentionDays
            // is negative too.
            if (!day.isValid() || day.daysTo(today) < retentionDays)
                continue;
            struct stat st;
            if (::fstatat(rootFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
                break;
            if (!S_ISDIR(st.st_mode))
                continue;
            if (!removeTree(rootFd, e->d_name))
                break;
        }
        ::closedir(dir);
    } catch (const std::exception &) {
    }
}

} // namespace LogFolders
