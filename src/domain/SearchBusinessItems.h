#pragma once

// The index over the sellable items of the cashier screen: pinyin initials
// for the keyboard searches, small classes for the class strip, and the names
// of item codes. One shared index, used on the UI thread only; it exists from
// Start to Stop (module start-up) and is empty until the first Refresh.

#include "catering/CateringTypes.h"
#include "domain/Search.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace SearchBusinessItems {

void Start();
void Stop();
bool IsStarted();

// Reads the sellable items from the catering server and rebuilds the index,
// the item names and the class list, then takes a new refresh id. The new
// state replaces the old one only once it is complete: a failed load is
// raised to the caller and leaves index, names, classes and id as they were.
// Raises "搜索索引未创建" when the module is not started.
void Refresh();
// The same over items already read (the part of Refresh after the load).
void Load(const QList<TBusinessItem> &AItems);

// A new GUID text at every successful refresh; empty before the first. The
// window compares it with what its panels were built from.
QString GetRefreshID();
// The distinct small classes of the items, in the catering server's class
// order; classes the server does not list follow in the order they first occur.
QStringList GetSmallClasses();
// The name of the item with that code, or the code itself when there is none.
QString GetItemName(const QString &AKey);
TSearchCharSet GetFirstSearchKeys();
// The items whose initials hold the text (converted to search characters;
// see TSearch), in the server's order, at most AMax of them when AMax is not
// negative; ANextKeys gets the letters that can follow over all matches.
QList<TBusinessItem> SearchByPY(const QString &AText, TSearchCharSet &ANextKeys, qsizetype AMax = -1);
// The items of a small class, in the server's order.
QList<TBusinessItem> GetItemsBySmallClass(const QString &ASmallClass);

// The shared index itself (empty while the module is stopped).
const TSearch<TBusinessItem> &Index();

} // namespace SearchBusinessItems
