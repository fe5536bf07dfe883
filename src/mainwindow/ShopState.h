#pragma once

#include "domain/SearchBusinessItems.h"

#include <QList>
#include <QString>

// What the window shows of the shop and the catering server's switches,
// read off the UI thread in one go (the reads are server calls) and applied
// on the UI thread when they are all in.
struct TShopState {
    QString ShopName;
    // Plugin "2001112": the maker's notice in the bottom bar is hidden.
    bool HideNotice = false;
    // Plugin "2003070": member prices are the catering system's own (no
    // whole-bill discount here, member top-up offered).
    bool MemberPlugin = false;
    // The server's setting value 101502004 is "1": member top-up offered.
    bool MemberTopUpSetting = false;
    // The search index over the sellable items, built with the reads (it is
    // sorted by the server's class order, itself a server call); the window
    // installs it when it applies the rest.
    SearchBusinessItems::TPrepared Index;
};

// The server calls behind TShopState, in the window's order: the token probe,
// the shop, the sellable items and the flags. Runs on any thread but the UI
// thread; raises the first failure.
TShopState ReadShopState();
