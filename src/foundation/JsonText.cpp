/*
 * Cuts and lays out JSON text without converting its values, so a literal comes out spelt as it
 * went in. Small scanners take the text and an index and return the index one past what they
 * stepped over; the public functions chain them and move one index forward through the text.
 * Nothing is kept between calls. The views handed back point into the caller's text, which must
 * outlive them, while member names are decoded into strings of their own.
 */
#include "foundation/JsonText.h"

#include "foundation/Json.h"
#include "foundation/QmrError.h"

#include <unordered_map>

namespace qjson {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

size_t skipBlanks(std::string_view t, size_t i)
{
    while (i < t.size() && isBlank(t[i]))
        ++i;
    return i;
}

// One past the closing quote of the string that opens at `i`.
size_t stringEnd(std::string_view t, size_t i)
{
    for (++i; i < t.size(); ++i) {
        if (t[i] == '\\')
            ++i;
        else if (t[i] == '"')
            return i + 1;
    }
    // Not `i`, which a trailing backslash can push past the end.
    return t.size();
}

// One past the value that starts at `i`. Containers are skipped by counting
// brackets outside strings, which the parser has already matched.
size_t valueEnd(std::string_view t, size_t i)
{
    if (i >= t.size())
        return i;
    if (t[i] == '"')
        return stringEnd(t, i);
    if (t[i] == '{' || t[i] == '[') {
        // For `{"a":[1]},` the depth runs 1, 2, 1, 0 and the index after the closing brace is
        // returned. The two bracket kinds share one counter.
        size_t depth = 0;
        while (i < t.size()) {
            const char c = t[i];
            if (c == '"') {
                // Strings are jumped whole, so a bracket inside one, as in "a]", is not counted.
                i = stringEnd(t, i);
                continue;
            }
            if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth == 0)
                return i + 1;
            ++i;
        }
        return i;
    }
    // Numbers, true, false and null run up to a delimiter. When `i` already stands on one it comes
    // back unchanged, which callers take as the signal to stop.
    while (i < t.size() && t[i] != ',' && t[i] != '}' && t[i] != ']' && !isBlank(t[i]))
        ++i;
    return i;
}

bool sameNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        // Only ASCII letters are folded; bytes of other UTF-8 characters must be identical.
        if (x >= 'A' && x <= 'Z')
            x = char(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = char(y + 32);
        if (x != y)
            return false;
    }
    return true;
}

// Where the value of a text starts: after a byte-order mark and blanks.
size_t valueStart(std::string_view t)
{
    return skipBlanks(t, t.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0);
}

std::string decodeName(std::string_view token)
{
    // Without escapes the name is the token minus its quotes. The size test keeps the subtraction
    // from wrapping on a token of one character.
    if (token.find('\\') == std::string_view::npos)
        return std::string(token.substr(1, token.size() >= 2 ? token.size() - 2 : 0));
    const Json name = Json::parse(token.begin(), token.end());
    return name.get<std::string>();
}

} // namespace

QByteArray compactText(std::string_view text)
{
    QByteArray out;
    out.reserve(qsizetype(text.size()));
    for (size_t i = 0; i < text.size();) {
        if (text[i] == '"') {
            const size_t end = stringEnd(text, i);
            out.append(text.data() + i, qsizetype(end - i));
            i = end;
        } else {
            if (!isBlank(text[i]))
                out += text[i];
            ++i;
        }
    }
    return out;
}

QByteArray indentText(std::string_view compact, int indent)
{
    QByteArray out;
    out.reserve(qsizetype(compact.size() * 2));
    qsizetype depth = 0;
    // Reads `depth` by reference, so the depth has to be changed before the call.
    const auto newline = [&] {
        out += '\n';
        out.append(QByteArray(depth * indent, ' '));
    };
    for (size_t i = 0; i < compact.size();) {
        const char c = compact[i];
        if (c == '"') {
            const size_t end = stringEnd(compact, i);
            out.append(compact.data() + i, qsizetype(end - i));
            i = end;
            continue;
        }
        ++i;
        switch (c) {
        case '{':
        case '[':
            out += c;
            // Looks at the very next character only, which is why the input must be compact: "{ }"
            // would be opened as if it had content.
            if (i < compact.size() && (compact[i] == '}' || compact[i] == ']')) {
                out += compact[i++]; // empty: "{}" and "[]" as dump writes them
                break;
            }
            ++depth;
            newline();
            break;
        case '}':
        case ']':
            // Lowered first, so the closing bracket lines up with the line that opened it.
            --depth;
            newline();
            out += c;
            break;
        case ',':
            out += c;
            newline();
            break;
        case ':':
            out += ": ";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::vector<RawMember> rawMembers(std::string_view t)
{
    std::vector<RawMember> members;
    // Maps a name to its index in `members`; an index stays valid when the vector grows.
    std::unordered_map<std::string, size_t> seen;
    size_t i = valueStart(t);
    if (i >= t.size() || t[i] != '{')
        throw QmrError(QStringLiteral("JSON文本不是对象"));
    i = skipBlanks(t, i + 1);
    while (i < t.size() && t[i] == '"') {
        const size_t nameEnd = stringEnd(t, i);
        std::string name = decodeName(t.substr(i, nameEnd - i));
        i = skipBlanks(t, nameEnd);
        if (i < t.size() && t[i] == ':')
            i = skipBlanks(t, i + 1);
        const size_t end = valueEnd(t, i);
        if (end == i)
            break; // nothing the parser accepted stops here
        const std::string_view value = t.substr(i, end - i);
        // `{"a":1,"b":2,"a":3}` gives a=3, then b=2: a repeated name replaces the value but keeps
        // its first place.
        if (const auto [at, fresh] = seen.try_emplace(name, members.size()); !fresh)
            members[at->second].value = value;
        else
            members.push_back(RawMember{std::move(name), value});
        i = skipBlanks(t, end);
        if (i < t.size() && t[i] == ',')
            i = skipBlanks(t, i + 1);
    }
    return members;
}

std::vector<std::string_view> rawElements(std::string_view t)
{
    std::vector<std::string_view> elements;
    size_t i = valueStart(t);
    if (i >= t.size() || t[i] != '[')
        throw QmrError(QStringLiteral("JSON文本不是数组"));
    i = skipBlanks(t, i + 1);
    while (i < t.size() && t[i] != ']') {
        const size_t end = valueEnd(t, i);
        if (end == i)
            break; // nothing the parser accepted stops here
        elements.push_back(t.substr(i, end - i));
        i = skipBlanks(t, end);
        if (i < t.size() && t[i] == ',')
            i = skipBlanks(t, i + 1);
    }
    return elements;
}

std::optional<std::string_view> rawMember(std::string_view objectText, std::string_view name)
{
    // Names differing in case are separate members here, so `{"Total":1,"total":2}` yields 1. The
    // returned view refers to `objectText`, not to the temporary list, and so survives the loop.
    for (const RawMember &m : rawMembers(objectText))
        if (sameNoCase(m.name, name))
            return m.value;
    return std::nullopt;
}

} // namespace qjson
