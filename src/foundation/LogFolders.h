#pragma once

#include <QDate>
#include <QString>

// The folders below a log root: creating a day folder, and removing the day
// folders past the retention.
namespace LogFolders {

// Creates `folder` with every missing parent (mode 0750). Creation is
// serialised process-wide so two logs racing for the same new day folder
// do not trip over each other. Raises "创建目录失败[%s]: %s" when the folder
// still does not exist afterwards.
void makeFolder(const QString &folder);

// Removes, with everything in them, the immediate sub-folders of `root` named
// as a date "yyyy-MM-dd" that lies `retentionDays` or more days before
// `today`. Anything else is left alone. Symbolic links are never followed:
// a link named as a date is not a folder of ours, and a link inside an old
// folder is removed as a link, never its target. The first error ends the
// removal silently; folders not yet examined stay.
void removeOldDayFolders(const QString &root, const QDate &today, int retentionDays) noexcept;

} // namespace LogFolders
