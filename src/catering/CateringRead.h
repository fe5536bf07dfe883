#pragma once

// Typed reads of the catering server's answers. Member names are matched
// without regard to letter case; a value of another JSON type is read the way
// the server's texts are meant (a number where text is expected gives its
// literal text, an integer may come as a decimal string).

#include "foundation/Currency.h"
#include "foundation/Json.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string_view>

namespace cyread {

// The member as text: strings as they are, numbers and Booleans as their JSON
// literal; empty when missing or null.
QString text(const Json &obj, std::string_view name);
// An integer value: a JSON integer, a whole floating number or a decimal
// integer string; nothing otherwise.
std::optional<int64_t> toInteger(const Json &value);
int64_t integer(const Json &obj, std::string_view name, int64_t def);
// A Boolean value: true/false, a number (non-zero is true) or the texts
// "true"/"false"/"1"/"0"; the default otherwise.
bool boolean(const Json &obj, std::string_view name, bool def);
// A number: JSON numbers or a decimal string; nothing otherwise.
std::optional<double> toNumber(const Json &value);
// A number as money rounded to four decimals, from its decimal literal where it
// has one (12.345 is exactly 12.3450, never its binary neighbour), otherwise
// (an exponent) to the nearest; nothing for other types or out of range.
std::optional<Currency> toMoney(const Json &value);

// The member at a dotted path, or nullptr when it is missing or null.
const Json *node(const Json &root, std::string_view dottedPath);
// As node(), raising `message` when missing.
const Json &require(const Json &root, std::string_view dottedPath, const QString &message);
// As require(), and the node must be an array (anything else counts as missing).
const Json &requireArray(const Json &root, std::string_view dottedPath, const QString &message);

} // namespace cyread
