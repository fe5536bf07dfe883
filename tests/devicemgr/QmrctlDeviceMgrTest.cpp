// `qmrctl devmgr listen`, run as the real program against the fake device
// manager and the fake catering server.
#include "FakeCateringServer.h"
#include "FakeDeviceMgr.h"
#include "ProgramRun.h"
#include "TestSupport.h"
#include "foundation/Json.h"
#include "foundation/SecretStore.h"

#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Keeps the output both raw and parsed: the raw bytes serve text searches and failure messages,
// the parsed lines serve checks by field.
struct CtlRun {
    int exitCode = -1;
    QList<Json> lines; // stdout, one JSON value per line
    QByteArray out;
    QByteArray err;
};

// Gives each test a fresh home directory and its own pair of fakes, so neither a stored key nor a
// request count carries over from one test to the next.
class DeviceMgrQmrctl : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        dm.start();
        cy.start();
        // The settings carry the catering server's address, so they are written after that server
        // has been started.
        writeSettings(true);
    }

    void writeSettings(bool readCard)
    {
        const Json s{{"CYServer", qjson::toStd(cy.hostPort())},
                     {"DeviceID", "SIM01"},
                     {"DeviceMgrReadCard", readCard}};
        // The three leading bytes are the UTF-8 byte order mark, so the program has to read its
        // settings with the mark in front of the JSON.
        testsupport::writeFile(home.filePath("QMR.Setting"),
                               QByteArray("\xEF\xBB\xBF") + qjson::dumpIndented(s));
    }

    // Returns only when there is an exit code to report, so the calling thread is blocked for the
    // whole run. Whatever has to happen during the run must come from another thread.
    CtlRun qmrctl(const QStringList &args)
    {
        const testsupport::ProgramRun run = testsupport::runQmrctl(
            home.path(), QStringList{QStringLiteral("devmgr"), QStringLiteral("listen")} + args);
        CtlRun r;
        r.exitCode = run.exitCode;
        r.out = run.out;
        r.err = run.err;
        // Output that ends in a newline leaves an empty last piece: "a\nb\n" splits into "a", "b"
        // and "". Empty pieces are skipped, so lines.size() counts real events.
        for (const QByteArray &line : run.out.split('\n'))
            if (!line.isEmpty())
                r.lines << qjson::parse(line);
        return r;
    }

    static QString event(const Json &line) { return qjson::getString(line, "event"); }

    QTemporaryDir home;
    // Port 0 asks the system for a free port; the tests pass the real one on through dm.port().
    FakeDeviceMgr dm{{QStringLiteral("127.0.0.1"), 0}};
    FakeCateringServer cy;
};

TEST_F(DeviceMgrQmrctl, ListensPrintsMaskedCardsAndStops)
{
    // Stored before the run starts; the same value is expected further down as the pin of the
    // start command.
    SecretStore(home.filePath("QMR.Secret")).setCardKey(QStringLiteral("A1B2C3D4E5F6"));
    // The cards are read once the program has started reading.
    std::atomic<bool> quit{false};
    // Emits the cards from a second thread because qmrctl() blocks this one. It polls every 10 ms
    // until the fake reports a reader, as a card emitted earlier could be missed. The quit flag
    // ends the wait if the program exits without ever reading; otherwise join() would hang.
    std::thread reader([&] {
        while (!quit && dm.readingCount() == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const char *card : {"8800000001", "8800000010"})
            if (!quit)
                dm.emitCard(QString::fromLatin1(card));
    });
    // The run is meant to end with the second card; the 60 seconds are only an upper bound.
    const CtlRun r = qmrctl({"--port", QString::number(dm.port()), "--cards", "2", "--seconds", "60"});
    quit = true;
    reader.join();

    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // One connected line, two card lines and one end line make four. This is an ASSERT because the
    // checks below index into the list.
    ASSERT_EQ(r.lines.size(), 4) << r.out.constData();
    EXPECT_EQ(event(r.lines[0]), QStringLiteral("connected"));
    EXPECT_EQ(event(r.lines[1]), QStringLiteral("card"));
    // Only the last four of the ten digits stay readable: 8800000001 is printed as six stars and
    // 0001.
    EXPECT_EQ(qjson::getString(r.lines[1], "cardNo"), QStringLiteral("******0001"));
    EXPECT_EQ(qjson::getString(r.lines[2], "cardNo"), QStringLiteral("******0010"));
    EXPECT_EQ(event(r.lines[3]), QStringLiteral("end"));
    EXPECT_EQ(qjson::getInt(r.lines[3], "cards"), 2);
    // Searches the raw output, so the full number may not turn up in another field or line either.
    EXPECT_FALSE(r.out.contains("8800000001"));

    const auto starts = dm.requestsFor(QStringLiteral("qbnx.cardop.auto_read_start"));
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(qjson::getString(starts[0].paramsJson, "pin"), QStringLiteral("A1B2C3D4E5F6"));
    EXPECT_EQ(qjson::getInt(starts[0].paramsJson, "comport"), 3); // the sample reader's port
    EXPECT_EQ(dm.requestsFor(QStringLiteral("qbnx.cardop.auto_read_stop")).size(), 1u);
}

TEST_F(DeviceMgrQmrctl, RefusesWhenCardReadingIsSwitchedOffAndReportsAMissingKey)
{
    // Overwrites the file from SetUp, which had card reading switched on.
    writeSettings(false);
    CtlRun off = qmrctl({"--port", QString::number(dm.port()), "--seconds", "5"});
    EXPECT_EQ(off.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(off.err).contains(QStringLiteral("DeviceMgrReadCard")))
        << off.err.constData();
    // No connection at all shows that the setting is checked before the device manager is
    // contacted.
    EXPECT_EQ(dm.connectionsAccepted(), 0);

    // Without a card key nothing is tried: the start command could not be sent.
    writeSettings(true);
    // This test never stores a card key and its home directory is new, so with reading switched on
    // again the key is the one thing lacking.
    CtlRun noKey = qmrctl({"--port", QString::number(dm.port()), "--seconds", "1"});
    EXPECT_EQ(noKey.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(noKey.err).contains(QStringLiteral("未配置读卡密钥")))
        << noKey.err.constData();
    EXPECT_EQ(dm.connectionsAccepted(), 0);
}

// A run that never reached reading says so with exit 1: no link, no answer
// to the start command, or a refused start.
TEST_F(DeviceMgrQmrctl, ExitsOneWhenReadingNeverStarted)
{
    SecretStore(home.filePath("QMR.Secret")).setCardKey(QStringLiteral("A1B2C3D4E5F6"));
    // Starting and stopping a second fake yields a port number that was just in use and now has no
    // listener, so the connection attempt fails.
    FakeDeviceMgr gone{{QStringLiteral("127.0.0.1"), 0}};
    gone.start();
    const quint16 closedPort = gone.port();
    gone.stop();
    CtlRun refused = qmrctl({"--port", QString::number(closedPort), "--seconds", "2"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(refused.err)
                    .contains(QStringLiteral("设备管理器未连接[127.0.0.1:%1]").arg(closedPort)))
        << refused.err.constData();

    dm.setStartReply(std::nullopt); // the peer takes the start and never answers
    CtlRun silent = qmrctl({"--port", QString::number(dm.port()), "--seconds", "2"});
    EXPECT_EQ(silent.exitCode, 1);
    EXPECT_TRUE(QString::fromUtf8(silent.err).contains(QStringLiteral("设备管理器没有确认开启自动读卡")))
        << silent.err.constData();
    // Exactly one start command arrived, so the silent peer was not asked again within the two
    // seconds. The run before it went to the other port and does not count here.
    EXPECT_EQ(dm.requestsFor(QStringLiteral("qbnx.cardop.auto_read_start")).size(), 1u);

    dm.setStartReply(Json{{"cmd", "auto_read_start"}, {"returnCode", 3}, {"msg", "读卡器未连接"}});
    CtlRun failed = qmrctl({"--port", QString::number(dm.port()), "--seconds", "2"});
    EXPECT_EQ(failed.exitCode, 1);
    // A refused start is looked for on stdout, whereas the two failures above are looked for on
    // stderr.
    EXPECT_TRUE(failed.out.contains("开启自动读卡失败")) << failed.out.constData();

    dm.setStartReply(Json{{"cmd", "auto_read_start"}, {"returnCode", 0}});
    // No card is emitted here. The run still exits with 0 once its two seconds are over, because
    // the start was confirmed: success means that reading began, not that a card was seen.
    CtlRun ok = qmrctl({"--port", QString::number(dm.port()), "--seconds", "2"});
    EXPECT_EQ(ok.exitCode, 0) << ok.err.constData();
}

} // namespace
