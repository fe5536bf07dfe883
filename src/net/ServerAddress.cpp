#include "net/ServerAddress.h"

#include "foundation/QmrError.h"

#include <arpa/inet.h>

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool allDigits(const QByteArray &text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (!isDigit(c))
            return false;
    return true;
}

// Strict dotted quad. Shorter forms ("10.1"), octal ("010.0.0.1") and hex
// ("0x7f.0.0.1") would be read differently by different resolvers.
bool isIPv4(const QByteArray &host)
{
    const QList<QByteArray> parts = host.split('.');
    if (parts.size() != 4)
        return false;
    for (const QByteArray &p : parts) {
        if (!allDigits(p) || p.size() > 3 || (p.size() > 1 && p[0] == '0') || p.toInt() > 255)
            return false;
    }
    return true;
}

bool looksNumeric(const QByteArray &label)
{
    if (allDigits(label))
        return true;
    return label.size() > 2 && label[0] == '0' && (label[1] == 'x' || label[1] == 'X');
}

bool isDnsName(const QByteArray &asGiven)
{
    QByteArray host = asGiven;
    if (host.endsWith('.'))
        host.chop(1); // a fully qualified name may end in a dot
    if (host.isEmpty() || host.size() > 253)
        return false;
    const QList<QByteArray> labels = host.split('.');
    for (const QByteArray &label : labels) {
        if (label.isEmpty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label)
            if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '_')
                return false;
    }
    // A name that ends in a number is an address in disguise; only the strict form is taken.
    if (looksNumeric(labels.back()))
        return isIPv4(asGiven);
    return true;
}

bool isIPv6(const QByteArray &inner)
{
    in6_addr addr;
    return !inner.isEmpty() && inet_pton(AF_INET6, inner.constData(), &addr) == 1;
}

bool isPort(const QByteArray &port)
{
    if (!allDigits(port) || port.size() > 5)
        return false;
    const int value = port.toInt();
    return value >= 1 && value <= 65535;
}

bool parse(const QString &hostPort)
{
    // Only printable ASCII can be part of a host[:port]; this also refuses blanks and control characters.
    for (QChar ch : hostPort)
        if (ch.unicode() <= 0x20 || ch.unicode() >= 0x7F)
            return false;
    const QByteArray text = hostPort.toLatin1();
    if (text.isEmpty())
        return false;

    QByteArray host;
    QByteArray port;
    bool hasPort = false;
    if (text.startsWith('[')) {
        const int close = text.indexOf(']');
        if (close < 0)
            return false;
        if (!isIPv6(text.mid(1, close - 1)))
            return false;
        const QByteArray rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':'))
                return false;
            hasPort = true;
            port = rest.mid(1);
        }
        return !hasPort || isPort(port);
    }
    const int colon = text.indexOf(':');
    if (colon >= 0) {
        host = text.left(colon);
        port = text.mid(colon + 1);
        hasPort = true;
    } else {
        host = text;
    }
    if (hasPort && !isPort(port))
        return false;
    return isDnsName(host);
}

bool isPathChar(char c)
{
    // RFC 3986 pchar without '%' (handled apart) plus '/'.
    return isAlpha(c) || isDigit(c) || QByteArrayView("-._~!$&'()*+,;=:@/").contains(c);
}

bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Keeps what is already valid in a path or query and encodes the rest (blanks,
// non-ASCII text, backslashes, control characters) as UTF-8 %XX.
QByteArray encodeComponent(const QByteArray &utf8, bool isQuery)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray out;
    out.reserve(utf8.size());
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const bool keptEscape = c == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2]);
        if (isPathChar(c) || keptEscape || (isQuery && c == '?')) {
            out += c;
        } else {
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

} // namespace

namespace ServerAddress {

void validate(const QString &hostPort, const QString &settingName)
{
    if (parse(hostPort))
        return;
    // Control characters would garble the message (and the log line it lands in).
    QString shown = hostPort;
    for (QChar &ch : shown)
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            ch = QLatin1Char('?');
    throw QmrError(QStringLiteral("%1 地址无效[%2]").arg(settingName, shown));
}

bool isValid(const QString &hostPort) { return parse(hostPort); }

QString httpUrl(const QString &hostPort, const QString &path, const QString &settingName,
                const QList<QPair<QString, QString>> &query)
{
    validate(hostPort, settingName);

    QByteArray rawPath = path.toUtf8();
    const int hash = rawPath.indexOf('#');
    if (hash >= 0)
        rawPath.truncate(hash); // a fragment is never sent
    QByteArray rawQuery;
    const int question = rawPath.indexOf('?');
    if (question >= 0) {
        rawQuery = rawPath.mid(question + 1);
        rawPath.truncate(question);
    }
    // Without the leading '/' the path would run into the host ("http://hostupload/x").
    if (!rawPath.startsWith('/'))
        rawPath.prepend('/');

    QByteArray url = "http://" + hostPort.toLatin1() + encodeComponent(rawPath, false);
    QByteArray q = encodeComponent(rawQuery, true);
    for (const auto &[name, value] : query) {
        if (!q.isEmpty())
            q += '&';
        q += name.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding();
    }
    if (!q.isEmpty() || question >= 0)
        url += '?' + q;
    return QString::fromLatin1(url);
}

} // namespace ServerAddress
