#pragma once

#include "camera/CameraClock.h"
#include "camera/CameraSource.h"
#include "recognition/WorkingThread.h"

#include <functional>

class TMessageQueueThread;
class TMessageBus;
class TDeviceMgr;

// What the cashier window needs from the long-lived services of the program,
// handed to it by the composition root (app/) when it builds the window. A
// test builds the same window against loopback fakes by handing it another
// set. The services outlive the window; the window owns only what it creates
// itself (the recognition worker and the camera source).
struct TMainServices {
    // The title line's source of background errors; none: nothing is shown.
    TMessageQueueThread *Messages = nullptr;
    // Card numbers of the device manager and member top-ups; none: not heard.
    TMessageBus *Bus = nullptr;
    // The link to the card reader service; none: no card reading.
    TDeviceMgr *DeviceMgr = nullptr;
    // How the recognition worker posts a picture; empty: the AI server named
    // by the settings.
    TWorkingThread::TPredictProc Predict;
    // The program's own window fills the screen and stays so; a window built
    // for a test or a screenshot keeps the size it is given.
    bool Kiosk = true;
    // Makes the camera source; empty: the one QMR_CAMERA names.
    std::function<CameraSourcePtr()> NewCamera;
    // How long a payment whose outcome is unknown is still followed up.
    int PayFollowUpMs = 5 * 60 * 1000;
    // The camera's time (the watchdog, the worker's wait); none: the steady clock.
    std::shared_ptr<const CameraClock> Clock;
};
