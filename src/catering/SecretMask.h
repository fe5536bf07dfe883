#pragma once

#include <QByteArray>
#include <QString>

// Members whose values never reach a log in the clear: "payCode", "tokenId",
// "cardNo" and "pin", in any letter case and at any depth.
bool IsSecretMemberName(const QString &name);

// A fixed mask that keeps at most the last four characters ("****1234"); short
// values keep nothing, so the mask never gives most of a value away.
QString MaskSecretValue(const QString &value);

// Masks the values of the secret members in JSON text. It works on the text
// itself, so the rest stays byte for byte as it was, and it works on broken or
// truncated JSON too (an answer that failed to parse is still logged).
QByteArray MaskSecretsInJsonText(const QByteArray &text);
QString MaskSecretsInJsonText(const QString &text);
