#include "foundation/Paths.h"

#include "foundation/QmrError.h"

#include <QDir>
#include <QFileInfo>
#include <mutex>

namespace QmrPaths {

namespace {
std::mutex g_mutex;
QString g_override;
} // namespace

QString executablePath()
{
    // On Linux this link points to the running binary, so resolving it gives the real path
    // whatever the working directory is.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

QString executableName()
{
    return QFileInfo(executablePath()).fileName();
}

void setDataRoot(const QString &root)
{
    std::lock_guard lock(g_mutex);
    // An empty root clears the override, so dataRoot() falls back to QMR_HOME or the executable's
    // folder.
    g_override = root.isEmpty() ? QString() : QDir(root).absolutePath();
}

QString dataRoot()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_override.isEmpty())
            return g_override;
    }
    const QString env = qEnvironmentVariable("QMR_HOME");
    if (!env.isEmpty())
        return QDir(env).absolutePath();
    return QFileInfo(executablePath()).absolutePath();
}

void checkDataRoot(const QString &root)
{
    const QFileInfo info(root);
    if (info.exists() && !info.isDir())
        throw QmrError(QStringLiteral("数据目录不是文件夹[%1]").arg(info.absoluteFilePath()));
    if (!info.exists() && !QFileInfo(info.absolutePath()).isDir())
        throw QmrError(QStringLiteral("数据目录不存在, 其上级目录也不存在[%1]").arg(info.absoluteFilePath()));
}

void makeDataRoot(const QString &root)
{
    checkDataRoot(root);
    const QFileInfo info(root);
    if (!info.exists() && !QDir().mkdir(info.absoluteFilePath()) && !QFileInfo(root).isDir())
        throw QmrError(QStringLiteral("创建数据目录失败[%1]").arg(info.absoluteFilePath()));
}

QString settingsFile()
{
    return dataRoot() + QStringLiteral("/QMR.Setting");
}
QString secretFile()
{
    return dataRoot() + QStringLiteral("/QMR.Secret");
}
QString logRoot()
{
    return dataRoot() + QStringLiteral("/Logs/");
}
QString imageBufferRoot()
{
    return dataRoot() + QStringLiteral("/ImageBuffer");
}
QString instanceLockFile()
{
    return dataRoot() + QStringLiteral("/QMRClient.lock");
}

} // namespace QmrPaths
