#pragma once

#include "mainwindow/MainServices.h"

// The composition root: the long-lived services, built once by the module
// start-up (Startup.h), handed to the cashier window as one set. Call after
// the modules have started; the services outlive the window.
TMainServices BuildMainServices();
