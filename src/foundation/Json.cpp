/*
 * Wraps the JSON library for Qt callers: parsing turns library exceptions into QmrError, and
 * dumping returns Qt byte arrays or strings. The typed getters all go through find, which matches
 * member names without regard to ASCII case, and fall back to the caller's default when the member
 * is absent or of another type.
 */
#include "foundation/Json.h"

#include "foundation/QmrError.h"

namespace qjson {

namespace {
// Folds A to Z only, byte by byte, so the result does not depend on the locale and UTF-8 bytes
// above 127 must match exactly.
bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
    }
    return true;
}
} // namespace

Json parse(const QByteArray &text)
{
    std::string_view view(text.constData(), size_t(text.size()));
    // A UTF-8 byte order mark is dropped before parsing, and the text may then start at its fourth
    // byte.
    if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF")
        view.remove_prefix(3);
    try {
        return Json::parse(view.begin(), view.end());
    } catch (const Json::exception &e) {
        throw QmrError(QString::fromUtf8(e.what()));
    }
}

Json parse(const QString &text) { return parse(text.toUtf8()); }

QByteArray dumpCompact(const Json &value)
{
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD instead of making dump
    // throw.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString dumpCompactText(const Json &value) { return QString::fromUtf8(dumpCompact(value)); }

QByteArray dumpIndented(const Json &value, int indent)
{
    const std::string s = value.dump(indent, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Scans the members in iteration order and returns the first match, so names differing only in
// case hide one another. The pointer refers into obj and lasts only as long as that member does.
const Json *find(const Json &obj, std::string_view name)
{
    if (!obj.is_object())
        return nullptr;
    for (auto it = obj.begin(); it != obj.end(); ++it)
        if (equalsNoCase(it.key(), name))
            return &it.value();
    return nullptr;
}

Json *find(Json &obj, std::string_view name)
{
    // Casting const away is sound because obj came in as non-const.
    return const_cast<Json *>(find(static_cast<const Json &>(obj), name));
}

const Json *findPath(const Json &root, std::string_view dottedPath)
{
    const Json *node = &root;
    while (node) {
        const size_t dot = dottedPath.find('.');
        // For "a.b" the first pass looks up "a" and the second "b". Without a dot, substr takes
        // the whole rest. A missing step or a non-object gives null, which ends the loop.
        node = find(*node, dottedPath.substr(0, dot));
        if (dot == std::string_view::npos)
            break;
        dottedPath.remove_prefix(dot + 1);
    }
    return node;
}

QString getString(const Json &obj, std::string_view name, const QString &def)
{
    const Json *v = find(obj, name);
    return v && v->is_string() ? fromStd(v->get_ref<const std::string &>()) : def;
}

int64_t getInt(const Json &obj, std::string_view name, int64_t def)
{
    const Json *v = find(obj, name);
    if (!v)
        return def;
    // Unsigned values above INT64_MAX would turn negative in the conversion, so they give the
    // default. A number written as 3.0 is a float and gives it too.
    if (v->is_number_integer())
        return v->is_number_unsigned() && v->get<uint64_t>() > uint64_t(INT64_MAX) ? def : v->get<int64_t>();
    return def;
}

double getDouble(const Json &obj, std::string_view name, double def)
{
    const Json *v = find(obj, name);
    // Integers are accepted here as well and converted.
    return v && v->is_number() ? v->get<double>() : def;
}

bool getBool(const Json &obj, std::string_view name, bool def)
{
    const Json *v = find(obj, name);
    return v && v->is_boolean() ? v->get<bool>() : def;
}

QString toText(const Json &value)
{
    // Strings come back without quotes or escapes, unlike in a dump; null becomes an empty text.
    if (value.is_string())
        return fromStd(value.get_ref<const std::string &>());
    if (value.is_null())
        return {};
    return dumpCompactText(value);
}

} // namespace qjson
