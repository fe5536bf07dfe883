/*
 * Checks that AtomicFile::write either puts the whole new content in place or keeps the old file,
 * leaves no extra file in the folder, and names the cause in its QmrError. Failures come from a
 * FailingDevice set for one scope, from paths that cannot be replaced and from a tmpfs that has
 * been filled. The old file is written before a failure is set up, and a guard restores the
 * process-wide umask.
 */
#include "foundation/AtomicFile.h"
#include "FailingDevice.h"
#include "SmallTmpfs.h"
#include "TestSupport.h"
#include "foundation/QmrError.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

using testsupport::FailingDevice;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Returning 0 for a file that cannot be examined makes the mode comparisons fail. The mask keeps
// the setuid, setgid and sticky bits, so an unexpected one shows too.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// The marker text equals no expected reason, so a call that unexpectedly succeeds fails the
// comparison; exceptions of other types pass through to the test.
QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const QmrError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Hidden and system entries are included so that a leftover temporary file is seen even if its
// name starts with a dot.
QStringList allEntries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

struct ScopedUmask {
    // umask sets the new mask and returns the one before, which the destructor puts back; nested
    // guards unwind in reverse order.
    explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

const QByteArray kOld = "the old file, whole\n";
const QByteArray kNew = QByteArray(5000, 'n') + "\n";

TEST(AtomicFile, AnyFailureKeepsTheOldFileAndLeavesNothingBehind)
{
    struct Case {
        const char *name;
        FailingDevice device;
        QString reason;
    };
    FailingDevice full;
    full.room = 0;
    FailingDevice halfway;
    halfway.room = 1000;
    halfway.chunk = 300;
    FailingDevice lastByte;
    // kNew has 5001 bytes, so 5000 leaves just the last one without room. EFBIG instead of ENOSPC
    // shows that the device's own error reaches the message.
    lastByte.room = size_t(kNew.size()) - 1;
    lastByte.error = EFBIG;
    FailingDevice takesNothing;
    takesNothing.room = 10;
    takesNothing.takesNothing = true;
    FailingDevice lostOnSync;
    lostOnSync.syncError = EIO;
    const Case cases[] = {
        {"disk full from the start", full, QStringLiteral("写入失败: ") + qt_error_string(ENOSPC)},
        {"disk full half-way, small writes", halfway, QStringLiteral("写入失败: ") + qt_error_string(ENOSPC)},
        {"file size limit at the last byte", lastByte, QStringLiteral("写入失败: ") + qt_error_string(EFBIG)},
        {"device takes nothing", takesNothing, QStringLiteral("写入失败: ") + qt_error_string(ENOSPC)},
        {"sync fails", lostOnSync, QStringLiteral("写入磁盘失败: ") + qt_error_string(EIO)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("state.json"));
        writeFile(path, kOld);
        testsupport::ScopedFailingDevice device(c.device);
        EXPECT_EQ(messageOf([&] { AtomicFile::write(path, kNew); }), c.reason);
        EXPECT_EQ(readFile(path), kOld);
        EXPECT_EQ(allEntries(dir.path()), QStringList{QStringLiteral("state.json")});
    }
}

TEST(AtomicFile, ShortWritesStillGiveTheWholeFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("state.json"));
    writeFile(path, kOld);
    FailingDevice slow;
    // With at most 7 bytes a write, 5001 bytes take 715 writes, the last of 3 bytes, so write has
    // to carry on after a short count.
    slow.chunk = 7;
    testsupport::ScopedFailingDevice device(slow);
    AtomicFile::write(path, kNew);
    EXPECT_EQ(readFile(path), kNew);
    EXPECT_EQ(allEntries(dir.path()), QStringList{QStringLiteral("state.json")});
}

TEST(AtomicFile, ModesAreExactAndNeverWiderWhileWriting)
{
    // With no umask to narrow them, modes come out just as the code asks for them.
    ScopedUmask permissive(0);
    QTemporaryDir dir;
    // Starting with all bits set makes the check below fail if the hook never runs.
    mode_t whileWriting = 07777;
    AtomicFile::Io watch;
    watch.write = [&](int fd, const char *data, size_t size) {
        struct stat st {};
        ::fstat(fd, &st);
        whileWriting = st.st_mode & 07777;
        return ::write(fd, data, size);
    };
    AtomicFile::ScopedIo io(watch);

    // An owner-only file is owner-only from its first byte, whatever the umask.
    const QString secret = dir.filePath(QStringLiteral("secret"));
    AtomicFile::Options ownerOnly;
    ownerOnly.mode = 0600;
    AtomicFile::write(secret, "k", ownerOnly);
    EXPECT_EQ(whileWriting & 077, 0u);
    EXPECT_EQ(modeOf(secret), mode_t(0600));

    // Without a mode the replaced file's mode stays; a new file takes the umask's.
    const QString kept = dir.filePath(QStringLiteral("kept"));
    writeFile(kept, kOld);
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0640), 0);
    AtomicFile::write(kept, kNew);
    EXPECT_EQ(modeOf(kept), mode_t(0640));
    EXPECT_EQ(readFile(kept), kNew);
    {
        ScopedUmask usual(022);
        const QString fresh = dir.filePath(QStringLiteral("fresh"));
        AtomicFile::write(fresh, kNew);
        EXPECT_EQ(modeOf(fresh), mode_t(0644));
    }
}

TEST(AtomicFile, WhatCannotBeReplacedIsReported)
{
    QTemporaryDir dir;
    // A folder where the file should be, and a folder that does not exist.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    // The folder lets the temporary file be created and fails at the replacing step, so its
    // clean-up is checked as well; the missing parent fails before that.
    EXPECT_TRUE(messageOf([&] {
                    AtomicFile::write(dir.filePath(QStringLiteral("folder")), kNew);
                }).startsWith(QStringLiteral("替换文件失败: ")));
    EXPECT_TRUE(messageOf([&] {
                    AtomicFile::write(dir.filePath(QStringLiteral("missing/file")), kNew);
                }).startsWith(QStringLiteral("创建临时文件失败: ")));
    EXPECT_EQ(allEntries(dir.path()), QStringList{QStringLiteral("folder")});
    EXPECT_TRUE(allEntries(dir.filePath(QStringLiteral("folder"))).isEmpty());
}

// The way the fault was found: a real, small file system that runs full.
TEST(AtomicFile, RealFullDiskKeepsTheOldFile)
{
    testsupport::SmallTmpfs disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    const QString path = disk.file(QStringLiteral("state.json"));
    // This must come before fill(), which leaves no room for it.
    writeFile(path, kOld);
    disk.fill(QStringLiteral("filler"));
    EXPECT_TRUE(messageOf([&] { AtomicFile::write(path, kNew); }).startsWith(QStringLiteral("写入失败: ")));
    EXPECT_EQ(readFile(path), kOld);
    QStringList expected{QStringLiteral("filler"), QStringLiteral("state.json")};
    EXPECT_EQ(allEntries(disk.path()), expected);
}

} // namespace
