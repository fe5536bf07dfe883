#include "foundation/Json.h"

#include "foundation/QmrError.h"

#include <QList>

#include <algorithm>
#include <vector>

namespace qjson {

namespace {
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

// One pass over the text before the parser sees it: the depth of the open
// containers and the separators of each open array. Strings are skipped, so
// brackets inside them do not count. The parser itself rejects what is
// malformed; this only has to see nesting and lengths the parser would build.
void checkLimits(std::string_view text, const ParseLimits &limits)
{
    struct Open {
        bool isArray;
        bool empty; // no element seen yet
        size_t commas;
    };
    size_t elements = 0;
    const auto countElement = [&] {
        if (limits.maxElementsInAll && ++elements > limits.maxElementsInAll)
            throw QmrError(QStringLiteral("JSON数组元素总数超过%1个").arg(limits.maxElementsInAll));
    };
    std::vector<Open> open;
    open.reserve(size_t(std::max(limits.maxDepth, 0)) + 1);
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const char c = text[i];
        if (!open.empty() && open.back().empty && c != ']' && c != ' ' && c != '\t' && c != '\r' &&
            c != '\n') {
            open.back().empty = false;
            if (open.back().isArray)
                countElement();
        }
        switch (c) {
        case '"':
            for (++i; i < n && text[i] != '"'; ++i)
                if (text[i] == '\\')
                    ++i;
            break;
        case '[':
        case '{':
            if (int(open.size()) >= limits.maxDepth)
                throw QmrError(QStringLiteral("JSON嵌套超过%1层").arg(limits.maxDepth));
            open.push_back(Open{c == '[', true, 0});
            break;
        case ']':
        case '}':
            if (!open.empty())
                open.pop_back();
            break;
        case ',':
            // n separators mean n + 1 elements in any text the parser accepts.
            if (open.empty() || !open.back().isArray)
                break;
            if (limits.maxArrayElements && ++open.back().commas >= limits.maxArrayElements)
                throw QmrError(QStringLiteral("JSON数组元素超过%1个").arg(limits.maxArrayElements));
            countElement();
            break;
        default:
            break;
        }
    }
}

// The longest prefix of `s` of at most `n` bytes that does not end inside a
// UTF-8 sequence.
std::string_view utf8Prefix(std::string_view s, size_t n)
{
    if (s.size() <= n)
        return s;
    while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    return s.substr(0, n);
}

// Writes a value the way dump() does, without recursion, and stops once more
// than `limit` bytes are out: the caller cuts there anyway.
class BoundedWriter {
public:
    BoundedWriter(size_t limit, int indent) : m_limit(limit), m_indent(indent) {}

    std::string write(const Json &root)
    {
        begin(root);
        while (!m_stack.empty() && !full()) {
            Frame &f = m_stack.back();
            if (f.it == f.node->cend()) {
                const bool isObject = f.node->is_object();
                m_stack.pop_back();
                newline();
                m_out += isObject ? '}' : ']';
                continue;
            }
            if (!f.first)
                m_out += ',';
            f.first = false;
            const bool isObject = f.node->is_object();
            const Json &child = *f.it;
            const std::string key = isObject ? f.it.key() : std::string();
            ++f.it;
            newline();
            if (isObject) {
                quoted(key);
                m_out += m_indent >= 0 ? ": " : ":";
            }
            begin(child); // may grow the stack: `f` is not used after this
        }
        return std::move(m_out);
    }

private:
    struct Frame {
        const Json *node;
        Json::const_iterator it;
        bool first;
    };

    bool full() const { return m_out.size() > m_limit; }

    void newline()
    {
        if (m_indent < 0)
            return;
        m_out += '\n';
        m_out.append(m_stack.size() * size_t(m_indent), ' ');
    }

    void quoted(std::string_view s)
    {
        // A few bytes past the limit, so a cut string always overflows it.
        const size_t room = (m_limit > m_out.size() ? m_limit - m_out.size() : 0) + 8;
        m_out += Json(std::string(utf8Prefix(s, room))).dump(-1, ' ', false, Json::error_handler_t::replace);
    }

    void begin(const Json &v)
    {
        if (v.is_object() || v.is_array()) {
            if (v.empty()) {
                m_out += v.is_object() ? "{}" : "[]";
                return;
            }
            m_out += v.is_object() ? '{' : '[';
            m_stack.push_back(Frame{&v, v.cbegin(), true});
        } else if (v.is_string()) {
            quoted(v.get_ref<const std::string &>());
        } else {
            m_out += v.dump();
        }
    }

    size_t m_limit;
    int m_indent;
    std::string m_out;
    std::vector<Frame> m_stack;
};

// Cuts `text` to `maxChars` UTF-16 units and marks the cut.
QString cutText(QString text, qsizetype maxChars, bool cut)
{
    if (!cut && text.size() <= maxChars)
        return text;
    qsizetype keep = std::min(maxChars, text.size());
    if (keep > 0 && keep < text.size() && text[keep - 1].isHighSurrogate())
        --keep;
    text.truncate(keep);
    return text + QStringLiteral("...");
}

// Bytes enough for `maxChars` UTF-16 units: no unit takes more than three.
size_t bytesFor(qsizetype maxChars)
{
    return size_t(std::max<qsizetype>(maxChars, 0)) * 3 + 3;
}

} // namespace

Json parse(const QByteArray &text, const ParseLimits &limits)
{
    std::string_view view(text.constData(), size_t(text.size()));
    if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF")
        view.remove_prefix(3);
    checkLimits(view, limits);
    try {
        return Json::parse(view.begin(), view.end());
    } catch (const Json::exception &e) {
        throw QmrError(QString::fromUtf8(e.what()));
    }
}

Json parse(const QString &text, const ParseLimits &limits)
{
    return parse(text.toUtf8(), limits);
}

QString formatError(const QString &kind, const QString &name, const QString &place, const QString &reason)
{
    const QString where = name.isEmpty() ? place : place.isEmpty() ? name : name + ':' + place;
    return QStringLiteral("%1格式错误[%2]: %3").arg(kind, where, reason);
}

namespace {

// The reader's message names the place by line and column, which is what
// someone fixing the text by hand needs; the byte offset alone is not.
QString parsePlace(std::string_view text, std::size_t byte)
{
    const QByteArray bytes(text.data(), qsizetype(text.size()));
    const qsizetype at = qBound<qsizetype>(0, qsizetype(byte) - 1, bytes.size());
    const qsizetype lineStart = bytes.lastIndexOf('\n', at - 1) + 1;
    const qsizetype line = bytes.left(lineStart).count('\n') + 1;
    // Columns count characters, as an editor shows them.
    const qsizetype column = QString::fromUtf8(bytes.mid(lineStart, at - lineStart)).toUcs4().size() + 1;
    return QStringLiteral("%1:%2").arg(line).arg(column);
}

// What the reader says after its own "parse error at line x, column y: ".
QString parseReason(const char *what)
{
    const QString text = QString::fromUtf8(what);
    const qsizetype colon = text.indexOf(QLatin1String(": "));
    return colon < 0 ? text : text.mid(colon + 2);
}

} // namespace

Json parseNamed(const QByteArray &text, const QString &kind, const QString &name)
{
    std::string_view view(text.constData(), size_t(text.size()));
    if (view.size() >= 3 && view.substr(0, 3) == "\xEF\xBB\xBF")
        view.remove_prefix(3);
    try {
        checkLimits(view, {});
        return Json::parse(view.begin(), view.end());
    } catch (const Json::parse_error &e) {
        throw QmrError(formatError(kind, name, parsePlace(view, e.byte), parseReason(e.what())));
    } catch (const Json::exception &e) {
        throw QmrError(formatError(kind, name, QString(), parseReason(e.what())));
    } catch (const QmrError &e) {
        throw QmrError(formatError(kind, name, QString(), e.message()));
    }
}

QByteArray dumpCompact(const Json &value)
{
    // With the replace handler, invalid UTF-8 in a string becomes U+FFFD instead of making dump
    // throw.
    const std::string s = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(s.data(), qsizetype(s.size()));
}

QString dumpCompactText(const Json &value)
{
    return QString::fromUtf8(dumpCompact(value));
}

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

QString boundedText(const Json &value, qsizetype maxChars, int indent)
{
    const size_t limit = bytesFor(maxChars);
    const std::string out = BoundedWriter(limit, indent).write(value);
    const std::string_view kept = utf8Prefix(out, limit);
    return cutText(QString::fromUtf8(kept.data(), qsizetype(kept.size())), maxChars,
                   kept.size() < out.size());
}

QString shortText(const Json &value, qsizetype maxChars)
{
    if (value.is_string()) {
        const std::string &s = value.get_ref<const std::string &>();
        const std::string_view kept = utf8Prefix(s, bytesFor(maxChars));
        return cutText(QString::fromUtf8(kept.data(), qsizetype(kept.size())), maxChars,
                       kept.size() < s.size());
    }
    if (value.is_null())
        return {};
    return boundedText(value, maxChars);
}

} // namespace qjson
