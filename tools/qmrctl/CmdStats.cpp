/*
 * Reports, as one JSON object, how well the dishes on a day's paid trays were recognised. The
 * handler settles the day, asks the outbox store for that day's figures and reshapes them, nesting
 * under each dish the ones it was corrected to. The counting is left to the store and the Quality
 * types.
 */
#include "Command.h"

#include "outbox/Outbox.h"
#include "outbox/OutboxStore.h"
#include "outbox/Quality.h"

#include <QDate>
#include <QFile>

namespace {

// Used for a dish and for its replacements, so both carry the same id and name keys.
Json dishJson(const Quality::Dish &d)
{
    return Json{{"id", d.key.toStdString()}, {"name", d.name.toStdString()}};
}

// Which dishes the AI server got wrong on the day's paid trays: the ones to
// photograph again in the dish-image tool.
int stats(const qmrctl::Args &args)
{
    QDate day = QDate::currentDate();
    if (args.has(QStringLiteral("--day"))) {
        day = QDate::fromString(args.value(QStringLiteral("--day")), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            throw qmrctl::UsageError("--day must be a date yyyy-MM-dd");
    }
    QList<Quality::DishDay> dishes;
    // Without a store file the list stays empty, and the command still prints the day and exits
    // with 0.
    if (const QString path = OutboxModule::DefaultPath(); QFile::exists(path))
        dishes = OutboxStore(path).qualityOfDay(day);
    Json out = Json::array();
    // Rows keep the order the store returned; the "most corrected first" of the usage text rests
    // on it.
    for (const Quality::DishDay &d : dishes) {
        Json to = Json::array();
        for (const Quality::CorrectedTo &c : d.correctedTo) {
            Json j = dishJson(c.dish);
            j["times"] = c.times;
            to.push_back(j);
        }
        Json j = dishJson(d.dish);
        j["named"] = d.named();
        j["recognised"] = d.recognised;
        j["corrected"] = d.corrected;
        j["added"] = d.added;
        j["correctedTo"] = to;
        j["line"] = Quality::Line(d).toStdString();
        out.push_back(j);
    }
    qmrctl::printJson(Json{{"day", day.toString(Qt::ISODate).toStdString()}, {"dishes", out}});
    return 0;
}

qmrctl::CommandRegistrar
    regStats(QStringLiteral("stats"),
             QStringLiteral("[--day yyyy-MM-dd]  recognition quality per dish of a day's "
                            "paid trays (default today), most corrected first"),
             stats);

} // namespace
