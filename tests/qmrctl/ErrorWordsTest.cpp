// Text a person wrote that does not parse is named with its place, in the
// program's words, not the JSON library's.
#include "ProgramRun.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Each case writes a settings file, runs the real program on it and compares the start of the
// first stderr line with the source name plus line and column. Broken settings are named by file
// path and broken option text by the option's name. JSON that parses but is not an object has no
// place to point at, so only the path is given.
TEST(QmrctlErrorWords, MalformedJsonNamesTheFileOrOptionAndThePlace)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const QString settings = home.filePath(QStringLiteral("QMR.Setting"));
    const QString context = home.filePath(QStringLiteral("context.json"));
    testsupport::writeFile(context, "{\n  \"a\": 1,\n  \"b\" 2\n}");
    struct Case {
        QByteArray settingsFile;
        QStringList args;
        QString firstLine; // starts with
    };
    const Case cases[] = {
        {"\xEF\xBB\xBF{\n  \"AIServer\": \"a\",\n  \"Interval\": 5x\n}",
         {"settings", "show"},
         QStringLiteral("配置文件格式错误[%1:3:16]: ").arg(settings)},
        {"[1]", {"settings", "check"}, QStringLiteral("配置文件格式错误[%1]: 不是JSON对象").arg(settings)},
        {"{}",
         {"cy", "settle", "--code", "13", "--context", "{\"a\":"},
         QStringLiteral("结算上下文格式错误[--context:1:6]: ")},
        {"{}",
         {"cy", "settle", "--code", "13", "--context", "@" + context},
         QStringLiteral("结算上下文格式错误[%1:3:7]: ").arg(context)},
    };
    for (const Case &c : cases) {
        testsupport::writeFile(settings, c.settingsFile);
        const testsupport::ProgramRun r = testsupport::runQmrctl(home.path(), c.args);
        EXPECT_EQ(r.exitCode, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.errLine(0).startsWith(c.firstLine)) << r.err.constData();
        EXPECT_FALSE(r.err.contains("parse error")) << "the library's own words: " << r.err.constData();
    }
}

} // namespace
