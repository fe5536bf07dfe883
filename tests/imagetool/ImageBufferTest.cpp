/*
 * Checks how item codes become folders for images and how ZIP archives are unpacked into them and
 * made from them. ImageBuffer refuses codes that are not plain folder names and hands back an
 * empty folder; ImageZip then extracts into that folder or packs its files. Entries that are not
 * plain files in the top folder are skipped and counted, while an archive that is damaged or too
 * large is refused as a whole and leaves nothing behind. Tests look beyond the folder itself,
 * since the main rule is that nothing outside it is written or deleted.
 */
#include "imagetool/ImageBuffer.h"
#include "TestSupport.h"
#include "ZipFixtures.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "imagetool/ImageZip.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

using testsupport::ScopedDataRoot;
using testsupport::writeFile;

namespace {

// Hidden and system entries are included, so dot files and broken links count as leftovers too.
// Sorting by name lets the result be compared with a fixed list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

struct CodeCase {
    const char *code;
    bool usable;
};

class ItemCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(ItemCodeTest, OnlyPlainNamesBecomeFolders)
{
    const CodeCase c = GetParam();
    const QString code = QString::fromUtf8(c.code);
    if (c.usable) {
        EXPECT_NO_THROW(ImageBuffer::CheckItemCode(code));
    } else {
        try {
            ImageBuffer::CheckItemCode(code);
            FAIL() << "accepted " << c.code;
        } catch (const QmrError &e) {
            // Only the start of the message is compared, so what follows it may vary with the
            // code.
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("品项编码不能用作文件夹名")))
                << e.message().toStdString();
        }
    }
}

// A dot inside a name is fine, but not at its start, which also rules out "..". Both kinds of
// slash are refused, as are control characters such as a trailing newline. The two long codes have
// 64 and 65 characters and mark the limit on length.
INSTANTIATE_TEST_SUITE_P(
    Codes, ItemCodeTest,
    ::testing::Values(CodeCase{"A01", true}, CodeCase{"菜品-01_b", true}, CodeCase{"a.b", true},
                      CodeCase{"", false}, CodeCase{"..", false}, CodeCase{"../..", false},
                      CodeCase{"a/b", false}, CodeCase{"a\\b", false}, CodeCase{".hidden", false},
                      CodeCase{"ab\x01", false}, CodeCase{"ab\n", false},
                      CodeCase{"1234567890123456789012345678901234567890123456789012345678901234", true},
                      CodeCase{"12345678901234567890123456789012345678901234567890123456789012345", false}));

TEST(ImageBufferTest, RefusedCodeTouchesNothing)
{
    ScopedDataRoot root;
    // The buffer folder lies directly in the data root, so ".." would lead to the folder holding
    // this file, and emptying that would delete it.
    writeFile(root.file("QMR.Setting"), "keep");
    EXPECT_THROW(ImageBuffer::ResetFolder(QStringLiteral("../..")), QmrError);
    EXPECT_THROW(ImageBuffer::ResetFolder(QStringLiteral("..")), QmrError);
    EXPECT_TRUE(QFileInfo::exists(root.file("QMR.Setting")));
}

TEST(ImageBufferTest, ResetEmptiesTheDishFolderOnlyAndFollowsNoLink)
{
    ScopedDataRoot root;
    QDir().mkpath(root.file("outside"));
    writeFile(root.file("outside/precious.txt"), "keep");
    const QString folder = ImageBuffer::ResetFolder(QStringLiteral("A01"));
    // The expected path is built from the canonical root, so the comparison also holds when the
    // temporary folder is reached through a link. The returned path ends with a slash, which lets
    // callers append a file name directly.
    EXPECT_EQ(folder, QFileInfo(QmrPaths::imageBufferRoot()).canonicalFilePath() + "/A01/");
    writeFile(folder + "old.jpg", "x");
    QDir().mkpath(folder + "sub");
    writeFile(folder + "sub/deep.jpg", "x");
    // One link leads to a folder and one to a file. Emptying has to remove the links themselves;
    // going through them would delete precious.txt.
    ASSERT_TRUE(QFile::link(root.file("outside"), folder + "linkdir"));
    ASSERT_TRUE(QFile::link(root.file("outside/precious.txt"), folder + "link.jpg"));

    EXPECT_EQ(ImageBuffer::ResetFolder(QStringLiteral("A01")), folder);
    EXPECT_TRUE(entriesOf(folder).isEmpty());
    EXPECT_EQ(entriesOf(root.file("outside")), QStringList{"precious.txt"});
}

TEST(ImageBufferTest, AFolderThatIsALinkIsReplacedNotFollowed)
{
    ScopedDataRoot root;
    QDir().mkpath(root.file("outside"));
    writeFile(root.file("outside/precious.txt"), "keep");
    // No folder has been reset yet in this test, so the buffer root has to be made by hand before
    // a link can be placed in it.
    QDir().mkpath(QmrPaths::imageBufferRoot());
    ASSERT_TRUE(QFile::link(root.file("outside"), QmrPaths::imageBufferRoot() + "/A01"));

    const QString folder = ImageBuffer::ResetFolder(QStringLiteral("A01"));
    // The trailing slash is cut off because a path that ends with one is resolved through the
    // link, and isSymLink could then not see it.
    QFileInfo fi(folder.chopped(1));
    EXPECT_TRUE(fi.isDir());
    EXPECT_FALSE(fi.isSymLink());
    EXPECT_EQ(entriesOf(root.file("outside")), QStringList{"precious.txt"});
}

// ---- extraction ----

struct UnzipCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char *name;
    // A function instead of the bytes, so each archive is built only when its own case runs.
    QByteArray (*archive)();
    int extracted; // -1: the archive is refused
    // Compared only when the archive is accepted.
    int skipped;
    QStringList files; // what the folder holds afterwards
};

class UnzipTest : public ::testing::TestWithParam<UnzipCase> {};

TEST_P(UnzipTest, ExtractsOnlyPlainFilesWithinBounds)
{
    const UnzipCase c = GetParam();
    ScopedDataRoot root;
    const QString folder = ImageBuffer::ResetFolder(QStringLiteral("A01"));
    const QByteArray zip = c.archive();
    // A refusal must name the destination folder and the source label passed by the caller, so
    // that the message tells which download failed.
    if (c.extracted < 0) {
        try {
            ImageZip::UnZipImg(zip, folder, QStringLiteral("download"));
            FAIL() << "archive accepted";
        } catch (const QmrError &e) {
            EXPECT_TRUE(e.message().startsWith(QStringLiteral("UnZip(Dst:[%1],Src:[download]):").arg(folder)))
                << e.message().toStdString();
        }
    } else {
        const ImageZip::TUnzipResult r = ImageZip::UnZipImg(zip, folder, QStringLiteral("download"));
        EXPECT_EQ(r.Extracted, c.extracted);
        EXPECT_EQ(r.Skipped.size(), c.skipped) << r.Skipped.join(';').toStdString();
        // Complete means that nothing was skipped. An archive without entries therefore counts as
        // complete although it yields no file.
        EXPECT_EQ(r.Complete(), c.skipped == 0);
    }
    // Checked after a refusal as well: the folder must then be empty, with no file extracted
    // before the error left in it.
    EXPECT_EQ(entriesOf(folder), c.files);
    // Nothing lands beside the dish's folder or above the buffer root.
    EXPECT_EQ(entriesOf(QmrPaths::imageBufferRoot()), QStringList{"A01"});
    EXPECT_EQ(entriesOf(root.path()), QStringList{"ImageBuffer"});
}

using zipfixtures::Entry;

// A skipped entry does not stop the others: with "../x.jpg" and "a.jpg" the result is one
// extracted and one skipped. Folder entries count as skipped too, and a file in a subfolder is
// skipped instead of being moved up. Size is treated differently: 500 entries are accepted, but
// 10000 entries or one that unpacks to 1 GiB cause the whole archive to be refused.
INSTANTIATE_TEST_SUITE_P(
    Archives, UnzipTest,
    ::testing::Values(UnzipCase{"two",
                                [] {
                                    return zipfixtures::make({{"a.jpg", "1"}, {"b.jpg", "2"}});
                                },
                                2,
                                0,
                                {"a.jpg", "b.jpg"}},
                      UnzipCase{"noEntries", [] { return zipfixtures::empty(); }, 0, 0, {}},
                      UnzipCase{"folderEntry",
                                [] {
                                    return zipfixtures::make({{"sub/", {}, Entry::Folder}, {"a.jpg", "1"}});
                                },
                                1,
                                1,
                                {"a.jpg"}},
                      UnzipCase{"dotDot",
                                [] {
                                    return zipfixtures::make({{"../x.jpg", "1"}, {"a.jpg", "1"}});
                                },
                                1,
                                1,
                                {"a.jpg"}},
                      UnzipCase{"absolute",
                                [] {
                                    return zipfixtures::make({{"/tmp/x.jpg", "1"}});
                                },
                                0,
                                1,
                                {}},
                      UnzipCase{"nested",
                                [] {
                                    return zipfixtures::make({{"sub/x.jpg", "1"}});
                                },
                                0,
                                1,
                                {}},
                      UnzipCase{"hidden",
                                [] {
                                    return zipfixtures::make({{".x.jpg", "1"}});
                                },
                                0,
                                1,
                                {}},
                      UnzipCase{"link",
                                [] {
                                    // For a link entry the content is the path it points to, so
                                    // extracting it as a link would expose a file outside the
                                    // folder.
                                    return zipfixtures::make({{"l.jpg", "/etc/passwd", Entry::Link}});
                                },
                                0,
                                1,
                                {}},
                      UnzipCase{"backslash",
                                [] {
                                    return zipfixtures::make({{"..\\\\x.jpg", "1"}, {"b.jpg", "2"}});
                                },
                                1,
                                1,
                                {"b.jpg"}},
                      UnzipCase{"tenThousand", [] { return zipfixtures::many(10000); }, -1, 0, {}},
                      UnzipCase{"fiveHundred", [] { return zipfixtures::many(500); }, 500, 0,
                                [] {
                                    QStringList l;
                                    for (int i = 0; i < 500; ++i)
                                        l << QStringLiteral("n%1.jpg").arg(i);
                                    // The names are sorted as text to match entriesOf, which puts
                                    // n10.jpg before n2.jpg.
                                    l.sort();
                                    return l;
                                }()},
                      UnzipCase{"gigabyteBomb", [] { return zipfixtures::bomb(1LL << 30); }, -1, 0, {}},
                      UnzipCase{
                          "notAZip", [] { return QByteArray(R"({"code":1,"msg":"没有图片"})"); }, -1, 0, {}},
                      UnzipCase{"truncated",
                                [] {
                                    // A ZIP keeps its directory at the end, so half of the archive
                                    // lacks the part that lists its entries.
                                    QByteArray z = zipfixtures::make({{"a.jpg", QByteArray(4000, 'q')}});
                                    return z.left(z.size() / 2);
                                },
                                -1,
                                0,
                                {}}),
    [](const ::testing::TestParamInfo<UnzipCase> &i) { return std::string(i.param.name); });

TEST(ImageZipTest, BadEntryAfterGoodOnesLeavesNothingOfACorruptArchive)
{
    ScopedDataRoot root;
    const QString folder = ImageBuffer::ResetFolder(QStringLiteral("A01"));
    // The second entry's compressed data is damaged, so its CRC no longer matches.
    QByteArray zip = zipfixtures::make({{"a.jpg", QByteArray(3000, 'a')}, {"b.jpg", QByteArray(3000, 'b')}});
    // The first local header starts at offset 0; searching from 4 skips it and finds the one for
    // b.jpg.
    const qsizetype second = zip.indexOf(QByteArray("PK\x03\x04", 4), 4);
    ASSERT_GT(second, 0);
    // ZIP numbers are stored low byte first. The cast to uchar keeps bytes above 127 from turning
    // negative.
    auto u16 = [&](qsizetype at) { return int(uchar(zip[at])) | int(uchar(zip[at + 1])) << 8; };
    // A local header has 30 fixed bytes, followed by the name and an extra field whose lengths
    // stand at offsets 26 and 28. For "b.jpg" with no extra field the data would begin 35 bytes
    // after the header's start.
    const qsizetype data = second + 30 + u16(second + 26) + u16(second + 28);
    zip[data + 2] = char(zip[data + 2] ^ 0x55);
    EXPECT_THROW(ImageZip::UnZipImg(zip, folder, QStringLiteral("download")), QmrError);
    // a.jpg is intact and comes first, yet it must not remain: callers get all of a sound archive
    // or none of a damaged one.
    EXPECT_TRUE(entriesOf(folder).isEmpty());
}

TEST(ImageZipTest, ZipsThePlainFilesOfTheFolderAndReadsThemBack)
{
    ScopedDataRoot root;
    const QString folder = ImageBuffer::ResetFolder(QStringLiteral("A01"));
    writeFile(folder + "Cut_20240305140709045_01.jpg", QByteArray(5000, 'x'));
    writeFile(folder + "old.jpg", "old");
    // A subfolder and a link are added to see that packing leaves them out.
    QDir().mkpath(folder + "sub");
    ASSERT_TRUE(QFile::link(folder + "old.jpg", folder + "link.jpg"));
    const QByteArray zip = ImageZip::ZipImg(folder);
    EXPECT_LT(zip.size(), 1000); // deflated, not stored

    const QString other = ImageBuffer::ResetFolder(QStringLiteral("B02"));
    const ImageZip::TUnzipResult r = ImageZip::UnZipImg(zip, other, QStringLiteral("mem"));
    // Had the subfolder or the link gone into the archive, unpacking would have skipped it and the
    // result would not be complete. This shows that they were left out while packing, not merely
    // dropped on the way back.
    EXPECT_TRUE(r.Complete());
    EXPECT_EQ(entriesOf(other), (QStringList{"Cut_20240305140709045_01.jpg", "old.jpg"}));
    EXPECT_EQ(testsupport::readFile(other + "Cut_20240305140709045_01.jpg"), QByteArray(5000, 'x'));
}

} // namespace
