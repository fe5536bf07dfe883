/*
 * Puts the settings in place first, then opens the log root and starts the catering module, which
 * the destructor finalises; also turns text arguments into integers.
 */
#include "CateringSession.h"

#include "Command.h"

#include "catering/Catering.h"
#include "foundation/FileLog.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QFile>

namespace qmrctl {

CateringSession::CateringSession() : CateringSession(readSettings()) {}

CateringSession::CateringSession(const TSetting &loaded)
{
    Settings::Update([&](TSetting &s) { s = loaded; }, false);
    TFileLog::InitializeModule(QmrPaths::logRoot());
    CYInitialize();
}

CateringSession::~CateringSession()
{
    CYFinalize();
}

int64_t integerArg(const QString &text, const char *what)
{
    bool ok = false;
    // Empty text, trailing characters or a value beyond 64 bits clear ok, so "12x" raises instead
    // of passing as 0.
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok)
        throw UsageError(std::string(what) + " must be an integer: " + text.toStdString());
    return v;
}

} // namespace qmrctl
