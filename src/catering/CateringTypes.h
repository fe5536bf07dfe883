#pragma once

#include "foundation/Currency.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <cstdint>

// Records the catering server's answers are read into.

// The shop as the server describes it.
struct TShopInfo {
    QString ID;
    QString Code;
    QString Name;
    QString GID; // central (head-office) shop
    QString GName;
};

// The brand shown on the main window. ICON holds the downloaded logo; empty
// means no logo. QByteArray shares its buffer, so every copy handed out is the
// module's one image, never copied and never freed under a caller.
struct TBOInfo {
    QString Title;
    QByteArray ICON;

    bool hasIcon() const { return !ICON.isEmpty(); }
};

// One sellable item of the cashier screen.
struct TBusinessItem {
    QString Key;       // item code
    int32_t Sped = -1; // size id, -1 for none
    QString Name;
    QString SmallClass;   // small class name
    QString Price;        // as the server writes it
    QString PromotePrice; // as the server writes it
    QString PY;           // search initials
    QString UnitName;
};

// One dish of the archive (dish-image tool). The IMP_ fields belong to the AI
// server's side and are filled by the tool itself.
struct TItemInfo {
    QString Key;
    QString Name;
    QString BCCode;
    QString BCName;
    QString SCCode;
    QString SCName;
    QString BrandCode;
    QString BrandName;
    QString PY;
    int32_t IMP_ImgCount = 0;
    bool IMP_Active = false;
    bool IMP_Builded = false;
    QDateTime IMP_CreateTime;
};

// One price plan (business mode).
struct TBusinessMode {
    QString ID;
    QString Code;
    QString Name;
};

// One bill line as the price request sends it.
struct TSelectedItem {
    QString Code;
    QString Name;
    int32_t Sped = -1;
    Currency Amount; // the quantity
};

// One priced line of a preview.
struct TPreviewItem {
    QString Key;
    QString OrigSubTotal;
    QString Discount;
};

// One price preview. Totals stay the server's texts; Context is the server's
// whole "data" object, handed back when the bill is settled.
struct TPreviewItems {
    QString OrigSubTotal;
    QString lastTotal;
    QString DiscMoneyTotal;
    QString WipeMoney;
    QString MemPriceToTal;
    QString PromotePriceToTal;
    QList<TPreviewItem> Items;
    QString Context;

    // Totals "0" and no lines; Context is left alone.
    void Init();
    bool IsEmpty() const { return Items.isEmpty(); }
};
