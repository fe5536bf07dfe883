#pragma once

// The index over the sellable items of the cashier screen: pinyin initials
// for the keyboard searches, small classes for the class strip, and the names
// of item codes. One shared index, used on the UI thread only; it exists from
// Start to Stop (module start-up) and is empty until the first Refresh.

#include "catering/CateringTypes.h"
#include "domain/Search.h"
#include "foundation/OffUi.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace SearchBusinessItems {

struct State;
// An index, names and class list built and not yet in use.
using TPrepared = std::shared_ptr<State>;

void Start();
void Stop();
bool IsStarted();

// Reads the sellable items from the catering server and builds the new
// index, names and class list off the UI thread (OffUi); on the UI thread the
// new state then replaces the old one, takes a new refresh id and AOnDone
// runs. A failed load gives AOnError its message and leaves index, names,
// classes and id as they were. When AContext goes first its request is
// cancelled and nothing runs. An older refresh that ends after a newer one
// changes nothing. Raises "搜索索引未创建" when the module is not started.
void Refresh(QObject *AContext, std::function<void()> AOnDone, OffUi::ErrorHandler AOnError);
// The part of Refresh after the read, for items read elsewhere: Prepare
// builds the new state (it may ask the catering server for the class order
// once, so it runs off the UI thread, e.g. inside the task that read the
// items), Install puts it in place on the UI thread and takes a new refresh id.
// Install of an empty TPrepared changes nothing. Install raises "搜索索引未创建"
// when the module is not started.
TPrepared Prepare(const QList<TBusinessItem> &AItems);
void Install(TPrepared APrepared);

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
