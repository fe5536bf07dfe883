/*
 * Keeps the lines of a bill in display order, merges equal dishes of a tray, and pairs bill lines
 * with preview prices. TBillLines sorts whatever SetData is given and numbers each line, and later
 * edits find their line by that number. TItemMerge keeps the merged lines in a list, with a hash
 * from merge key to list position. The BillPreview functions keep no state and return one entry
 * per bill line, in the same order.
 */
#include "domain/BillLines.h"

#include "catering/CateringItems.h"
#include "foundation/QmrError.h"

#include <algorithm>

bool TBillLines::Less(const TItemData &a, const TItemData &b)
{
    if (a.GroupIndex != b.GroupIndex)
        return a.GroupIndex < b.GroupIndex;
    if (a.Index != b.Index)
        return a.Index < b.Index;
    return QStringView(a.Name).compare(QStringView(b.Name), Qt::CaseSensitive) < 0;
}

void TBillLines::Sort(QList<TItemData> &lines)
{
    std::stable_sort(lines.begin(), lines.end(), &TBillLines::Less);
}

void TBillLines::SetData(const QList<TItemData> &lines)
{
    QList<TItemData> sorted = lines;
    Sort(sorted);
    m_lines.clear();
    m_lines.reserve(sorted.size());
    for (const TItemData &d : sorted)
        m_lines.append(Line{m_nextId++, d});
}

void TBillLines::Clear()
{
    m_lines.clear();
}

QList<TItemData> TBillLines::GetData() const
{
    QList<TItemData> out;
    out.reserve(m_lines.size());
    for (const Line &l : m_lines)
        out.append(l.Data);
    return out;
}

qsizetype TBillLines::IndexOfId(LineId id) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].Id == id)
            return i;
    return -1;
}

qsizetype TBillLines::IndexOfKey(const QString &key) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i)
        if (m_lines[i].Data.Key == key)
            return i;
    return -1;
}

// The pointer leads into m_lines, so it must not be kept across a call that changes the lines. An
// unknown id gives null.
const TBillLines::Line *TBillLines::ById(LineId id) const
{
    const qsizetype i = IndexOfId(id);
    return i < 0 ? nullptr : &m_lines[i];
}

bool TBillLines::SetAmount(LineId id, Currency amount)
{
    const qsizetype i = IndexOfId(id);
    if (i < 0)
        return false;
    // The amount plays no part in Less, so the order still holds without sorting again.
    m_lines[i].Data.Amount = amount;
    return true;
}

bool TBillLines::Remove(LineId id)
{
    const qsizetype i = IndexOfId(id);
    if (i < 0)
        return false;
    m_lines.removeAt(i);
    return true;
}

// Rounding is done line by line, before adding: 0.5 and 1.2 count as 1 + 2 = 3 dishes, although
// their sum of 1.7 would round to 2.
Currency TBillLines::DataCount() const
{
    int64_t whole = 0; // in dishes
    for (const Line &l : m_lines) {
        const int64_t s = l.Data.Amount.scaled();
        // Round up towards the next whole dish (C++ division truncates towards zero).
        int64_t dishes = s / Currency::Scale;
        // Only a positive remainder adds a dish: 1.5 becomes 2, while -1.5 has already been
        // truncated to -1, which is its rounding up.
        if (s % Currency::Scale > 0)
            ++dishes;
        if (__builtin_add_overflow(whole, dishes, &whole))
            return Currency::fromScaled(INT64_MAX);
    }
    // A count too large to be held as currency is clamped to the nearest end of the range instead
    // of failing.
    return Currency::fromUnits(whole).value_or(Currency::fromScaled(whole < 0 ? INT64_MIN : INT64_MAX));
}

QString TItemMerge::MergeKey(const TItemData &item)
{
    // Tray 2 with key "A01:2" gives "(G:2)A01:2".
    return QStringLiteral("(G:%1)%2").arg(QString::number(int(item.GroupIndex)), item.Key);
}

Currency TItemMerge::MergeItem(const TItemData &AItem)
{
    const QString key = MergeKey(AItem);
    TItemData entry = AItem;
    auto it = m_index.constFind(key);
    if (it != m_index.constEnd()) {
        const auto sum = m_values[*it].Amount.checkedAdd(AItem.Amount);
        // Thrown before anything is written, so the stored line keeps its old amount.
        if (!sum)
            throw QmrError(QStringLiteral("数量超出范围: ") + AItem.Name);
        entry.Amount = *sum;
        m_values[*it] = entry;
    } else {
        // The size before the append is the position the new line will get. Lines are never taken
        // out of m_values, so stored positions stay right.
        m_index.insert(key, m_values.size());
        m_values.append(entry);
    }
    return entry.Amount;
}

void TItemMerge::MergeItems(const QList<TItemData> &AItems)
{
    // If one item raises, those before it stay merged.
    for (const TItemData &item : AItems)
        MergeItem(item);
}

std::optional<TItemData> TItemMerge::Find(const QString &mergeKey) const
{
    auto it = m_index.constFind(mergeKey);
    if (it == m_index.constEnd())
        return std::nullopt;
    return m_values[*it];
}

namespace BillPreview {

QList<TSelectedItem> ToSelectedItems(const QList<TItemData> &lines)
{
    QList<TSelectedItem> out;
    out.reserve(lines.size());
    for (const TItemData &l : lines) {
        TSelectedItem s;
        ParseSelectedItemKey(l.Key, s);
        s.Name = l.Name;
        s.Amount = l.Amount;
        out.append(s);
    }
    return out;
}

QStringList MatchPrices(const QList<TItemData> &lines, const QList<TPreviewItem> &items)
{
    const auto priceOf = [](const TPreviewItem &p) { return QStringLiteral("￥") + p.OrigSubTotal; };
    QList<QString> codes;
    codes.reserve(lines.size());
    for (const TItemData &l : lines) {
        TSelectedItem s;
        ParseSelectedItemKey(l.Key, s);
        codes.append(s.Code);
    }

    QStringList out;
    out.reserve(lines.size());
    bool byPosition = items.size() == lines.size();
    // One disagreeing position gives up matching by position for the whole bill. When it holds,
    // two lines of the same dish each get their own price.
    for (qsizetype i = 0; byPosition && i < lines.size(); ++i)
        byPosition = items[i].Key == codes[i] || items[i].Key == lines[i].Key;
    if (byPosition) {
        for (const TPreviewItem &p : items)
            out.append(priceOf(p));
        return out;
    }

    QHash<QString, qsizetype> first; // key -> first preview line with it
    for (qsizetype i = 0; i < items.size(); ++i)
        first.insert(items[i].Key, first.value(items[i].Key, i));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // With lines "A01:2", "B02" and a preview of "B02", "A01", the first line misses by full
        // key and then finds "A01" at position 1 by its code.
        auto it = first.constFind(lines[i].Key);
        if (it == first.constEnd())
            it = first.constFind(codes[i]);
        out.append(it == first.constEnd() ? QStringLiteral("-") : priceOf(items[*it]));
    }
    return out;
}

} // namespace BillPreview
