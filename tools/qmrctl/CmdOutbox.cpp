/*
 * Lists the entries of the outbox store, makes one due again, or deletes one. Each handler opens
 * the store for its own run, and nothing is shared between them. Listing treats a missing store
 * file as an empty outbox, while the two changing commands raise an error for it. Those two print
 * their JSON result either way and exit with 1 when the store did not find the ID.
 */
#include "Command.h"

#include "foundation/QmrError.h"
#include "outbox/Outbox.h"
#include "outbox/OutboxSender.h"
#include "outbox/OutboxStore.h"

#include <QDateTime>
#include <QFile>
#include <memory>

namespace {

// Support's view of the uploads the AI server has not taken yet.
std::unique_ptr<OutboxStore> openOutbox(bool mustExist)
{
    const QString path = OutboxModule::DefaultPath();
    if (!QFile::exists(path)) {
        if (mustExist)
            throw QmrError(QStringLiteral("发件箱不存在[%1]").arg(path));
        // Reached only when mustExist is false, so callers that pass true may dereference the
        // result without a check.
        return nullptr;
    }
    return std::make_unique<OutboxStore>(path);
}

// The result is local time in whole seconds without a zone offset: 1500 ms after the epoch shows
// as second 01 in the time zone of this machine.
std::string isoTime(int64_t ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms).toString(Qt::ISODate).toStdString();
}

// Missing text, trailing letters and numbers beyond 64 bits leave ok false; zero and negatives are
// refused separately.
int64_t entryId(const qmrctl::Args &args)
{
    bool ok = false;
    const int64_t id = args.positional(0).toLongLong(&ok);
    if (!ok || id <= 0)
        throw qmrctl::UsageError("ID must be a positive whole number");
    return id;
}

int outboxList(const qmrctl::Args &)
{
    Json entries = Json::array();
    // A null store skips the loop, so the output is still a valid, empty array.
    if (std::unique_ptr<OutboxStore> store = openOutbox(false)) {
        for (const OutboxStore::Entry &e : store->list()) {
            entries.push_back(Json{{"id", e.id},
                                   {"kind", OutboxStore::kindName(e.kind).toStdString()},
                                   {"billId", e.billId},
                                   {"imageBytes", e.imageBytes},
                                   {"attempts", e.attempts},
                                   {"created", isoTime(e.createdMs)},
                                   {"nextAttempt", isoTime(e.nextMs)},
                                   {"state", OutboxStore::stateName(e.state).toStdString()},
                                   {"lastError", e.lastError.toStdString()}});
        }
    }
    qmrctl::printJson(entries);
    return 0;
}

int outboxRetry(const qmrctl::Args &args)
{
    const int64_t id = entryId(args);
    // The store is a temporary that is destroyed at the end of this statement, before the result
    // is printed.
    const bool found = openOutbox(true)->retryNow(id, OutboxSender::wallClock());
    qmrctl::printJson(Json{{"id", id}, {"retry", found}});
    return found ? 0 : 1;
}

int outboxDrop(const qmrctl::Args &args)
{
    const int64_t id = entryId(args);
    const bool found = openOutbox(true)->drop(id);
    qmrctl::printJson(Json{{"id", id}, {"dropped", found}});
    return found ? 0 : 1;
}

qmrctl::CommandRegistrar regList(QStringLiteral("outbox list"),
                                 QStringLiteral("  the uploads waiting for the AI server or given up"),
                                 outboxList);
qmrctl::CommandRegistrar
    regRetry(QStringLiteral("outbox retry"),
             QStringLiteral("ID  send the entry again at once (a running client picks it "
                            "up within its back-off)"),
             outboxRetry);
qmrctl::CommandRegistrar regDrop(QStringLiteral("outbox drop"), QStringLiteral("ID  delete the entry"),
                                 outboxDrop);

} // namespace
