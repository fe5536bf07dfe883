#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>

// The zip archives of a dish's photos, in memory (nothing of them touches the
// disk outside the dish's folder). The archives come from the AI server, so
// extraction takes only plain files with plain names into the one folder,
// within fixed bounds.
namespace ImageZip {

constexpr int MaxEntries = 500;
constexpr int64_t MaxTotalBytes = 200LL * 1024 * 1024;

struct TUnzipResult {
    int Extracted = 0;
    QStringList Skipped; // "<name>: <reason>" per entry left out
    bool Complete() const { return Skipped.isEmpty(); }
};

// Extracts every acceptable entry of AZip into AFolder. Entries whose names
// are not one plain file name (absolute, "..", subfolders, a leading dot,
// control characters), folders, links and encrypted entries are skipped and
// listed. An archive that cannot be read, that holds more than MaxEntries
// entries or more than MaxTotalBytes uncompressed raises
// "UnZip(Dst:[%s],Src:[%s]):%s" (ASource names where the bytes came from)
// and leaves nothing it extracted in AFolder.
TUnzipResult UnZipImg(const QByteArray &AZip, const QString &AFolder, const QString &ASource);

// A zip archive (Deflate) of every plain file directly in AFolder, at the
// archive's root under its own name. Raises "ZipDir(Dst:[%s],Src:[%s]):%s".
QByteArray ZipImg(const QString &AFolder, const QString &ADestination = QStringLiteral("memory"));

// Whether AName is one plain file name that may be written into a folder.
bool IsPlainFileName(const QString &AName);

} // namespace ImageZip
