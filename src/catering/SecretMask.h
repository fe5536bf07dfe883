#pragma once

#include "foundation/Json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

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

// Masking by value. A peer's message may repeat a secret in free text ("支付码
// 1345… 已失效"), where no member name gives it away; the secrets of the
// request in flight are known, so they are looked for wherever they appear.
//
// The values of the secret members anywhere in `value` (strings as they are,
// numbers as their literal), each once.
QStringList SecretMemberValues(const Json &value);

// Values shorter than this are not masked by value: they would mask common
// text and hide next to nothing.
inline constexpr qsizetype MinMaskedValueLength = 4;

// `text` with every occurrence of each of `values` replaced by its
// MaskSecretValue, the longest values first so that one inside another is
// masked whole.
QString MaskSecretValues(const QString &text, const QStringList &values);
