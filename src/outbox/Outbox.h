#pragma once

#include "ai/AiRecords.h"
#include "outbox/Quality.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// What the AI server should learn from the counter (corrections and paid
// trays' recognition logs) goes through here: queued in the data root's
// outbox on the calling thread, which never waits for the network, and sent
// from the outbox's own thread. Without a usable outbox database the uploads
// still go out, once each, from that thread.
namespace OutboxModule {

// Opens `path` (default: outbox.sqlite in the data root) and starts the sender.
void Initialize(const QString &path = {});
void Finalize();

void Modify(const QByteArray &AImage, const QList<TAIModify> &AModifies);
void UploadLog(const QByteArray &AImage, const QString &AInfo, int64_t ABillID);

// A paid tray's evidence of the recognition, counted for today. Never
// raises: a failure costs the tray's counts and one error line.
void RecordPaidTray(const Quality::Tray &tray);

// Entries waiting or failed; -1 without a usable outbox.
int Length();

QString DefaultPath();

} // namespace OutboxModule
