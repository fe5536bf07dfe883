#include "catering/SecretMask.h"

#include "foundation/Json.h"

#include <QList>
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// End (one past the closing quote) of the string token that starts at `begin`,
// or the end of the text when the token is not closed.
qsizetype stringEnd(const QByteArray &text, qsizetype begin)
{
    qsizetype i = begin + 1;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\\')
            i += 2;
        else if (c == '"')
            return i + 1;
        else
            ++i;
    }
    return text.size();
}

// The decoded content of a string token; raw when it has broken escapes.
QString decodeString(const QByteArray &token)
{
    if (!token.contains('\\'))
        return QString::fromUtf8(
            token.mid(1, token.endsWith('"') && token.size() >= 2 ? token.size() - 2 : -1));
    try {
        const Json v = Json::parse(token.constData(), token.constData() + token.size());
        if (v.is_string())
            return qjson::fromStd(v.get_ref<const std::string &>());
    } catch (const Json::exception &) {
    }
    return QString::fromUtf8(token.mid(1));
}

// End of a bare value (number, true, null...) starting at `begin`.
qsizetype bareEnd(const QByteArray &text, qsizetype begin)
{
    qsizetype i = begin;
    while (i < text.size()) {
        const char c = text[i];
        if (c == ',' || c == '}' || c == ']' || c == '"' || isBlank(c))
            break;
        ++i;
    }
    return i;
}

// Whether the string token [begin, end) names a secret member. Plain names are
// compared byte-wise without building a QString: this runs for every member.
bool isSecretToken(const QByteArray &text, qsizetype begin, qsizetype end)
{
    // Without the quotes; even fully escaped ("\\u0070...") no name is longer.
    const qsizetype len = end - begin - 2;
    if (len < 3 || len > 64)
        return false;
    const char *p = text.constData() + begin + 1;
    if (std::memchr(p, '\\', size_t(len)))
        return IsSecretMemberName(decodeString(text.mid(begin, end - begin)));
    static const char *const names[] = {"paycode", "tokenid", "cardno", "pin"};
    for (const char *name : names) {
        if (qsizetype(std::strlen(name)) != len)
            continue;
        bool same = true;
        for (qsizetype j = 0; j < len && same; ++j) {
            char c = p[j];
            if (c >= 'A' && c <= 'Z')
                c = char(c + 32);
            same = c == name[j];
        }
        if (same)
            return true;
    }
    return false;
}

QByteArray maskedToken(const QString &value)
{
    const Json s = qjson::toStd(MaskSecretValue(value));
    return qjson::dumpCompact(s);
}

} // namespace

bool IsSecretMemberName(const QString &name)
{
    static const std::array<QString, 4> names{QStringLiteral("paycode"), QStringLiteral("tokenid"),
                                              QStringLiteral("cardno"), QStringLiteral("pin")};
    for (const QString &n : names)
        if (name.compare(n, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString MaskSecretValue(const QString &value)
{
    const QString mask = QStringLiteral("****");
    // Count characters, not UTF-16 units, so a surrogate pair is never split.
    const QList<uint> chars = value.toUcs4();
    if (chars.size() < 8)
        return mask;
    return mask +
           QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + chars.size() - 4), 4);
}

QByteArray MaskSecretsInJsonText(const QByteArray &text)
{
    QByteArray out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Copy everything up to the next string token in one go.
        qsizetype q = text.indexOf('"', i);
        if (q < 0)
            q = n;
        out.append(text.constData() + i, q - i);
        i = q;
        if (i >= n)
            break;
        const qsizetype end = stringEnd(text, i);
        out.append(text.constData() + i, end - i);
        const qsizetype tokenBegin = i;
        i = end;
        qsizetype k = i;
        while (k < n && isBlank(text[k]))
            ++k;
        if (k >= n || text[k] != ':' || !isSecretToken(text, tokenBegin, end))
            continue;
        ++k;
        while (k < n && isBlank(text[k]))
            ++k;
        out.append(text.constData() + i, k - i); // the colon and blanks as they were
        i = k;
        if (i >= n)
            break;
        if (text[i] == '"') {
            const qsizetype ve = stringEnd(text, i);
            out.append(maskedToken(decodeString(text.mid(i, ve - i))));
            i = ve;
        } else if (text[i] != '{' && text[i] != '[') {
            const qsizetype ve = bareEnd(text, i);
            if (ve > i) {
                out.append(maskedToken(QString::fromUtf8(text.mid(i, ve - i))));
                i = ve;
            }
        }
        // Objects and arrays are walked on: their own secret members get masked.
    }
    return out;
}

QString MaskSecretsInJsonText(const QString &text)
{
    return QString::fromUtf8(MaskSecretsInJsonText(text.toUtf8()));
}

QStringList SecretMemberValues(const Json &value)
{
    QStringList out;
    // A walk with its own stack: a peer's value may be nested deeper than the call stack goes.
    std::vector<const Json *> pending{&value};
    while (!pending.empty()) {
        const Json *node = pending.back();
        pending.pop_back();
        if (node->is_array()) {
            for (const Json &element : *node)
                if (element.is_structured())
                    pending.push_back(&element);
            continue;
        }
        if (!node->is_object())
            continue;
        for (auto it = node->begin(); it != node->end(); ++it) {
            if (it->is_structured()) {
                pending.push_back(&*it);
            } else if ((it->is_string() || it->is_number()) && IsSecretMemberName(qjson::fromStd(it.key()))) {
                const QString text = qjson::toText(*it);
                if (!text.isEmpty() && !out.contains(text))
                    out << text;
            }
        }
    }
    return out;
}

QString MaskSecretValues(const QString &text, const QStringList &values)
{
    QStringList longestFirst;
    for (const QString &v : values)
        if (v.size() >= MinMaskedValueLength && !longestFirst.contains(v))
            longestFirst << v;
    if (longestFirst.isEmpty())
        return text;
    std::sort(longestFirst.begin(), longestFirst.end(),
              [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // One pass over the text: a mask put in is never looked at again, so the
    // four characters it keeps cannot be taken for another value.
    QString out;
    out.reserve(text.size());
    const QStringView view(text);
    qsizetype i = 0;
    while (i < view.size()) {
        const auto hit = std::find_if(longestFirst.cbegin(), longestFirst.cend(),
                                      [&](const QString &v) { return view.mid(i).startsWith(v); });
        if (hit == longestFirst.cend()) {
            out += view[i++];
            continue;
        }
        out += MaskSecretValue(*hit);
        i += hit->size();
    }
    return out;
}
