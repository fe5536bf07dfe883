/*
 * Checks how a card key and a staff code are kept in a JSON file meant for its owner alone. Each
 * test gets its own data root and a umask of 0, works through SecretStore, and then looks at the
 * raw bytes, the mode bits or the text of the raised error. Write hooks and a failing device stand
 * in for the disk, to show the mode at the moment of writing and that a failed save leaves the old
 * file. The last tests run the qmrctl program as a child process and are skipped where it is not
 * built.
 */
#include "foundation/SecretStore.h"
#include "FailingDevice.h"
#include "SmallTmpfs.h"
#include "TestSupport.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The mask drops the file type and keeps the permission bits together with setuid, setgid and
// sticky. A failed stat gives 0, which cannot be mistaken for the expected 0600.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Success gives a fixed marker text, so one comparison covers both outcomes. Exceptions other than
// QmrError pass through and fail the test.
QString messageOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const QmrError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Sets the process umask for one test; 0 makes any file created without an
// explicit owner-only mode world-readable.
struct ScopedUmask {
    // umask() returns the previous mask while setting the new one, which is what the destructor
    // puts back. The mask belongs to the whole process, so other threads creating files are
    // affected too.
    explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

// A secrets file as its owner keeps it: owner-only.
void writeSecrets(const QString &path, const QByteArray &bytes)
{
    testsupport::writeFile(path, bytes);
    // With a umask of 0 the new file may be open to everyone, and the store would refuse it. A
    // failed ASSERT here leaves only this helper, not the calling test.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0600), 0);
}

class SecretStoreTest : public ::testing::Test {
protected:
    // Members are built in this order, so the data root is made under the ordinary umask, and the
    // umask is restored before the root is removed.
    testsupport::ScopedDataRoot root;
    ScopedUmask umask{0};
};

TEST_F(SecretStoreTest, CardKeyIsStoredOwnerOnlyBesideTheSettings)
{
    const SecretStore store;
    EXPECT_EQ(store.path(), QmrPaths::secretFile());
    EXPECT_EQ(store.cardKey(), QString()); // no file yet
    store.setCardKey(QStringLiteral("a1b2c3d4e5f6"));
    EXPECT_EQ(modeOf(store.path()), mode_t(0600));
    // Lower-case digits are accepted and come back in upper case.
    EXPECT_EQ(store.cardKey(), QStringLiteral("A1B2C3D4E5F6"));
    EXPECT_EQ(qjson::parse(testsupport::readFile(store.path())), (Json{{"CardKey", "A1B2C3D4E5F6"}}));
    // Nothing else was written beside it: the temporary file is gone.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList{QStringLiteral("QMR.Secret")});
}

// As ssh does with keys: a file others could read, or one owned by someone
// else, is not used until its owner fixes it, and nothing is written over it.
TEST_F(SecretStoreTest, AFileOthersCouldReadOrChangeIsRefused)
{
    const SecretStore store;
    const QByteArray bytes = R"({"CardKey":"A1B2C3D4E5F6","StaffCode":"9"})";
    const QString unsafe = QStringLiteral("密钥文件权限不安全[%1]").arg(store.path());
    const QByteArray native = QFile::encodeName(store.path());
    // Any access for group or others is enough for a refusal: 0640 lets the group read, 0604 lets
    // others read, 0602 lets others only write. The last case has the right mode but a foreign
    // owner.
    struct Case {
        mode_t mode;
        uid_t owner;
    } cases[] = {{0644, ::geteuid()}, {0640, ::geteuid()}, {0604, ::geteuid()},
                 {0660, ::geteuid()}, {0602, ::geteuid()}, {0600, ::geteuid() + 4242}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << c.mode << " owner " << std::dec << c.owner);
        if (c.owner != ::geteuid() && ::geteuid() != 0)
            continue; // only root can give a file away
        testsupport::writeFile(store.path(), bytes);
        ASSERT_EQ(::chmod(native.constData(), c.mode), 0);
        // A group of -1 leaves the group unchanged, so only the owner differs between cases.
        ASSERT_EQ(::chown(native.constData(), c.owner, gid_t(-1)), 0);
        EXPECT_EQ(messageOf([&] { store.cardKey(); }), unsafe);
        EXPECT_EQ(messageOf([&] { store.staffCode(); }), unsafe);
        // The setter has to refuse as well; replacing the file would hide the problem and lose the
        // other members.
        EXPECT_EQ(messageOf([&] { store.setCardKey(QStringLiteral("FFFFFFFFFFFF")); }), unsafe);
        EXPECT_THROW(store.load(), EUnsafeSecretFile);
        EXPECT_EQ(testsupport::readFile(store.path()), bytes);
        // Removing the file lets the next case create a new one that belongs to the test's own
        // user again.
        QFile::remove(store.path());
    }
    // The same bytes are accepted with mode 0600, so the refusals above came from mode and owner
    // and not from the content.
    testsupport::writeFile(store.path(), bytes);
    ASSERT_EQ(::chmod(native.constData(), 0600), 0);
    EXPECT_EQ(store.cardKey(), QStringLiteral("A1B2C3D4E5F6"));
}

TEST_F(SecretStoreTest, TheNewFileIsOwnerOnlyFromItsFirstByte)
{
    // umask 0 (the fixture): anything created without an explicit mode is world-readable.
    const SecretStore store;
    QList<mode_t> modes;
    AtomicFile::Io watch;
    // The mode is read from the open descriptor just before the bytes go out. Checking the
    // finished file alone would miss a temporary file that was open to others and tightened later.
    watch.write = [&](int fd, const char *data, size_t size) {
        struct stat st {};
        ::fstat(fd, &st);
        modes << (st.st_mode & 07777);
        return ::write(fd, data, size);
    };
    AtomicFile::ScopedIo io(watch);
    store.setCardKey(QStringLiteral("A1B2C3D4E5F6"));
    store.setStaffCode(QStringLiteral("77"));
    // Two saves, each done with a single write, give two entries.
    EXPECT_EQ(modes, (QList<mode_t>{0600, 0600}));
    EXPECT_EQ(modeOf(store.path()), mode_t(0600));
}

TEST_F(SecretStoreTest, AFullDiskKeepsTheOldKey)
{
    const SecretStore store;
    store.setCardKey(QStringLiteral("0123456789AB"));
    const QByteArray before = testsupport::readFile(store.path());
    // Both keys have 12 digits, so the new file would be as long as the old one. The three values
    // stop the write before the first byte, after ten bytes, and one byte short of the end.
    for (size_t room : {size_t(0), size_t(10), size_t(before.size() - 1)}) {
        SCOPED_TRACE(room);
        testsupport::FailingDevice full;
        full.room = room;
        testsupport::ScopedFailingDevice device(full);
        EXPECT_EQ(
            messageOf([&] { store.setCardKey(QStringLiteral("ABCDEF012345")); }),
            QStringLiteral("保存密钥文件失败[%1]: 写入失败: %2").arg(store.path(), qt_error_string(ENOSPC)));
        EXPECT_EQ(testsupport::readFile(store.path()), before);
    }
    EXPECT_EQ(store.cardKey(), QStringLiteral("0123456789AB"));
    // Hidden files are listed as well, so a temporary file left behind under a dotted name would
    // be found.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"QMR.Secret"});
}

TEST_F(SecretStoreTest, CardKeyValidation)
{
    // Twelve characters alone are not enough: the 0x form and the full-width digits both have that
    // length and are refused. So are blanks and a final newline, which a pattern ending in $ can
    // let through.
    struct Case {
        QString text;
        bool valid;
    } cases[] = {
        {QStringLiteral("A1B2C3D4E5F6"), true},
        {QStringLiteral("abcdefABCDEF"), true},
        {QStringLiteral("000000000000"), true},
        {QStringLiteral("A1B2C3D4E5F"), false},
        {QStringLiteral("A1B2C3D4E5F60"), false},
        {QStringLiteral("G1B2C3D4E5F6"), false},
        {QStringLiteral(" A1B2C3D4E5F6"), false},
        {QStringLiteral("A1B2C3D4E5F6\n"), false},
        {QStringLiteral("A1-B2-C3-D4-E"), false},
        {QString(), false},
        {QStringLiteral("０１２３４５６７８９ＡＢ"), false},
        {QStringLiteral("0x1234567890"), false},
    };
    const SecretStore store;
    for (const Case &c : cases) {
        EXPECT_EQ(SecretStore::isValidCardKey(c.text), c.valid) << qPrintable(c.text);
        // The setter must agree with isValidCardKey() on each text. On a refusal it raises the
        // same message, which does not repeat the key.
        const QString error = messageOf([&] { store.setCardKey(c.text); });
        EXPECT_EQ(error,
                  c.valid ? QStringLiteral("<no error>") : QStringLiteral("读卡密钥必须是12位十六进制数字"))
            << qPrintable(c.text);
    }
    EXPECT_EQ(store.cardKey(), QStringLiteral("000000000000")); // the last valid one
}

TEST_F(SecretStoreTest, OtherMembersAreKeptAndOneSpellingRemains)
{
    const SecretStore store;
    writeSecrets(store.path(), R"({"cardkey":"111111111111","StaffCode":"4711","Extra":{"a":1}})");
    store.setCardKey(QStringLiteral("222222222222"));
    // The old lower-case member is gone rather than kept beside the new one; with lookups that
    // ignore case, two spellings would leave it unclear which key counts.
    EXPECT_EQ(qjson::parse(testsupport::readFile(store.path())),
              (Json{{"StaffCode", "4711"}, {"Extra", {{"a", 1}}}, {"CardKey", "222222222222"}}));
    store.setStaffCode(QStringLiteral("0815"));
    EXPECT_EQ(store.staffCode(), QStringLiteral("0815"));
    EXPECT_EQ(store.cardKey(), QStringLiteral("222222222222"));
}

TEST_F(SecretStoreTest, BadFilesRaiseWithoutQuotingThem)
{
    const SecretStore store;
    writeSecrets(store.path(), "");
    // An empty file counts as an empty object, so it means "no key" and not a format error.
    EXPECT_EQ(store.cardKey(), QString());
    EXPECT_EQ(store.load(), Json::object());

    // An empty error text means that no exception is expected. A key that is null or "" counts as
    // not set, while the number 123456789012 is refused although it has twelve digits, because it
    // is not a string.
    struct Case {
        QByteArray content;
        QString error;
    } cases[] = {
        {"{\"CardKey\":\"A1B2C3D4E5F6\",", QStringLiteral("密钥文件格式错误[%1]").arg(store.path())},
        {"[\"A1B2C3D4E5F6\"]", QStringLiteral("密钥文件格式错误[%1]").arg(store.path())},
        {R"({"CardKey":"A1B2"})", QStringLiteral("密钥文件中的读卡密钥无效")},
        {R"({"CardKey":123456789012})", QStringLiteral("密钥文件中的读卡密钥无效")},
        {R"({"CardKey":null})", QString()},
        {R"({"CardKey":""})", QString()},
    };
    for (const Case &c : cases) {
        writeSecrets(store.path(), c.content);
        const QString error = messageOf([&] { store.cardKey(); });
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error) << c.content.constData();
        // A parser's message may quote its input, so the start of the key is searched for in each
        // error text.
        EXPECT_FALSE(error.contains(QStringLiteral("A1B2"))) << c.content.constData();
    }

    writeSecrets(store.path(), QByteArray(SecretStore::MaxFileBytes + 1, ' '));
    // One byte above the limit is reported as a failed read and not as a format error, although
    // blanks alone are no valid JSON either.
    EXPECT_TRUE(messageOf([&] { store.load(); }).startsWith(QStringLiteral("读取密钥文件失败")));
}

TEST_F(SecretStoreTest, SaveRefusesWhatItCannotWrite)
{
    // A folder where the file should be: no user, root included, can write it.
    const SecretStore store(root.file(QStringLiteral("QMR.Secret")));
    ASSERT_TRUE(QDir(root.path()).mkdir(QStringLiteral("QMR.Secret")));
    EXPECT_TRUE(messageOf([&] {
                    store.save(Json{{"CardKey", "A1B2C3D4E5F6"}});
                }).startsWith(QStringLiteral("保存密钥文件失败[")));
    // The setter loads the existing members before it saves, so here the read fails first and the
    // message differs from the one above.
    EXPECT_TRUE(messageOf([&] {
                    store.setCardKey(QStringLiteral("A1B2C3D4E5F6"));
                }).startsWith(QStringLiteral("读取密钥文件失败[")));
    // Only an object can be saved. The array is refused before anything is created, so no file x
    // appears.
    EXPECT_TRUE(messageOf([&] {
                    SecretStore(root.file(QStringLiteral("x"))).save(Json::array());
                }).startsWith(QStringLiteral("保存密钥文件失败[")));
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("x"))));
}

struct ToolRun {
    // Stays -1 when the tool times out or crashes, so that a crash is not taken for the expected
    // exit code 1.
    int rc = -1;
    QString out, err;
};

// `qmrctl secret set-card-key -` with the key on stdin, as an installer runs
// it. A file size limit makes every file write of the tool fail past that
// many bytes: a full disk that needs no privileges.
ToolRun setCardKeyWithQmrctl(const QString &home, const QByteArray &key, qint64 fileSizeLimit = -1)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child works on the data directory given here and not on that of the user running the
    // tests.
    env.insert(QStringLiteral("QMR_HOME"), home);
    p.setProcessEnvironment(env);
    if (fileSizeLimit >= 0)
        p.setChildProcessModifier([fileSizeLimit] {
            // Runs in the child before the tool is loaded, so the test process itself is not
            // limited. By default SIGXFSZ would end the process; an ignored signal stays ignored
            // across exec, and the write fails with an error instead.
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{rlim_t(fileSizeLimit), rlim_t(fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        });
    p.start(QStringLiteral(QMR_BIN_DIR "/qmrctl"), {"secret", "set-card-key", "-"});
    p.write(key + "\n");
    // Closing the channel gives the tool the end of its input, so it cannot go on waiting for more
    // after the newline.
    p.closeWriteChannel();
    ToolRun run;
    if (!p.waitForFinished(30000))
        return run;
    run.rc = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

bool qmrctlBuilt()
{
    return QFileInfo::exists(QStringLiteral(QMR_BIN_DIR "/qmrctl"));
}

QString storedKey(const QString &home)
{
    // Reads the file directly and not through SecretStore, so it also works on a file whose mode
    // the store refuses.
    return qjson::getString(qjson::parse(testsupport::readFile(home + "/QMR.Secret")), "CardKey");
}

TEST_F(SecretStoreTest, QmrctlSetCardKeyFailsWhenTheKeyIsNotOnTheDisk)
{
    if (!qmrctlBuilt())
        GTEST_SKIP() << "qmrctl not built";
    const ToolRun first = setCardKeyWithQmrctl(root.path(), "0123456789AB");
    EXPECT_EQ(first.rc, 0) << first.err.toStdString();
    // The tool prints only the last four digits: 0123456789AB becomes eight stars and 89AB.
    EXPECT_TRUE(first.out.contains(QStringLiteral("\"CardKey\":\"********89AB\"")))
        << first.out.toStdString();

    // The member name and key alone take 26 bytes as compact JSON, so a limit of 16 cuts the write
    // off midway.
    const ToolRun full = setCardKeyWithQmrctl(root.path(), "ABCDEF012345", 16);
    EXPECT_EQ(full.rc, 1) << full.out.toStdString();
    EXPECT_TRUE(full.err.contains(QStringLiteral("保存密钥文件失败"))) << full.err.toStdString();
    EXPECT_EQ(storedKey(root.path()), QStringLiteral("0123456789AB"));

    // As it was found: a small tmpfs that runs full.
    testsupport::SmallTmpfs disk(64 * 1024);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a tmpfs is not allowed here";
    // The first key must be stored while there is still room, so that the failed second run has an
    // old key to preserve.
    ASSERT_EQ(setCardKeyWithQmrctl(disk.path(), "0123456789AB").rc, 0);
    disk.fill(QStringLiteral("filler"));
    const ToolRun onTmpfs = setCardKeyWithQmrctl(disk.path(), "ABCDEF012345");
    EXPECT_EQ(onTmpfs.rc, 1) << onTmpfs.out.toStdString();
    EXPECT_TRUE(onTmpfs.err.contains(QStringLiteral("保存密钥文件失败"))) << onTmpfs.err.toStdString();
    EXPECT_EQ(storedKey(disk.path()), QStringLiteral("0123456789AB"));
}

TEST_F(SecretStoreTest, QmrctlSaysHowToFixAnUnsafeFile)
{
    if (!qmrctlBuilt())
        GTEST_SKIP() << "qmrctl not built";
    const QString path = root.file(QStringLiteral("QMR.Secret"));
    testsupport::writeFile(path, R"({"CardKey":"0123456789AB"})");
    // Mode 0644 lets everyone read the file, which is enough for the tool to refuse it.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0644), 0);
    const ToolRun run = setCardKeyWithQmrctl(root.path(), "ABCDEF012345");
    EXPECT_EQ(run.rc, 1);
    EXPECT_TRUE(run.err.contains(QStringLiteral("密钥文件权限不安全[%1]").arg(path)))
        << run.err.toStdString();
    // The path appears in quotes inside the command, so the line also works in a shell when the
    // path contains blanks.
    EXPECT_TRUE(run.err.contains(QStringLiteral("chmod 600 '%1'").arg(path))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("chown "))) << run.err.toStdString();
    // The refusal comes before any write, so the key from the file set up above is still there.
    EXPECT_EQ(storedKey(root.path()), QStringLiteral("0123456789AB"));
}

} // namespace
