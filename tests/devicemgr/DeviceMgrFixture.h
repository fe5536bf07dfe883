#pragma once

#include "FakeDeviceMgr.h"
#include "TestSupport.h"
#include "devicemgr/DeviceMgr.h"
#include "devicemgr/DeviceMgrProtocol.h"
#include "foundation/FileLog.h"
#include "foundation/MessageBus.h"
#include "foundation/Setting.h"

#include <QDirIterator>
#include <gtest/gtest.h>

// A fake device manager on a free port, a fresh data root for the
// "DeviceMGR" log, and the card reader switch on. Pauses between attempts are
// a few milliseconds so that reconnection runs quickly.
class DeviceMgrTest : public ::testing::Test {
protected:
    static TDeviceMgrClientOptions fastOptions()
    {
        TDeviceMgrClientOptions o;
        o.ConnectTimeoutMs = 3000;
        o.FirstRetryDelayMs = 10;
        o.MaxRetryDelayMs = 80;
        return o;
    }

    void SetUp() override
    {
        TFileLog::InitializeModule(root.path() + QStringLiteral("/Logs/"));
        fake.start();
        setReadCard(true);
    }

    void TearDown() override
    {
        deviceMgr.DeviceMgrDisconnect();
        setReadCard(false);
    }

    static void setReadCard(bool on)
    {
        Settings::Update([on](TSetting &s) { s.DeviceMgrReadCard = on; }, false);
    }

    // Every entry of the client's log so far, as one text.
    QString logText() const
    {
        QString all;
        QDirIterator it(root.path() + QStringLiteral("/Logs"), {QStringLiteral("DeviceMGR.log")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            all += QString::fromUtf8(testsupport::readFile(it.next()));
        return all;
    }

    TDeviceMgrEndpoint endpoint() const
    {
        TDeviceMgrEndpoint e;
        e.Host = QStringLiteral("127.0.0.1");
        e.Port = fake.port();
        e.Client = fastOptions();
        return e;
    }

    std::vector<DeviceMgrRequest> starts() const
    {
        return fake.requestsFor(QString::fromLatin1(DeviceMgrProtocol::CmdAutoReadStart));
    }
    std::vector<DeviceMgrRequest> stops() const
    {
        return fake.requestsFor(QString::fromLatin1(DeviceMgrProtocol::CmdAutoReadStop));
    }

    testsupport::ScopedDataRoot root;
    FakeDeviceMgr fake{{QStringLiteral("127.0.0.1"), 0}};
    // The unit under test, as the program's owner would hold it.
    TDeviceMgr deviceMgr;
};
