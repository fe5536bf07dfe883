#pragma once

#include <QString>

// Where the program keeps its files. The data root stands in for "the
// executable's folder": $QMR_HOME when set, otherwise the folder of the
// running executable. Every path here ends without a slash unless noted.
namespace QmrPaths {

QString executablePath();
QString executableName();   // file name of the running executable
QString dataRoot();
// Overrides the data root for this process (qmrctl --home, tests).
void setDataRoot(const QString &root);

QString settingsFile();     // <root>/QMR.Setting
QString secretFile();       // <root>/QMR.Secret
QString logRoot();          // <root>/Logs/  (with the trailing slash)
QString imageBufferRoot();  // <root>/ImageBuffer
QString instanceLockFile(); // <root>/QMRClient.lock

} // namespace QmrPaths
