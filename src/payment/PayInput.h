#pragma once

#include "foundation/Currency.h"

#include <QString>
#include <optional>

// What the scanner typed, made safe to pass on: white space and control
// characters are cut from both ends; the rest must be at most
// MaxScannedLength characters of printable ASCII. Anything else gives none
// and is dropped (a payment code is never longer, and a half-read or garbled
// one must not reach a server). An empty text stays a valid, empty input.
inline constexpr int MaxScannedLength = 128;
std::optional<QString> ScannedInputText(const QString &ARaw);

// The log line for dropped input: its length only, never its characters
// (a half-read payment code is a secret).
QString DroppedInputLogLine(const QString &ARaw);

// The payment code of a cash payment: "FC#01#" then the cash received, the
// amount due and the change, each with two decimals and '.' as the point,
// separated by '/'.
QString CashPayCode(Currency AReceived, Currency ADue, Currency AChange);
