#include "Command.h"

#include "foundation/LogIndex.h"

#include <QDateTime>

namespace {

int logShow(const qmrctl::Args &args)
{
    const QString file = args.positional(0);
    if (!file.endsWith(QLatin1String(".log")))
        throw qmrctl::UsageError("log show needs a .log file");
    LogIndex::TFilter filter;
    if (args.has(QStringLiteral("--level"))) {
        bool ok = false;
        const uint level = args.value(QStringLiteral("--level")).toUInt(&ok);
        if (!ok || level > 255)
            throw qmrctl::UsageError("--level needs a number from 0 to 255");
        filter.Level = uint8_t(level);
    }
    if (args.has(QStringLiteral("--since"))) {
        filter.Since = args.value(QStringLiteral("--since"));
        if (!QDateTime::fromString(filter.Since, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
            throw qmrctl::UsageError("--since needs \"yyyy-MM-dd HH:mm:ss\"");
    }
    LogIndex::readEntries(file, filter, [](const LogIndex::TEntry &e) {
        Json line = Json::object();
        line["pos"] = e.Position;
        line["len"] = e.Length;
        line["level"] = e.Level;
        line["time"] = qjson::toStd(e.Time);
        line["text"] = qjson::toStd(e.Text);
        qmrctl::printJson(line);
    });
    return 0;
}

const qmrctl::CommandRegistrar
    logShowCommand(QStringLiteral("log show"),
                   QStringLiteral("FILE.log [--level N] [--since \"yyyy-MM-dd HH:mm:ss\"]  "
                                  "print the entries of a log file through its index, one JSON line each"),
                   logShow);

} // namespace
