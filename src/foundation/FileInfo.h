#pragma once

#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>

// The version block of the running program. Linux executables carry no
// version resource, so the fields are compiled in from the build's version.
struct TFileInfo {
    QString CommpanyName;
    QString FileDescription;
    QString Version;
    QString InternalName;
    QString LegalCopyright;
    QString LegalTrademarks;
    QString OriginalFileName;
    QString ProductName;
    QString ProductVersion;
    QString Comments;
    std::array<uint32_t, 13> VsFixedFileInfo{};
    QStringList CustomFieldValue;
};

// Fills `info` from the version block of the program; gives false (leaving
// `info` as it was) for any other file. Every requested extra key gets a slot,
// empty when the block has no such key.
bool ReadFileInfo(const QString &fileName, TFileInfo &info, const QStringList &customFields = {});
// A copy of the running program's version block, read once at module start.
TFileInfo GetFileInfo();
