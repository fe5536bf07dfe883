#pragma once

#include "foundation/Setting.h"

#include <QString>
#include <cstdint>

namespace qmrctl {

// For the length of one command: the settings as the program reads them
// (without rewriting the file), the log root, and the catering module started
// as the main window starts it.
class CateringSession {
public:
    CateringSession();
    explicit CateringSession(const TSetting &settings); // settings read already
    ~CateringSession();
    CateringSession(const CateringSession &) = delete;
    CateringSession &operator=(const CateringSession &) = delete;
};

// A decimal integer argument; raises UsageError naming `what` otherwise.
int64_t integerArg(const QString &text, const char *what);

} // namespace qmrctl
