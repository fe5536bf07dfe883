#pragma once

#include "ai/AiRecords.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <vector>

class TFileLog;

// The boxes of one answer, as the answer record holds them.
using TAiPredictDataArray = std::remove_cvref_t<decltype(TAiPredict{}.Data)>;

// Receives a final result: the dishes of the tray, or an empty array when the
// tray is gone (or the stabiliser was cleared).
using TAddOrderProc = std::function<void(const TAiPredictDataArray &AData)>;

// One dish of a composition and how often it occurs. The count is 32-bit so
// that a tray with hundreds of boxes of one dish is still told apart.
struct TCacheItem {
    QString Key;
    uint32_t Count = 0;
    bool operator==(const TCacheItem &) const = default;
};
using TCacheItems = std::vector<TCacheItem>;

namespace TCacheItemsHelper {
// The composition of one answer: each dish key with its number of boxes, in
// the order the keys first occur.
TCacheItems Create(const TAiPredict &AData);
} // namespace TCacheItemsHelper

// Turns the flickering stream of answers into decisions: a tray is final (its
// dishes are reported once), or it is gone (an empty result is reported).
// Answers are compared only by which dishes they hold and how many of each.
// Used only by the recognition worker thread; it has no lock of its own.
class TPredictList {
public:
    // Reads the setting "how many equal answers make a changed tray final".
    using MatchingCountSource = std::function<int32_t()>;

    // `ALog` is not owned and may be null. Without a source the process-wide
    // settings are read (through their guarded snapshot).
    explicit TPredictList(TFileLog *ALog, MatchingCountSource matchingCount = {});

    void AddData(const TAiPredict &AData);
    // Forgets the run and the last report, then reports an empty result.
    void Clear();

    // True when both hold the same keys with the same counts, in any order.
    static bool SameCounts(const TCacheItems &A, const TCacheItems &B);

    uint32_t MatchingCount() const { return FMatchingCount; }
    void SetOnAddOrder(TAddOrderProc proc) { FAddOrderProc = std::move(proc); }

private:
    void StartRun(TCacheItems &&items);
    void DoAddOrder(const TAiPredict &AData, TCacheItems &&items);
    void LogReport(const QString &what);

    // Saturates instead of wrapping: a tray left standing for a very long
    // time must not look like a first answer again.
    uint32_t FMatchingCount = 0;
    TCacheItems FCache;
    TCacheItems FLastAddOrderCache;
    TFileLog *FLog = nullptr;
    TAddOrderProc FAddOrderProc;
    MatchingCountSource FMatchingCountSource;
};
