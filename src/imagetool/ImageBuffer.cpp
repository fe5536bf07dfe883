/*
 * Turns an item code into the path of one direct child folder of the image buffer root, and
 * deletes, recreates or empties such folders. FolderOf and ResetFolder pass the code through
 * CheckItemCode before building a path from it; ClearFolder takes a ready path and does not check
 * it. Deletion goes through removeEntry, which reports no errors.
 */
#include "imagetool/ImageBuffer.h"

#include "foundation/Paths.h"
#include "foundation/QmrError.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace ImageBuffer {

namespace {

QString codeFault(const QString &ACode)
{
    // An empty code would make ResetFolder's path the root itself, and deleting that would take
    // the folders of the other dishes along.
    if (ACode.isEmpty())
        return QStringLiteral("编码为空");
    // Counted in UTF-16 units: 64 pass, 65 do not.
    if (ACode.size() > MaxCodeLength)
        return QStringLiteral("超过%1个字符").arg(MaxCodeLength);
    // Covers "." and ".." as well as hidden names.
    if (ACode.startsWith(QLatin1Char('.')))
        return QStringLiteral("不能以.开头");
    for (const QChar c : ACode) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("含有路径分隔符");
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control)
            return QStringLiteral("含有控制字符");
        if (c.isSurrogate() || c.category() == QChar::Other_Format)
            return QStringLiteral("含有不可见字符");
    }
    return {};
}

// Removes APath without following a link at APath; a folder goes with its content.
void removeEntry(const QString &APath)
{
    struct stat st {};
    const QByteArray native = QFile::encodeName(APath);
    if (::lstat(native.constData(), &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        // QDir::removeRecursively deletes links as links and descends only into real folders.
        QDir(APath).removeRecursively();
    } else {
        ::unlink(native.constData());
    }
}

} // namespace

void CheckItemCode(const QString &ACode)
{
    const QString fault = codeFault(ACode);
    if (!fault.isEmpty())
        throw QmrError(
            QStringLiteral("品项编码不能用作文件夹名[%1]: %2").arg(ACode.left(MaxCodeLength), fault));
}

QString FolderOf(const QString &ACode)
{
    CheckItemCode(ACode);
    return QmrPaths::imageBufferRoot() + QLatin1Char('/') + ACode + QLatin1Char('/');
}

QString ResetFolder(const QString &ACode)
{
    CheckItemCode(ACode);
    const QString root = QmrPaths::imageBufferRoot();
    if (!QDir().mkpath(root))
        throw QmrError(QStringLiteral("无法创建图片缓存文件夹[%1]").arg(root));
    // mkpath must come first: canonicalFilePath gives an empty string for a path that does not
    // exist.
    const QString resolvedRoot = QFileInfo(root).canonicalFilePath();
    if (resolvedRoot.isEmpty())
        throw QmrError(QStringLiteral("无法解析图片缓存文件夹[%1]").arg(root));
    const QString folder = resolvedRoot + QLatin1Char('/') + ACode;
    // The code is one plain name, so the folder is a direct child of the
    // resolved root; checked once more so no later change can widen it.
    if (QFileInfo(folder).absolutePath() != resolvedRoot)
        throw QmrError(QStringLiteral("图片缓存文件夹不在ImageBuffer内[%1]").arg(folder));
    removeEntry(folder);
    const QByteArray native = QFile::encodeName(folder);
    // mkdir fails on an existing name, so a folder that removeEntry could not delete shows up here
    // as an error and is not handed out with old content.
    if (::mkdir(native.constData(), 0700) != 0)
        throw QmrError(QStringLiteral("无法创建图片缓存文件夹[%1]: %2")
                           .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
    return folder + QLatin1Char('/');
}

void ClearFolder(const QString &AFolder)
{
    QDir dir(AFolder);
    // Hidden and System bring in dot files and broken links, which would otherwise stay behind.
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        removeEntry(dir.filePath(name));
}

} // namespace ImageBuffer
