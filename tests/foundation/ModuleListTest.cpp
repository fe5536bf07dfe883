/*
 * Checks that modules start in the order they were added and stop in reverse, with callbacks that
 * leave "+name" or "-name" in a trace. The last test turns to reading product details from an
 * executable.
 */
#include "foundation/ModuleList.h"
#include "WarningLog.h"
#include "foundation/FileInfo.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <gtest/gtest.h>

TEST(ModuleList, StartsInOrderAndStopsInReverse)
{
    WarningLog warnings;
    QStringList trace;
    ModuleList m;
    m.add("a", [&] { trace << "+a"; }, [&] { trace << "-a"; });
    m.add("b", [&] { trace << "+b"; }, [&] {
        trace << "-b";
        throw QmrError("ignored");
    });
    m.add("c", [&] { trace << "+c"; }, [&] { trace << "-c"; });
    m.startAll();
    m.stopAll();
    EXPECT_EQ(trace, (QStringList{"+a", "+b", "+c", "-c", "-b", "-a"}));
    // The failed stop did not stop the others, and it is reported.
    EXPECT_FALSE(warnings.find({"module b", "stop failed", "ignored"}).isEmpty())
        << warnings.lines().join('\n').toStdString();
}

TEST(ModuleList, FailedStartUndoesStartedModules)
{
    QStringList trace;
    ModuleList m;
    m.add("a", [&] { trace << "+a"; }, [&] { trace << "-a"; });
    m.add("b", [&] { throw QmrError("settings unreadable"); }, [&] { trace << "-b"; });
    m.add("c", [&] { trace << "+c"; });
    EXPECT_THROW(m.startAll(), QmrError);
    // b threw while starting, so it does not count as started and its own stop is not run. c is
    // not reached, and only a is undone.
    EXPECT_EQ(trace, (QStringList{"+a", "-a"}));
    EXPECT_TRUE(m.startedNames().isEmpty());
}

TEST(FileInfo, ExtraKeysGetSlotsAndOtherFilesGiveFalse)
{
    TFileInfo info;
    ASSERT_TRUE(ReadFileInfo(QmrPaths::executablePath(), info, {"ProductName", "NoSuchKey"}));
    EXPECT_FALSE(info.Version.isEmpty());
    // Slots follow the order of the requested keys. An unknown key gets an empty text instead of
    // shortening the list, so positions stay usable.
    ASSERT_EQ(info.CustomFieldValue.size(), 2);
    EXPECT_EQ(info.CustomFieldValue[0], "QMRClient");
    EXPECT_EQ(info.CustomFieldValue[1], "");
    TFileInfo other;
    other.Comments = "kept";
    EXPECT_FALSE(ReadFileInfo("/bin/sh", other));
    // A failed read leaves the caller's record as it was.
    EXPECT_EQ(other.Comments, "kept");
    EXPECT_EQ(GetFileInfo().Version, info.Version);
}
