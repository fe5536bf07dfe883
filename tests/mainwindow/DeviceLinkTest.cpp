#include "FakeDeviceMgr.h"
#include "WindowTest.h"
#include "app/Composition.h"
#include "devicemgr/DeviceMgrProtocol.h"
#include "foundation/InputMonitor.h"

namespace {

// The window's link to the card reader service, against the fake device
// manager on loopback: connected when shown, every card offered like scanned
// text, reading stopped and the link closed when the window closes.
class DeviceLinkTest : public wtest::WindowTestBase {
protected:
    void Configure(TSetting &s) override { s.DeviceMgrReadCard = true; }
    void Adjust(TMainServices &) override
    {
        TDeviceMgrEndpoint e;
        e.Port = fake.port();
        appServices->DeviceMgr().SetEndpoint(e);
        appServices->DeviceMgr().SetReadCardParamsProvider(
            [] { return QStringLiteral("{\"posId\":\"1\"}"); });
    }
    void SetUp() override
    {
        fake.start();
        WindowTestBase::SetUp();
    }
    void TearDown() override
    {
        WindowTestBase::TearDown();
        fake.stop();
    }
    size_t count(const char *method) const { return fake.requestsFor(QString::fromLatin1(method)).size(); }

    FakeDeviceMgr fake{{QStringLiteral("127.0.0.1"), 0}};
};

TEST_F(DeviceLinkTest, ConnectsOnShowForwardsCardsAndStopsBeforeDisconnecting)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return fake.readingCount() == 1; }, wtest::Deadline));
    EXPECT_EQ(count(DeviceMgrProtocol::CmdAutoReadStart), 1u);

    QStringList heard;
    int owner = 0;
    const TMonitorEvent probe(&owner, "probe", [&](const QString &input, bool &handle) {
        heard << input;
        handle = true;
    });
    AddMonitor(probe);
    ASSERT_EQ(fake.emitCard(QStringLiteral("88001234")), 1);
    const bool got = testsupport::pumpUntil([&] { return !heard.isEmpty(); }, wtest::Deadline);
    RemoveMonitor(probe);
    ASSERT_TRUE(got);
    EXPECT_EQ(heard, QStringList{QStringLiteral("88001234")});

    window->CloseWindow();
    // The stop command went out on the link before it was closed.
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return count(DeviceMgrProtocol::CmdAutoReadStop) == 1 && fake.connectionCount() == 0; },
        wtest::Deadline));
    EXPECT_EQ(appServices->DeviceMgr().Client(), nullptr);
}

} // namespace
