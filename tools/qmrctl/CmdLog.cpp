/*
 * Prints the entries of one log as JSON, one line per entry. A static registrar ties the command
 * to its handler, which first turns the options into a filter, then settles on a single file, and
 * only then reads. A bad option, an unknown name or an ambiguous one therefore ends the run by
 * exception before any entry is printed. Entries are not collected: each goes from the reader's
 * callback straight to the output.
 */
#include "Command.h"

#include "foundation/LogIndex.h"
#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

namespace {

using qmrctl::Args;
using qmrctl::UsageError;

// Text, an empty value and a negative number all leave ok false. The upper bound is tested before
// the narrowing cast, because 256 would otherwise wrap to level 0.
uint8_t levelArg(const Args &args, const QString &option)
{
    bool ok = false;
    const uint level = args.value(option).toUInt(&ok);
    if (!ok || level > 255)
        throw UsageError(option.toStdString() + " needs a number from 0 to 255");
    return uint8_t(level);
}

// A name ("QMRClient") is looked up as NAME.log in the day's log folder and
// the group folders below it; anything with ".log" or a slash is a path.
QString logFileOf(const Args &args)
{
    const QString given = args.positional(0);
    if (given.endsWith(QLatin1String(".log")) || given.contains(QLatin1Char('/'))) {
        if (!given.endsWith(QLatin1String(".log")))
            throw UsageError("log show needs a .log file or the name of a log");
        return given;
    }
    // Slashes are already ruled out here, so the search stays inside the day's folder. An empty
    // name would otherwise look for a file called just ".log".
    if (given.isEmpty() || given.startsWith(QLatin1Char('.')))
        throw UsageError("not a log name: " + given.toStdString());
    QDate day = QDate::currentDate();
    if (args.has(QStringLiteral("--day"))) {
        day = QDate::fromString(args.value(QStringLiteral("--day")), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            throw UsageError("--day needs a date yyyy-MM-dd");
    }
    // The date is appended without a separator, so logRoot() has to end in one.
    const QString folder = QmrPaths::logRoot() + day.toString(QStringLiteral("yyyy-MM-dd"));
    const QString wanted = given + QStringLiteral(".log");
    QStringList found;
    // The name acts as a wildcard filter: "QMR*" also finds QMRClient.log. Several hits are
    // refused further down rather than one being picked.
    QDirIterator it(folder, {wanted}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        found << it.next();
    // The iterator promises no order; sorting keeps the list of paths in the error message the
    // same from run to run.
    found.sort();
    if (found.isEmpty())
        throw QmrError(QStringLiteral("没有找到日志[%1]: %2").arg(wanted, folder));
    if (found.size() > 1)
        throw QmrError(
            QStringLiteral("有多个同名日志, 请给出路径: %1").arg(found.join(QStringLiteral(", "))));
    return found.first();
}

int logShow(const Args &args)
{
    LogIndex::TFilter filter;
    if (args.has(QStringLiteral("--level")))
        filter.Level = levelArg(args, QStringLiteral("--level"));
    if (args.has(QStringLiteral("--min-level")))
        filter.MinLevel = levelArg(args, QStringLiteral("--min-level"));
    if (args.has(QStringLiteral("--since"))) {
        filter.Since = args.value(QStringLiteral("--since"));
        // Parsing only checks the form; the filter keeps the text as it was typed.
        if (!QDateTime::fromString(filter.Since, QStringLiteral("yyyy-MM-dd HH:mm:ss")).isValid())
            throw UsageError("--since needs \"yyyy-MM-dd HH:mm:ss\"");
    }
    const QString file = logFileOf(args);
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
                   QStringLiteral("NAME|FILE.log [--day yyyy-MM-dd] [--level N] [--min-level N] "
                                  "[--since \"yyyy-MM-dd HH:mm:ss\"]  a log's entries, one JSON line each: "
                                  "FILE.log, or NAME.log in the data root's log folders of today or --day; "
                                  "--level N only entries of level N, --min-level N those of N and above "
                                  "(0 normal, 2 error, 255 marker)"),
                   logShow);

} // namespace
