/*
 * Turns a staff code into a salted SHA-256 string and checks later entries against it. Salt and
 * hash travel together in that string, so matches can split it, hash the typed digits with the
 * same salt and compare the results. load also converts a stored value that is not yet in this
 * form.
 */
#include "foundation/StaffCode.h"

#include "foundation/QmrError.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QStringList>

namespace StaffCode {
namespace {

constexpr QLatin1StringView Scheme("sha256");
constexpr QChar Separator = QLatin1Char('$');
constexpr int SaltBytes = 16;

QByteArray digest(const QByteArray &salt, const QString &code)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(salt);
    h.addData(code.toUtf8());
    return h.result();
}

struct Parts {
    QByteArray salt, hash;
};

bool split(const QString &stored, Parts &out)
{
    const QStringList p = stored.split(Separator);
    if (p.size() != 3 || p[0] != Scheme)
        return false;
    const auto salt = QByteArray::fromHex(p[1].toLatin1());
    const auto hash = QByteArray::fromHex(p[2].toLatin1());
    // fromHex skips characters that are not hex digits, so text length and decoded length are both
    // tested: 64 characters with two strays decode to 31 bytes and are refused.
    if (salt.size() != SaltBytes || hash.size() != 32 || p[1].size() != 2 * SaltBytes || p[2].size() != 64)
        return false;
    out.salt = salt;
    out.hash = hash;
    return true;
}

} // namespace

bool isValidCode(const QString &code)
{
    if (code.size() < MinDigits || code.size() > MaxDigits)
        return false;
    for (QChar c : code)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

QString hashed(const QString &code)
{
    QByteArray salt(SaltBytes, Qt::Uninitialized);
    // Fills whole 32-bit words, 16 / 4 = 4 of them, so SaltBytes has to stay a multiple of 4.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), SaltBytes / 4);
    return QString(Scheme) + Separator + QString::fromLatin1(salt.toHex()) + Separator +
           QString::fromLatin1(digest(salt, code).toHex());
}

bool isHashed(const QString &stored)
{
    Parts p;
    return split(stored, p);
}

bool matches(const QString &stored, const QString &code)
{
    Parts p;
    if (!split(stored, p))
        return false;
    const QByteArray typed = digest(p.salt, code);
    unsigned char diff = 0;
    // split has made sure that the stored hash holds 32 bytes, as many as the digest, so the index
    // stays in range.
    for (int i = 0; i < typed.size(); ++i)
        diff |= static_cast<unsigned char>(typed[i] ^ p.hash[i]);
    return diff == 0;
}

void store(const SecretStore &secrets, const QString &code)
{
    if (!isValidCode(code))
        throw QmrError(QStringLiteral("员工密码必须是%1到%2位数字").arg(MinDigits).arg(MaxDigits));
    secrets.setStaffCode(hashed(code));
}

QString load(const SecretStore &secrets)
{
    const QString stored = secrets.staffCode();
    if (stored.isEmpty() || isHashed(stored))
        return stored;
    const QString h = hashed(stored);
    secrets.setStaffCode(h);
    return h;
}

} // namespace StaffCode
