#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

// JSON everywhere is nlohmann::ordered_json: it keeps member order (peers
// read some bodies positionally) and tells integers from floating numbers.
using Json = nlohmann::ordered_json;

namespace qjson {

// Every text from a peer is parsed here. Nesting beyond MaxDepth is refused
// before a value is built: the writer and the comparisons of the library
// recurse, and a few hundred kilobytes of "[[[[" would exhaust the stack.
// No real answer comes near 64 levels.
constexpr int MaxDepth = 64;
// Elements of one array in an answer that is read into records (recognition
// boxes, bills, bill lines): each costs a record, and a few megabytes of "{},"
// would otherwise cost gigabytes. Arrays within arrays could still multiply
// the cap, so the answer as a whole has one too.
constexpr size_t MaxRecordElements = 10000;
constexpr size_t MaxRecordElementsInAll = 100000;

struct ParseLimits {
    int maxDepth = MaxDepth;
    // Elements allowed in any one array of the text; 0 for no limit. Checked
    // before the value is built, so an answer of a million empty objects
    // costs a scan, not a million nodes.
    size_t maxArrayElements = 0;
    // Elements of all arrays of the text together; 0 for no limit.
    size_t maxElementsInAll = 0;
};
// The limits of an answer read into records.
constexpr ParseLimits RecordLimits{MaxDepth, MaxRecordElements, MaxRecordElementsInAll};

// Parses UTF-8 text, skipping a leading byte-order mark. Throws QmrError with
// the parser's message on malformed text, and "JSON嵌套超过%d层",
// "JSON数组元素超过%d个" or "JSON数组元素总数超过%d个" when the text goes
// past the limits.
Json parse(const QByteArray &text, const ParseLimits &limits = {});
Json parse(const QString &text, const ParseLimits &limits = {});

// "<kind>格式错误[<name>:<place>]: <reason>", name or place left out when empty,
// e.g. "配置文件格式错误[/data/QMR.Setting:3:14]: syntax error ...".
QString formatError(const QString &kind, const QString &name, const QString &place, const QString &reason);
// parse() for text a person writes (a settings file, a context on the command
// line): malformed text raises formatError(kind, name, "<line>:<column>", reason),
// the place counted in characters as an editor shows it.
Json parseNamed(const QByteArray &text, const QString &kind, const QString &name);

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

// At most `maxChars` characters of a value's JSON text followed by "..." when
// it was cut (indent < 0: compact, otherwise formatted like dumpIndented).
// Only what is kept is written, so quoting a piece of a large untrusted value
// in a message costs that piece.
QString boundedText(const Json &value, qsizetype maxChars, int indent = -1);
// As toText() for messages: a string cut like boundedText(), a container
// written by boundedText().
QString shortText(const Json &value, qsizetype maxChars = 64);

inline QString fromStd(const std::string &s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
inline std::string toStd(const QString &s)
{
    return s.toStdString();
}

} // namespace qjson
