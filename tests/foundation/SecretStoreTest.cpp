/*
 * Exercises the small JSON file that holds the card key and staff code. Each setter reads the
 * file, replaces its own member and writes the whole file back atomically with owner-only access.
 * The fixture gives each test a fresh data folder and the most permissive umask, so a private mode
 * can only come from the store itself. Errors are compared by their text, because that text must
 * not reveal the key.
 */
#include "foundation/SecretStore.h"
#include "TestSupport.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Permission bits without the file type. A file that cannot be examined gives 0, which fails a
// comparison with 0600.
mode_t modeOf(const QString &path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Returns the text of a QmrError, or a marker when nothing was thrown, so success and failure can
// be compared in the same way. Other exception types pass through and fail the test.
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
    // umask sets the new mask and returns the previous one, which the destructor puts back. The
    // mask belongs to the whole process, so leaving it changed would affect later tests.
    explicit ScopedUmask(mode_t m) : old(::umask(m)) {}
    ~ScopedUmask() { ::umask(old); }
    mode_t old;
};

class SecretStoreTest : public ::testing::Test {
protected:
    // Declared before umask, so the folder is created under the normal mask and removed after that
    // mask is restored.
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
    // Lower-case digits are accepted but stored in upper case, so readers see one form.
    EXPECT_EQ(store.cardKey(), QStringLiteral("A1B2C3D4E5F6"));
    EXPECT_EQ(qjson::parse(testsupport::readFile(store.path())), (Json{{"CardKey", "A1B2C3D4E5F6"}}));
    // Nothing else was written beside it: the temporary file is gone.
    EXPECT_EQ(QDir(root.path()).entryList(QDir::Files), QStringList{QStringLiteral("QMR.Secret")});
}

TEST_F(SecretStoreTest, AWiderModeIsTightenedOnTheNextWrite)
{
    const SecretStore store;
    testsupport::writeFile(store.path(), R"({"StaffCode":"9"})");
    ASSERT_EQ(::chmod(QFile::encodeName(store.path()).constData(), 0644), 0);
    store.setCardKey(QStringLiteral("FFFFFFFFFFFF"));
    EXPECT_EQ(modeOf(store.path()), mode_t(0600));
    // The rewrite starts from the existing content, so the staff code survives a change of the
    // card key.
    EXPECT_EQ(store.staffCode(), QStringLiteral("9"));
}

// What the atomic write relies on: QSaveFile creates its temporary file
// owner-only when the file it replaces exists with that mode (SecretStore
// makes sure it does), but from the umask when there is no such file.
TEST_F(SecretStoreTest, QSaveFileTemporaryFollowsTheExistingFile)
{
    const QString existing = root.file(QStringLiteral("existing"));
    testsupport::writeFile(existing, "x");
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0600), 0);
    QSaveFile onExisting(existing);
    ASSERT_TRUE(onExisting.open(QIODevice::WriteOnly));
    struct stat st {};
    ASSERT_EQ(::fstat(onExisting.handle(), &st), 0);
    // Checked through the open handle, before any commit, so this is the mode of the temporary
    // file itself. The mask 077 selects the group and other bits, which must all be clear.
    EXPECT_EQ(st.st_mode & 077, 0u);
    onExisting.cancelWriting();

    QSaveFile onNew(root.file(QStringLiteral("new")));
    ASSERT_TRUE(onNew.open(QIODevice::WriteOnly));
    ASSERT_EQ(::fstat(onNew.handle(), &st), 0);
    EXPECT_NE(st.st_mode & 077, 0u) << "QSaveFile now creates new files owner-only; the pre-creation may go";
    onNew.cancelWriting();
}

TEST_F(SecretStoreTest, CardKeyValidation)
{
    // A valid key is exactly twelve ASCII hex digits, with nothing trimmed. The full-width entry
    // also has twelve characters and fails only because they are not ASCII; "0x1234567890" has the
    // right length but fails on the x.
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
        const QString error = messageOf([&] { store.setCardKey(c.text); });
        EXPECT_EQ(error,
                  c.valid ? QStringLiteral("<no error>") : QStringLiteral("读卡密钥必须是12位十六进制数字"))
            << qPrintable(c.text);
    }
    // Nine refused keys follow the valid one in the table, and none of them changed the file.
    EXPECT_EQ(store.cardKey(), QStringLiteral("000000000000")); // the last valid one
}

TEST_F(SecretStoreTest, OtherMembersAreKeptAndOneSpellingRemains)
{
    const SecretStore store;
    // The existing member is spelled "cardkey". Writing "CardKey" has to replace it, since two
    // spellings side by side would leave a lookup that ignores case with two candidates.
    testsupport::writeFile(store.path(), R"({"cardkey":"111111111111","StaffCode":"4711","Extra":{"a":1}})");
    store.setCardKey(QStringLiteral("222222222222"));
    EXPECT_EQ(qjson::parse(testsupport::readFile(store.path())),
              (Json{{"StaffCode", "4711"}, {"Extra", {{"a", 1}}}, {"CardKey", "222222222222"}}));
    store.setStaffCode(QStringLiteral("0815"));
    EXPECT_EQ(store.staffCode(), QStringLiteral("0815"));
    EXPECT_EQ(store.cardKey(), QStringLiteral("222222222222"));
}

TEST_F(SecretStoreTest, BadFilesRaiseWithoutQuotingThem)
{
    const SecretStore store;
    // An empty file counts as holding no secrets, although qjson::parse raises on empty text.
    testsupport::writeFile(store.path(), "");
    EXPECT_EQ(store.cardKey(), QString());
    EXPECT_EQ(store.load(), Json::object());

    // The error names the file or the member but not the content. The number 123456789012 has
    // twelve digits and is still refused because it is not a string, while null and "" read as no
    // key set. An empty error field means that none is expected.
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
        testsupport::writeFile(store.path(), c.content);
        const QString error = messageOf([&] { store.cardKey(); });
        EXPECT_EQ(error, c.error.isEmpty() ? QStringLiteral("<no error>") : c.error) << c.content.constData();
        EXPECT_FALSE(error.contains(QStringLiteral("A1B2"))) << c.content.constData();
    }

    // One byte over the limit is reported as a failed read, not as a format error, so size is
    // judged separately from content.
    testsupport::writeFile(store.path(), QByteArray(SecretStore::MaxFileBytes + 1, ' '));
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
    // The setter loads the current content before it saves, so here the read fails first and gives
    // a different message from save above.
    EXPECT_TRUE(messageOf([&] {
                    store.setCardKey(QStringLiteral("A1B2C3D4E5F6"));
                }).startsWith(QStringLiteral("读取密钥文件失败[")));
    // The top level must be an object. An array is refused before anything is created on disk.
    EXPECT_TRUE(messageOf([&] {
                    SecretStore(root.file(QStringLiteral("x"))).save(Json::array());
                }).startsWith(QStringLiteral("保存密钥文件失败[")));
    EXPECT_FALSE(QFile::exists(root.file(QStringLiteral("x"))));
}

} // namespace
