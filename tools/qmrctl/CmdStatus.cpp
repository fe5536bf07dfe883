/*
 * Registers the status command, which reads status.json under the data root, parses it, and prints
 * it as one JSON line or, with --text, as rendered text.
 */
#include "Command.h"

#include "foundation/Health.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <QDir>
#include <QFile>

namespace {

// The running client's health as it last wrote it (every 5 s).
int status(const qmrctl::Args &args)
{
    const QString path = QDir(QmrPaths::dataRoot()).filePath(QStringLiteral("status.json"));
    QFile file(path);
    // A file that is absent and one that cannot be opened both end here, and main() exits with 1.
    if (!file.open(QIODevice::ReadOnly))
        throw QmrError(QStringLiteral("没有状态文件[%1]").arg(path));
    const Json status = qjson::parseNamed(file.readAll(), QStringLiteral("状态文件"), path);
    if (args.has(QStringLiteral("--text")))
        qmrctl::printText(Health::RenderText(status));
    else
        qmrctl::printJson(status);
    return 0;
}

qmrctl::CommandRegistrar regStatus(QStringLiteral("status"),
                                   QStringLiteral("[--text]  the running client's health (status.json)"),
                                   status);

} // namespace
