#pragma once

#include <QByteArray>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// JSON as the peer wrote it. A parsed value forgets how its numbers were
// spelt (a 30-digit total becomes 1.2345678901234568e+29); text that goes
// back to the peer, such as the bill context of a settlement, is therefore
// kept and cut as text. Every function here expects text that qjson::parse
// has accepted (a byte-order mark before it is skipped): they step over
// values without checking them again.
namespace qjson {

// The text without the blanks outside strings.
QByteArray compactText(std::string_view text);
// Compact text laid out the way dumpIndented() lays out a value, literals unchanged.
QByteArray indentText(std::string_view compact, int indent = 2);

struct RawMember {
    std::string name;       // decoded
    std::string_view value; // the value's text as written
};
// The members of an object's text as parse() reads them: in the order they
// first appear, a name given twice with its last value. Raises QmrError when
// the text is no object.
std::vector<RawMember> rawMembers(std::string_view objectText);
// The elements of an array's text, each as written. Raises QmrError when the
// text is no array.
std::vector<std::string_view> rawElements(std::string_view arrayText);
// The text of the first member whose name matches without regard to ASCII
// letter case (the lookup of find()), or nothing.
std::optional<std::string_view> rawMember(std::string_view objectText, std::string_view name);

} // namespace qjson
