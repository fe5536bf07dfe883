/*
 * Turns loosely typed JSON values into text, integers, Booleans, numbers and money, and finds
 * nodes by dotted path. Readers that take an object and a name fall back to an empty text or the
 * given default, while the `to...` functions take the value itself and return nothing when it
 * cannot be read. `requireArray` builds on `require` and that on `node`, so null is treated as
 * missing in one place. The node functions return pointers and references into the caller's
 * document, which must outlive them.
 */
#include "catering/CateringRead.h"

#include "foundation/QmrError.h"

#include <charconv>
#include <cmath>

namespace cyread {

QString text(const Json &obj, std::string_view name)
{
    const Json *v = qjson::find(obj, name);
    return v ? qjson::toText(*v) : QString();
}

std::optional<int64_t> toInteger(const Json &value)
{
    // Tested first because `is_number_integer` is also true for unsigned values;
    // 9223372036854775808 would otherwise come out negative.
    if (value.is_number_unsigned()) {
        const uint64_t u = value.get<uint64_t>();
        if (u > uint64_t(INT64_MAX))
            return std::nullopt;
        return int64_t(u);
    }
    if (value.is_number_integer())
        return value.get<int64_t>();
    if (value.is_number_float()) {
        // 12.0 gives 12 and 12.5 gives nothing. The range is checked before the cast, which is
        // undefined for a double that does not fit.
        const double d = value.get<double>();
        // 2^63 is the first double past the signed range.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return int64_t(d);
        return std::nullopt;
    }
    if (value.is_string()) {
        const std::string &s = value.get_ref<const std::string &>();
        int64_t r = 0;
        const char *b = s.data(), *e = s.data() + s.size();
        // `from_chars` accepts a leading minus but no plus, so "+7" needs its sign skipped.
        if (b != e && *b == '+')
            ++b;
        auto [p, ec] = std::from_chars(b, e, r);
        // The whole text must be consumed: "12a" stops early, " 12" does not start, and an
        // overflowing number sets `ec`. All of them give nothing.
        if (ec == std::errc() && p == e && b != e)
            return r;
    }
    return std::nullopt;
}

int64_t integer(const Json &obj, std::string_view name, int64_t def)
{
    const Json *v = qjson::find(obj, name);
    if (!v)
        return def;
    // A member that is present but unreadable gives the default too, not an error.
    return toInteger(*v).value_or(def);
}

bool boolean(const Json &obj, std::string_view name, bool def)
{
    const Json *v = qjson::find(obj, name);
    if (!v)
        return def;
    if (v->is_boolean())
        return v->get<bool>();
    if (v->is_number())
        return v->get<double>() != 0;
    if (v->is_string()) {
        // Blanks around the text are ignored, so " True " is true; a text such as "yes" falls
        // through to the default.
        const QString s = qjson::fromStd(v->get_ref<const std::string &>()).trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
            return false;
    }
    return def;
}

std::optional<double> toNumber(const Json &value)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double d = qjson::fromStd(value.get_ref<const std::string &>()).toDouble(&ok);
        if (ok && std::isfinite(d))
            return d;
    }
    return std::nullopt;
}

std::optional<Currency> toMoney(const Json &value)
{
    if (value.is_number() || value.is_string()) {
        // The literal first: 12.345 stays 12.3450 without a trip through binary.
        if (std::optional<Currency> exact = Currency::parse(qjson::toText(value).trimmed()))
            return exact;
    }
    // Reached when the literal has no plain decimal form, for example "1e2", which is read as 100
    // here.
    if (const std::optional<double> d = toNumber(value))
        return Currency::fromDouble(*d);
    return std::nullopt;
}

const Json *node(const Json &root, std::string_view dottedPath)
{
    const Json *n = qjson::findPath(root, dottedPath);
    return n && !n->is_null() ? n : nullptr;
}

const Json &require(const Json &root, std::string_view dottedPath, const QString &message)
{
    const Json *n = node(root, dottedPath);
    if (!n)
        throw QmrError(message);
    return *n;
}

const Json &requireArray(const Json &root, std::string_view dottedPath, const QString &message)
{
    const Json &n = require(root, dottedPath, message);
    if (!n.is_array())
        throw QmrError(message);
    return n;
}

} // namespace cyread
