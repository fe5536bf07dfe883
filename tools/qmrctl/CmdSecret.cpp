#include "Command.h"

#include "foundation/QmrError.h"
#include "foundation/SecretStore.h"
#include "foundation/StaffCode.h"

#include <cstdio>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace qmrctl {

// The store refuses a file others could read or change; the one running
// this tool is the one who can fix it, so the message says how.
QString unsafeSecretFileFix(const QString &path)
{
    const passwd *user = ::getpwuid(::geteuid());
    const QString owner = user ? QString::fromLocal8Bit(user->pw_name) : QString::number(::geteuid());
    return QStringLiteral("只允许文件的所有者读写, 修复: chown %1 '%2' && chmod 600 '%2'").arg(owner, path);
}

} // namespace qmrctl

// qmrctl secret ...: the owner-only secrets file QMR.Secret of the data root.
namespace {

using qmrctl::Args;

// "-" reads the value from the first line of standard input, so that it need
// not stand on the command line (shell history, process list).
QString secretArg(const Args &a)
{
    const QString v = a.positional(0);
    if (v != QLatin1String("-"))
        return v;
    std::string line;
    for (int c = std::getchar(); c != EOF && c != '\n'; c = std::getchar())
        line.push_back(char(c));
    return QString::fromStdString(line).trimmed();
}

template <typename F> auto withFixHint(const SecretStore &store, F &&run)
{
    try {
        return run();
    } catch (const EUnsafeSecretFile &e) {
        throw QmrError(e.message() + QLatin1Char('\n') + qmrctl::unsafeSecretFileFix(store.path()));
    }
}

const qmrctl::CommandRegistrar setCardKey(
    "secret set-card-key", "HEX12|-  store the card reader's key (12 hexadecimal digits; - reads stdin)",
    [](const Args &a) {
        const QString key = secretArg(a);
        const SecretStore store;
        // What the file holds afterwards is the answer, not what the write said.
        const QString stored = withFixHint(store, [&] {
            store.setCardKey(key);
            return store.cardKey();
        });
        if (stored != key.toUpper())
            throw QmrError(
                QStringLiteral("保存读卡密钥失败[%1]: 读回的密钥与写入的不一致").arg(store.path()));
        qmrctl::printJson(Json{{"file", qjson::toStd(store.path())},
                               {"CardKey", qjson::toStd(qmrctl::maskSecret(stored))}});
        return 0;
    });

// The code itself is never printed; what is shown is that the stored hash
// answers to it, read back from the file.
const qmrctl::CommandRegistrar setStaffCode(
    "secret set-staff-code", "DIGITS|-  store the staff code (4 to 12 digits, kept hashed; - reads stdin)",
    [](const Args &a) {
        const QString code = secretArg(a);
        const SecretStore store;
        const bool readBack = withFixHint(store, [&] {
            StaffCode::store(store, code);
            return StaffCode::matches(store.staffCode(), code);
        });
        if (!readBack)
            throw QmrError(
                QStringLiteral("保存员工密码失败[%1]: 读回的密码与写入的不一致").arg(store.path()));
        qmrctl::printJson(Json{{"file", qjson::toStd(store.path())}, {"StaffCode", "sha256"}});
        return 0;
    });

} // namespace
