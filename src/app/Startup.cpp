#include "app/Startup.h"

#include "foundation/FileInfo.h"
#include "foundation/FileLog.h"
#include "foundation/Paths.h"
#include "foundation/Setting.h"

#include <QApplication>
#include <QDir>

ModuleList BuildModuleList()
{
    ModuleList m;
    m.add(QStringLiteral("FileLog"), [] { TFileLog::InitializeModule(QmrPaths::logRoot()); });
    m.add(QStringLiteral("DataRoot"), [] { QDir().mkpath(QmrPaths::dataRoot()); });
    m.add(QStringLiteral("Settings"), [] { Settings::Initialize(QmrPaths::settingsFile()); });
    m.add(QStringLiteral("FileInfo"), [] { GetFileInfo(); });
    m.add(QStringLiteral("DefaultFont"), [] { QApplication::setFont(DefaultFont()); });
    return m;
}

QFont DefaultFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Microsoft YaHei"), QStringLiteral("Noto Sans CJK SC"),
                      QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans")});
    font.setPointSize(12);
    return font;
}
