#pragma once

#include "foundation/SecretStore.h"

#include <QString>

// The staff code: the digits that unlock the staff functions of the cashier
// screen and let staff leave the program. It is kept in QMR.Secret only as a
// salted SHA-256 hash, "sha256$<salt hex>$<hash hex>", never as the code:
// whoever reads the file (a backup, a support copy) still cannot type it.
// Codes are digit strings compared as strings, so "0042" and "42" differ.
namespace StaffCode {

constexpr int MinDigits = 4;
constexpr int MaxDigits = 12;

// 4 to 12 ASCII digits, nothing around them.
bool isValidCode(const QString &code);

// A fresh random salt and the hash of `code` under it.
QString hashed(const QString &code);
// True when `stored` is a hash this program wrote.
bool isHashed(const QString &stored);
// True when `stored` is the hash of `code` (a hash that is malformed matches
// nothing). The comparison takes the same time wherever the hashes differ.
bool matches(const QString &stored, const QString &code);

// Raises "员工密码必须是4到12位数字" for an invalid code; otherwise stores its
// hash (the write errors of SecretStore::save).
void store(const SecretStore &secrets, const QString &code);

// The stored hash, empty when no code is configured. A code an older tool left
// in clear is hashed and the file rewritten here, the first time it is read;
// whatever it holds is hashed as it is (even a value no pad can type: it stays
// out of the file in clear, and a new code is set with qmrctl). Raises the
// errors of the store.
QString load(const SecretStore &secrets);

} // namespace StaffCode
