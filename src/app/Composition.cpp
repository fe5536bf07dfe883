#include "app/Composition.h"

#include "foundation/MessageBus.h"
#include "foundation/MessageQueue.h"

TMainServices BuildMainServices()
{
    TMainServices s;
    s.Messages = MessageThread();
    s.Bus = &TMessageBus::Instance();
    // A desktop run for a look at the screen keeps an ordinary window.
    s.Kiosk = !qEnvironmentVariableIsSet("QMR_WINDOWED");
    return s;
}
