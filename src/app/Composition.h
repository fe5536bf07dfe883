#pragma once

#include "devicemgr/DeviceMgr.h"
#include "mainwindow/MainServices.h"

// The composition root: the long-lived services of the program, built once
// after the module start-up (Startup.h) and handed to the cashier window as
// one set. The object outlives the window it serves.
class TAppServices {
public:
    // QMR_DEVMGR_PORT, when set, is the device manager's port on 127.0.0.1.
    TAppServices();
    TAppServices(const TAppServices &) = delete;
    TAppServices &operator=(const TAppServices &) = delete;

    // What the window gets: the process's message thread and bus, the device
    // manager link and the camera the environment names.
    TMainServices ForMainWindow();

    TDeviceMgr &DeviceMgr() { return m_deviceMgr; }

private:
    TDeviceMgr m_deviceMgr;
};
