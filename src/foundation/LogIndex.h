#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

// The .logidx file beside every .log file: one 12-byte little-endian record
// per entry, so a viewer finds each entry line without parsing the text.
//   0  uint32  position of the entry line in the .log file (after its CR LF),
//              low 32 bits
//   4  int32   length of the entry line in bytes (UTF-8)
//   8  uint8   level
//   9  3 bytes padding (written as zeros)
namespace LogIndex {

constexpr int RecordSize = 12;
// "[yyyy-MM-dd hh:mm:ss.zzz] " in front of every entry line.
constexpr int StampSize = 26;

struct TRecord {
    uint32_t Position = 0;
    int32_t Length = 0;
    uint8_t Level = 0;
};

void encodeRecord(const TRecord &record, char out[RecordSize]);
TRecord decodeRecord(const char in[RecordSize]);

// "<dir>/<name>.log" -> "<dir>/<name>.logidx".
QString indexFileOf(const QString &logFile);

struct TEntry {
    uint64_t Position = 0; // in the .log file, with the 4 GiB wrap-around undone
    int32_t Length = 0;
    uint8_t Level = 0;
    QString Time; // "yyyy-MM-dd hh:mm:ss.zzz"; empty when the line has no stamp
    QString Text; // the line after the stamp and its blank
};

struct TFilter {
    std::optional<uint8_t> Level;    // only entries of exactly this level
    std::optional<uint8_t> MinLevel; // only entries of this level or above
    // Entries stamped at or after this time, "yyyy-MM-dd hh:mm:ss"; empty keeps all.
    QString Since;
};

// Delivers the entries of `logFile` that pass `filter`, in index order. Every
// record is checked against the size of the log file: a record that points
// outside it, or a truncated last record, stops the reading with a QmrError
// after the entries before it have been delivered.
void readEntries(const QString &logFile, const TFilter &filter,
                 const std::function<void(const TEntry &)> &onEntry);

} // namespace LogIndex
