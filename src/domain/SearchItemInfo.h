#pragma once

// The index over the dish archive of the dish-image tool: the same kind of
// pinyin search as the cashier's items, over TItemInfo, with the big and the
// small class as filters. One shared index from Start to Stop, UI thread only.

#include "catering/CateringTypes.h"
#include "domain/Search.h"
#include "foundation/OffUi.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace SearchItemInfo {

void Start();
void Stop();
bool IsStarted();

// Reads the archive of a price plan (all dishes for an empty plan id) and
// builds the new index and class list off the UI thread (OffUi); on the UI
// thread they replace the old ones and AOnDone runs. A failed load gives
// AOnError its message and leaves the previous state. When AContext goes
// first its request is cancelled and nothing runs; an older refresh that
// ends after a newer one changes nothing. Raises "搜索索引未创建" when the
// module is not started.
void Refresh(const QString &APlanId, QObject *AContext, std::function<void()> AOnDone,
             OffUi::ErrorHandler AOnError);

// The distinct SCName values in the catering server's class order.
QStringList GetSmallClasses();
TSearchCharSet GetFirstSearchKeys();
QList<TItemInfo> SearchByPY(const QString &AText, TSearchCharSet &ANextKeys);
// The dishes of a small class / a big class, in archive order.
QList<TItemInfo> GetItemsBySmallClass(const QString &ASCName);
QList<TItemInfo> GetItemsByBigClass(const QString &ABCName);

const TSearch<TItemInfo> &Index();

} // namespace SearchItemInfo
