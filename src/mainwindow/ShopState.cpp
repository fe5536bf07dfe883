#include "mainwindow/ShopState.h"

#include "catering/CYSettle.h"
#include "catering/Catering.h"
#include "catering/CateringItems.h"

TShopState ReadShopState()
{
    TShopState s;
    CYProbeAITokenId();
    s.ShopName = CYGetShopInformation().Name;
    s.Items = CYGetItemInfo();
    // The index sorts its classes in the server's class order, which is read
    // once and kept: read it here, off the UI thread, before the index is built.
    QStringList classes;
    for (const TBusinessItem &item : std::as_const(s.Items))
        classes << item.SmallClass;
    SortSmallClass(classes);
    s.HideNotice = CYIsPluginEnabled(QStringLiteral("2001112"));
    s.MemberPlugin = CYIsPluginEnabled(QStringLiteral("2003070"));
    // Only asked when it matters, as the screen would.
    if (!s.MemberPlugin)
        s.MemberTopUpSetting = CYGetSysSettingValue(101502004, QString()) == QLatin1String("1");
    return s;
}
