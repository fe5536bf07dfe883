#include "app/Composition.h"

#include "foundation/MessageBus.h"
#include "foundation/MessageQueue.h"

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
