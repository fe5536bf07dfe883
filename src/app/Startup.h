#pragma once

#include "foundation/ModuleList.h"

#include <QFont>

// The program's module start-up order. Each area that keeps process-wide
// state adds its step here, in its place in the order.
ModuleList BuildModuleList();

// "Microsoft YaHei" at size 12, falling back to the CJK fonts Debian ships.
QFont DefaultFont();
