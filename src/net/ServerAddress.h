#pragma once

#include <QList>
#include <QPair>
#include <QString>

// Server settings hold "host" or "host:port". Anything else (a scheme, a
// path, "@", blanks, control characters, a bad port) is refused before any
// request is made, so a setting can never redirect a request elsewhere.
namespace ServerAddress {

// Raises QmrError naming the setting, e.g. "AIServer 地址无效[http://x]".
void validate(const QString &hostPort, const QString &settingName);
bool isValid(const QString &hostPort);

// "http://" + host[:port] + path (path starts with "/"), with the query
// items percent-encoded. Validates the address first.
QString httpUrl(const QString &hostPort, const QString &path, const QString &settingName,
                const QList<QPair<QString, QString>> &query = {});

} // namespace ServerAddress
