#pragma once

#include "foundation/QmrError.h"

#include <QString>
#include <functional>
#include <ostream>
#include <string>

// Readable failures for QString comparisons.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace aitest {

// The message of the QmrError `fn` raises; "<no error>" when it raises none.
inline QString errorOf(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const QmrError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("<foreign exception> ") + QString::fromUtf8(e.what());
    }
    return QStringLiteral("<no error>");
}

} // namespace aitest
