#include "app/Composition.h"

#include "foundation/MessageBus.h"
#include "foundation/MessageQueue.h"

TAppServices::TAppServices()
{
    // A device manager of the simulator on another port (a system test's,
    // which takes any free one); a counter's own is always on the default.
    bool ok = false;
    const uint port = qEnvironmentVariable("QMR_DEVMGR_PORT").toUInt(&ok);
    if (ok && port > 0 && port <= 65535) {
        TDeviceMgrEndpoint endpoint = m_deviceMgr.Endpoint();
        endpoint.Port = quint16(port);
        m_deviceMgr.SetEndpoint(endpoint);
    }
}

TMainServices TAppServices::ForMainWindow()
{
    TMainServices s;
    s.Messages = MessageThread();
    s.Bus = &TMessageBus::Instance();
    s.DeviceMgr = &m_deviceMgr;
    // A desktop run for a look at the screen keeps an ordinary window.
    s.Kiosk = !qEnvironmentVariableIsSet("QMR_WINDOWED");
    return s;
}
