/*
 * Reduces each answer to a list of dish counts and reports it only once it has repeated often
 * enough. AddData compares the new counts with the current run, then extends that run or starts
 * another. DoAddOrder records what was reported, and that record decides how many equal answers
 * the next report needs. Clear drops both the run and the record.
 */
#include "recognition/PredictList.h"

#include "foundation/FileLog.h"
#include "foundation/Setting.h"

#include <QHash>
#include <QStringList>
#include <limits>

namespace TCacheItemsHelper {

TCacheItems Create(const TAiPredict &AData)
{
    TCacheItems items;
    // Maps a key to its position in `items`; positions stay valid when push_back moves the
    // vector's storage.
    QHash<QString, size_t> index;
    for (const auto &box : AData.Data) {
        const QString &key = box.Food.ID;
        auto it = index.constFind(key);
        if (it == index.constEnd()) {
            index.insert(key, items.size());
            items.push_back({key, 1});
        } else if (items[*it].Count < std::numeric_limits<uint32_t>::max()) {
            ++items[*it].Count;
        }
    }
    return items;
}

} // namespace TCacheItemsHelper

TPredictList::TPredictList(TFileLog *ALog, MatchingCountSource matchingCount)
    : FLog(ALog), FMatchingCountSource(std::move(matchingCount))
{
    if (!FMatchingCountSource)
        FMatchingCountSource = [] { return Settings::Snapshot().MatchingCount; };
    // No handler is set yet, so this only resets the state and reports nothing.
    Clear();
}

bool TPredictList::SameCounts(const TCacheItems &A, const TCacheItems &B)
{
    // Adds up A and takes B away again, so order does not matter: a*2,b*1 equals b*1,a*2. A key
    // that reaches zero is erased, so whatever is left at the end is something B lacks.
    QHash<QString, uint64_t> counts;
    for (const auto &item : A)
        counts[item.Key] += item.Count;
    for (const auto &item : B) {
        auto it = counts.find(item.Key);
        if (it == counts.end() || *it == 0 || *it < item.Count)
            return false;
        if (*it == item.Count)
            counts.erase(it);
        else
            *it -= item.Count;
    }
    return counts.isEmpty();
}

void TPredictList::Clear()
{
    FMatchingCount = 0;
    FCache.clear();
    FLastAddOrderCache.clear();
    if (FAddOrderProc) {
        LogReport(QStringLiteral("清除"));
        FAddOrderProc({});
    }
}

void TPredictList::StartRun(TCacheItems &&items)
{
    FMatchingCount = 1;
    FCache = std::move(items);
}

void TPredictList::AddData(const TAiPredict &AData)
{
    TCacheItems items = TCacheItemsHelper::Create(AData);
    const size_t n = items.size();

    if (FMatchingCount == 0) {
        // The first answer after a clear is reported at once if it is empty; otherwise it only
        // opens a run.
        const bool empty = n == 0;
        StartRun(TCacheItems(items));
        if (empty)
            DoAddOrder(AData, std::move(items));
        return;
    }

    if (n == FCache.size() && (n == 0 || SameCounts(FCache, items))) {
        if (FMatchingCount < std::numeric_limits<uint32_t>::max())
            ++FMatchingCount;
    } else {
        StartRun(TCacheItems(items));
    }

    bool report = false;
    if (FLastAddOrderCache.empty()) {
        report = n > 0 && FMatchingCount == 2;
    } else if (n == 0) {
        report = FMatchingCount == 2;
    } else {
        // Compared wide: a negative setting never equals the count.
        const int64_t wanted = FMatchingCountSource();
        // Equality rather than "at least" makes a run report once. With a setting of 3, a changed
        // tray is reported on its third equal answer and not on the fourth.
        report = int64_t(FMatchingCount) == wanted && !SameCounts(FLastAddOrderCache, items);
    }
    if (report)
        DoAddOrder(AData, std::move(items));
}

void TPredictList::DoAddOrder(const TAiPredict &AData, TCacheItems &&items)
{
    FLastAddOrderCache = std::move(items);
    QStringList parts;
    for (const auto &item : FLastAddOrderCache)
        parts << QStringLiteral("%1*%2").arg(item.Key).arg(item.Count);
    LogReport(parts.isEmpty() ? QStringLiteral("空") : parts.join(QLatin1Char(',')));
    if (FAddOrderProc)
        FAddOrderProc(AData.Data);
}

void TPredictList::LogReport(const QString &what)
{
    if (!FLog)
        return;
    try {
        FLog->Log(TFileLog::LevelNormal, QStringLiteral("识别结果确定: ") + what);
    } catch (...) {
        // A report must reach the bill even when the log cannot be written.
    }
}
