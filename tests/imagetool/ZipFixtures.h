#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// Archives for the extraction tests, built in memory with libzip.
namespace zipfixtures {

struct Entry {
    QByteArray Name;
    QByteArray Data;
    enum Kind { File, Folder, Link } Type = File;
};

QByteArray make(const QList<Entry> &AEntries);
// An archive with ACount tiny files named "n<i>.jpg".
QByteArray many(int ACount);
// One entry of ABytes zero bytes, deflated (small in memory and on disk).
QByteArray bomb(int64_t ABytes);
// The 22-byte archive with no entries.
QByteArray empty();

} // namespace zipfixtures
