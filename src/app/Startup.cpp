#include "app/Startup.h"

#include "audio/Sound.h"
#include "domain/SearchBusinessItems.h"
#include "domain/SearchItemInfo.h"
#include "foundation/FileInfo.h"
#include "foundation/FileLog.h"
#include "foundation/Health.h"
#include "foundation/InputMonitor.h"
#include "foundation/MessageQueue.h"
#include "foundation/Paths.h"
#include "foundation/Setting.h"
#include "outbox/Outbox.h"
#include "ui/AppStyle.h"

#include <QApplication>
#include <QDir>

ModuleList BuildModuleList()
{
    ModuleList m;
    m.add(QStringLiteral("FileLog"), [] { TFileLog::InitializeModule(QmrPaths::logRoot()); });
    m.add(QStringLiteral("DataRoot"), [] { QDir().mkpath(QmrPaths::dataRoot()); });
    m.add(QStringLiteral("Settings"), [] { Settings::Initialize(QmrPaths::settingsFile()); });
    m.add(
        QStringLiteral("Sound"),
        [] {
            SoundModule::Start();
            PreloadSound(SoundCue::Button); // the keyboard's click must not lag on the first key
        },
        [] { SoundModule::Stop(); });
    m.add(
        QStringLiteral("InputMonitor"), [] { InputMonitorModule::Start(); },
        [] { InputMonitorModule::Stop(); });
    m.add(QStringLiteral("FileInfo"), [] { GetFileInfo(); });
    m.add(
        QStringLiteral("Health"), [] { Health::Start(); }, [] { Health::Stop(); });
    // Corrections and paid trays' logs queue from the first screen on.
    m.add(
        QStringLiteral("Outbox"), [] { OutboxModule::Initialize(); }, [] { OutboxModule::Finalize(); });
    // The search indexes exist empty from here; the window fills them once it
    // has read the shop.
    m.add(
        QStringLiteral("SearchBusinessItems"), [] { SearchBusinessItems::Start(); },
        [] { SearchBusinessItems::Stop(); });
    m.add(
        QStringLiteral("SearchItemInfo"), [] { SearchItemInfo::Start(); }, [] { SearchItemInfo::Stop(); });
    m.add(
        QStringLiteral("MessageThread"), [] { MessageQueueModule::Start(); },
        [] { MessageQueueModule::Stop(); });
    m.add(QStringLiteral("DefaultFont"), [] { QApplication::setFont(DefaultFont()); });
    m.add(QStringLiteral("AppStyle"), [] { AppStyle::Apply(); });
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
