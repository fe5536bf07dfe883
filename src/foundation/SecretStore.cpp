#include "foundation/SecretStore.h"

#include "foundation/AtomicFile.h"
#include "foundation/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

SecretStore::SecretStore() : m_path(QmrPaths::secretFile()) {}

SecretStore::SecretStore(QString path) : m_path(std::move(path)) {}

bool SecretStore::isValidCardKey(const QString &text)
{
    if (text.size() != 12)
        return false;
    for (const QChar c : text)
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) ||
              (c >= QLatin1Char('A') && c <= QLatin1Char('F')) ||
              (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    return true;
}

Json SecretStore::load() const
{
    QFile file(m_path);
    if (!file.exists())
        return Json::object();
    if (!file.open(QIODevice::ReadOnly))
        throw QmrError(QStringLiteral("读取密钥文件失败[%1]: %2").arg(m_path, file.errorString()));
    // Looked at through the open descriptor, so it is the file that is read.
    struct stat st {};
    if (::fstat(file.handle(), &st) != 0)
        throw QmrError(QStringLiteral("读取密钥文件失败[%1]: %2").arg(m_path, qt_error_string(errno)));
    if (st.st_uid != ::geteuid() || (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw EUnsafeSecretFile(QStringLiteral("密钥文件权限不安全[%1]").arg(m_path));
    if (file.size() > MaxFileBytes)
        throw QmrError(QStringLiteral("读取密钥文件失败[%1]: 文件过大").arg(m_path));
    const QByteArray bytes = file.read(MaxFileBytes + 1);
    if (bytes.trimmed().isEmpty())
        return Json::object();
    Json parsed;
    try {
        parsed = qjson::parse(bytes);
    } catch (const QmrError &) {
        // The parser's message may quote the file's text, which is secret.
        throw QmrError(QStringLiteral("密钥文件格式错误[%1]").arg(m_path));
    }
    if (!parsed.is_object())
        throw QmrError(QStringLiteral("密钥文件格式错误[%1]").arg(m_path));
    return parsed;
}

void SecretStore::save(const Json &secrets) const
{
    auto fail = [this](const QString &reason) {
        return QmrError(QStringLiteral("保存密钥文件失败[%1]: %2").arg(m_path, reason));
    };
    if (!secrets.is_object())
        throw fail(QStringLiteral("内容必须是JSON对象"));
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        throw fail(QStringLiteral("无法创建目录"));

    try {
        AtomicFile::Options options;
        options.mode = 0600;
        AtomicFile::write(m_path, qjson::dumpIndented(secrets, 2), options);
    } catch (const QmrError &e) {
        throw fail(e.message());
    }
}

QString SecretStore::cardKey() const
{
    const Json secrets = load();
    const Json *member = qjson::find(secrets, CardKeyMember);
    if (!member || member->is_null())
        return QString();
    const QString key = member->is_string() ? qjson::toText(*member).trimmed() : QStringLiteral("?");
    if (key.isEmpty())
        return key;
    if (!isValidCardKey(key))
        throw QmrError(QStringLiteral("密钥文件中的读卡密钥无效"));
    return key.toUpper();
}

void SecretStore::setCardKey(const QString &hex12) const
{
    if (!isValidCardKey(hex12))
        throw QmrError(QStringLiteral("读卡密钥必须是12位十六进制数字"));
    setMember(CardKeyMember, hex12.toUpper());
}

QString SecretStore::staffCode() const
{
    return qjson::getString(load(), StaffCodeMember);
}

void SecretStore::setStaffCode(const QString &code) const
{
    setMember(StaffCodeMember, code);
}

void SecretStore::setMember(const char *name, const QString &value) const
{
    Json secrets = load();
    // Any letter case counts as the member, so the file never holds two.
    for (auto it = secrets.begin(); it != secrets.end();) {
        if (QString::fromStdString(it.key()).compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            it = secrets.erase(it);
        else
            ++it;
    }
    secrets[name] = qjson::toStd(value);
    save(secrets);
}
