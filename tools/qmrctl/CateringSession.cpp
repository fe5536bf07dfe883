#include "CateringSession.h"

#include "Command.h"

#include "catering/Catering.h"
#include "foundation/FileLog.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"
#include "foundation/Setting.h"

#include <QFile>

namespace qmrctl {

CateringSession::CateringSession()
{
    TSetting loaded;
    QFile file(QmrPaths::settingsFile());
    if (file.exists()) {
        if (!file.open(QIODevice::ReadOnly))
            throw QmrError(
                QStringLiteral("读取配置文件失败[%1]: %2").arg(file.fileName(), file.errorString()));
        loaded.FromFileBytes(file.readAll());
    }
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
    const qlonglong v = text.toLongLong(&ok, 10);
    if (!ok)
        throw UsageError(std::string(what) + " must be an integer: " + text.toStdString());
    return v;
}

} // namespace qmrctl
