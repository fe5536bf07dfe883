#pragma once

#include <QString>

// Where the program keeps its files. The data root stands in for "the
// executable's folder": $QMR_HOME when set, otherwise the folder of the
// running executable. Every path here ends without a slash unless noted.
namespace QmrPaths {

QString executablePath();
QString executableName(); // file name of the running executable
QString dataRoot();
// Overrides the data root for this process (qmrctl --home, tests).
void setDataRoot(const QString &root);

// A data root is created only where its parent folder exists, so a mistyped
// --home or QMR_HOME stops with an error instead of building a tree of
// folders. checkDataRoot raises QmrError when `root` is missing and so is its
// parent, or when it is no folder; makeDataRoot checks, then creates it.
void checkDataRoot(const QString &root);
void makeDataRoot(const QString &root);

QString settingsFile();     // <root>/QMR.Setting
QString secretFile();       // <root>/QMR.Secret
QString logRoot();          // <root>/Logs/  (with the trailing slash)
QString imageBufferRoot();  // <root>/ImageBuffer
QString instanceLockFile(); // <root>/QMRClient.lock

} // namespace QmrPaths
