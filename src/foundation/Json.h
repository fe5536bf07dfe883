#pragma once

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <cstdint>
#include <string_view>

// JSON everywhere is nlohmann::ordered_json: it keeps member order (peers
// read some bodies positionally) and tells integers from floating numbers.
using Json = nlohmann::ordered_json;

namespace qjson {

// Parses UTF-8 text, skipping a leading byte-order mark. Throws QmrError with
// the parser's message on malformed text.
Json parse(const QByteArray &text);
Json parse(const QString &text);

// Compact text (no blanks), UTF-8; the writer used for every request body.
QByteArray dumpCompact(const Json &value);
QString dumpCompactText(const Json &value);
// Indented text as the settings file uses.
QByteArray dumpIndented(const Json &value, int indent = 2);

// Member lookup without regard to ASCII letter case; the first match in
// member order wins. Returns nullptr when `obj` is not an object or has no such member.
const Json *find(const Json &obj, std::string_view name);
Json *find(Json &obj, std::string_view name);
// Dotted path ("data.items"), each step looked up like find().
const Json *findPath(const Json &root, std::string_view dottedPath);

// Typed reads with defaults: a missing member or null gives the default; a
// member of another JSON type gives the default too (callers that must reject
// wrong types use find() and the is_*() tests).
QString getString(const Json &obj, std::string_view name, const QString &def = {});
int64_t getInt(const Json &obj, std::string_view name, int64_t def = 0);
double getDouble(const Json &obj, std::string_view name, double def = 0);
bool getBool(const Json &obj, std::string_view name, bool def = false);

// A value as text: strings as they are, numbers as their JSON literal
// ("2", "1.5"), Booleans "true"/"false", null as empty, objects and arrays as compact JSON.
QString toText(const Json &value);

inline QString fromStd(const std::string &s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
inline std::string toStd(const QString &s) { return s.toStdString(); }

} // namespace qjson
