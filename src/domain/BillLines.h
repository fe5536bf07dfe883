#pragma once

#include "domain/ItemData.h"

#include <QHash>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

// The lines of the bill panel in display order, as a plain model the widgets
// sit on. Every line carries an id of its own, so a row acts on exactly the
// line it shows even when the same dish is on the bill twice (two trays).
class TBillLines {
public:
    using LineId = uint64_t;
    struct Line {
        LineId Id = 0;
        TItemData Data;
    };

    // Display order: tray, then index within the tray, then name (ordinal,
    // code unit by code unit). Equal lines keep their given order.
    static bool Less(const TItemData &a, const TItemData &b);
    static void Sort(QList<TItemData> &lines);

    // Replaces every line (sorted); old ids are never reused.
    void SetData(const QList<TItemData> &lines);
    void Clear();
    QList<TItemData> GetData() const;
    const QList<Line> &Lines() const { return m_lines; }
    qsizetype Count() const { return m_lines.size(); }
    bool IsEmpty() const { return m_lines.isEmpty(); }

    qsizetype IndexOfId(LineId id) const;
    // The first line with that key, in any tray; -1 when none.
    qsizetype IndexOfKey(const QString &key) const;
    const Line *ById(LineId id) const;

    bool SetAmount(LineId id, Currency amount);
    bool Remove(LineId id);

    // The number of dishes: each line's amount rounded up to a whole number.
    Currency DataCount() const;

private:
    QList<Line> m_lines;
    LineId m_nextId = 1;
};

// Merging lines into one line per dish and tray: the key "(G:%d)%s" of tray
// number and item key. Lines of different trays never merge.
class TItemMerge {
public:
    static QString MergeKey(const TItemData &item);

    // Adds the stored amount of the same dish and tray to AItem's; the entry
    // becomes AItem with the sum (name, flags and index are AItem's). Gives the
    // sum. Raises when the sum leaves the currency range.
    Currency MergeItem(const TItemData &AItem);
    void MergeItems(const QList<TItemData> &AItems);

    // The merged lines in the order their keys first came.
    QList<TItemData> Values() const { return m_values; }
    std::optional<TItemData> Find(const QString &mergeKey) const;
    bool IsEmpty() const { return m_values.isEmpty(); }

private:
    QHash<QString, qsizetype> m_index;
    QList<TItemData> m_values;
};

struct TPreviewItem;
struct TSelectedItem;

namespace BillPreview {

// The catering lines of a bill: the code before the first colon of each key
// and the size id after it (-1 without one or when it is no integer).
QList<TSelectedItem> ToSelectedItems(const QList<TItemData> &lines);

// The price text of each line ("￥" and the preview line's original subtotal),
// "-" where the preview has none. The preview names lines by item code only,
// so a sized dish ("A01:2") would find nothing by its key: preview lines are
// taken by position when there are as many as bill lines and every position's
// code agrees; otherwise each line takes the first preview line with its full
// key, or else the first with its item code.
QStringList MatchPrices(const QList<TItemData> &lines, const QList<TPreviewItem> &items);

} // namespace BillPreview
