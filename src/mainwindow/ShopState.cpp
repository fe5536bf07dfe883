/*
 * Gathers the shop's name, item index and feature switches from the catering server in one
 * blocking pass, so the window receives a complete state or, on failure, none at all.
 */
#include "mainwindow/ShopState.h"

#include "catering/CYSettle.h"
#include "catering/Catering.h"
#include "catering/CateringItems.h"

TShopState ReadShopState()
{
    TShopState s;
    CYProbeAITokenId();
    s.ShopName = CYGetShopInformation().Name;
    s.Index = SearchBusinessItems::Prepare(CYGetItemInfo());
    s.HideNotice = CYIsPluginEnabled(QStringLiteral("2001112"));
    s.MemberPlugin = CYIsPluginEnabled(QStringLiteral("2003070"));
    // Only asked when it matters, as the screen would.
    if (!s.MemberPlugin)
        s.MemberTopUpSetting = CYGetSysSettingValue(101502004, QString()) == QLatin1String("1");
    return s;
}
