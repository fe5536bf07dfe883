/*
 * Answers version queries about the running executable from a key/value table built once out of
 * build-time constants. ReadFileInfo first checks that the path names this program, then copies
 * the table into the caller's struct through lookup and rebuilds the numeric block. GetFileInfo
 * runs that once and afterwards hands out copies of the result.
 */
#include "foundation/FileInfo.h"

#include "foundation/Paths.h"
#include "qmr_version.h"

#include <QFileInfo>
#include <map>

namespace {

const std::map<QString, QString> &versionBlock()
{
    static const std::map<QString, QString> block{
        {QStringLiteral("CompanyName"), QStringLiteral(QMR_COMPANY_NAME)},
        {QStringLiteral("FileDescription"), QString::fromUtf8(QMR_FILE_DESCRIPTION)},
        {QStringLiteral("FileVersion"), QStringLiteral(QMR_VERSION_STRING)},
        {QStringLiteral("InternalName"), QStringLiteral("QMRClient")},
        {QStringLiteral("LegalCopyright"), QString::fromUtf8(QMR_LEGAL_COPYRIGHT)},
        {QStringLiteral("OriginalFileName"), QStringLiteral("QMRClient")},
        {QStringLiteral("ProductName"), QStringLiteral(QMR_PRODUCT_NAME)},
        {QStringLiteral("ProductVersion"), QStringLiteral(QMR_VERSION_STRING)},
    };
    return block;
}

QString lookup(const QString &key)
{
    auto it = versionBlock().find(key);
    return it == versionBlock().end() ? QString() : it->second;
}

} // namespace

bool ReadFileInfo(const QString &fileName, TFileInfo &info, const QStringList &customFields)
{
    const QString own = QmrPaths::executablePath();
    // The comparison is made on the canonical path, so relative parts and symbolic links in
    // fileName are resolved first.
    if (fileName.isEmpty() || QFileInfo(fileName).canonicalFilePath() != own)
        return false;
    // A key the block lacks leaves its field untouched: LegalTrademarks and Comments keep whatever
    // the caller had in them.
    const auto set = [](QString &field, const QString &key) {
        if (versionBlock().count(key))
            field = lookup(key);
    };
    set(info.CommpanyName, QStringLiteral("CompanyName"));
    set(info.FileDescription, QStringLiteral("FileDescription"));
    set(info.Version, QStringLiteral("FileVersion"));
    set(info.InternalName, QStringLiteral("InternalName"));
    set(info.LegalCopyright, QStringLiteral("LegalCopyright"));
    set(info.LegalTrademarks, QStringLiteral("LegalTrademarks"));
    set(info.OriginalFileName, QStringLiteral("OriginalFileName"));
    set(info.ProductName, QStringLiteral("ProductName"));
    set(info.ProductVersion, QStringLiteral("ProductVersion"));
    set(info.Comments, QStringLiteral("Comments"));
    // The fixed block: signature, structure version, then file and product
    // versions as (major << 16 | minor, patch << 16 | build) pairs.
    info.VsFixedFileInfo = {};
    info.VsFixedFileInfo[0] = 0xFEEF04BD;
    info.VsFixedFileInfo[1] = 0x00010000;
    // Version 2.5.1 gives 0x00020005 here and 0x00010000 in the next pair, whose low half stays
    // zero. Elements 6 to 12 keep the zeros of the reset above.
    info.VsFixedFileInfo[2] = info.VsFixedFileInfo[4] = (uint32_t(QMR_VERSION_MAJOR) << 16) | uint32_t(QMR_VERSION_MINOR);
    info.VsFixedFileInfo[3] = info.VsFixedFileInfo[5] = uint32_t(QMR_VERSION_PATCH) << 16;
    info.CustomFieldValue.clear();
    // Values follow the order of customFields, so the caller matches them by index; duplicate keys
    // get a slot each.
    for (const QString &key : customFields)
        info.CustomFieldValue << lookup(key);
    return true;
}

TFileInfo GetFileInfo()
{
    static const TFileInfo info = [] {
        TFileInfo i;
        ReadFileInfo(QmrPaths::executablePath(), i);
        return i;
    }();
    return info;
}
