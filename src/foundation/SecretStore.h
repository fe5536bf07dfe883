#pragma once

#include "foundation/Json.h"
#include "foundation/QmrError.h"

#include <QString>

// The owner-only secrets file QMR.Secret beside the settings. It holds what
// must never sit in QMR.Setting or reach a log: the card reader's card key
// ("CardKey", 12 hexadecimal digits) and the staff code ("StaffCode"). It is a
// JSON object, mode 0600, and every write replaces it atomically; its
// temporary file is 0600 from the moment it exists, so no other user can open
// it and read the secrets as they are written.
//
// A file that others could read or change is refused, as ssh refuses such
// keys: mode with any group or other bit, or an owner other than this
// program's user, raises EUnsafeSecretFile until its owner fixes it.
//
// Members this program does not know are kept when one member is changed.
// Safe to use from any thread; two writers at once (the program and qmrctl)
// each replace the whole file, the last one wins.
// "密钥文件权限不安全[path]": told apart so that a tool can say how to fix it.
class EUnsafeSecretFile : public QmrError {
public:
    using QmrError::QmrError;
};

class SecretStore {
public:
    // Member names in the file.
    static constexpr const char *CardKeyMember = "CardKey";
    static constexpr const char *StaffCodeMember = "StaffCode";
    static constexpr qint64 MaxFileBytes = 64 * 1024;

    // The store of this data root (QmrPaths::secretFile()), or another file.
    SecretStore();
    explicit SecretStore(QString path);

    const QString &path() const { return m_path; }

    // The card key, upper-case; empty when the file or the member is missing.
    // Raises "密钥文件中的读卡密钥无效" when the stored value is not 12
    // hexadecimal digits, and the read errors of load().
    QString cardKey() const;
    // Raises "读卡密钥必须是12位十六进制数字" for anything else; stores it upper-case.
    void setCardKey(const QString &hex12) const;

    QString staffCode() const;
    void setStaffCode(const QString &code) const;

    // 12 characters 0-9, A-F or a-f, nothing around them.
    static bool isValidCardKey(const QString &text);

    // The whole file: an empty object when it does not exist or is empty.
    // Raises "读取密钥文件失败[path]: reason", EUnsafeSecretFile or
    // "密钥文件格式错误[path]".
    Json load() const;
    // Replaces the file with `secrets` (an object), mode 0600, atomically
    // (AtomicFile): on any failure the old file stays whole.
    // Raises "保存密钥文件失败[path]: reason".
    void save(const Json &secrets) const;

private:
    void setMember(const char *name, const QString &value) const;

    QString m_path;
};
