#pragma once

// The in-memory search index behind the pinyin keyboard searches: records
// are found by a typed run of characters inside one of their search values,
// or by a filter value, and every answer also tells which characters can
// follow the typed ones (the keys the on-screen keyboard leaves enabled).

#include "foundation/QmrError.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// A character a search value may hold: printable ASCII, ' ' (32) to '~' (126).
using TSearchChar = char16_t;
// A run of search characters (a search value or a typed sequence).
using TSearchChars = std::u16string;

constexpr TSearchChar SearchCharFirst = u' ';
constexpr TSearchChar SearchCharLast = u'~';

constexpr bool IsSearchChar(char16_t c)
{
    return c >= SearchCharFirst && c <= SearchCharLast;
}

// The search characters of a text: every character from 32 to 126 in order,
// all others dropped.
inline TSearchChars ToSearchChars(QStringView AText)
{
    TSearchChars out;
    out.reserve(size_t(AText.size()));
    for (QChar c : AText)
        if (IsSearchChar(c.unicode()))
            out.push_back(c.unicode());
    return out;
}

// A set of characters by code, 256 bits (32 bytes) wide: the same layout the
// keyboard takes for its enabled keys, so a search's next-key set is handed
// over as it is.
class TSearchCharSet {
public:
    static constexpr int Size = 256;

    constexpr TSearchCharSet() = default;
    // The characters of a text (those below 256).
    static TSearchCharSet FromString(QStringView AChars)
    {
        TSearchCharSet s;
        for (QChar c : AChars)
            s.Include(c.unicode());
        return s;
    }

    bool Contains(char16_t c) const { return c < Size && (m_bits[c >> 6] >> (c & 63)) & 1u; }
    void Include(char16_t c)
    {
        if (c < Size)
            m_bits[c >> 6] |= uint64_t(1) << (c & 63);
    }
    void Exclude(char16_t c)
    {
        if (c < Size)
            m_bits[c >> 6] &= ~(uint64_t(1) << (c & 63));
    }
    bool IsEmpty() const { return !(m_bits[0] | m_bits[1] | m_bits[2] | m_bits[3]); }
    int Count() const
    {
        int n = 0;
        for (uint64_t w : m_bits)
            n += __builtin_popcountll(w);
        return n;
    }
    void Clear() { m_bits = {}; }
    TSearchCharSet &operator|=(const TSearchCharSet &o)
    {
        for (size_t i = 0; i < m_bits.size(); ++i)
            m_bits[i] |= o.m_bits[i];
        return *this;
    }
    // The members in code order, as text (for logs and tests).
    QString ToString() const
    {
        QString out;
        for (int c = 0; c < Size; ++c)
            if (Contains(char16_t(c)))
                out.append(QChar(char16_t(c)));
        return out;
    }
    // Byte i holds the codes 8i to 8i+7, lowest code in the lowest bit.
    std::array<uint8_t, 32> Bytes() const
    {
        std::array<uint8_t, 32> b{};
        for (int i = 0; i < 32; ++i)
            b[size_t(i)] = uint8_t(m_bits[size_t(i) / 8] >> ((i % 8) * 8));
        return b;
    }

    friend bool operator==(const TSearchCharSet &, const TSearchCharSet &) = default;

private:
    std::array<uint64_t, 4> m_bits{};
};

// One named search value of a record ("PY" and its initials).
struct TSearchPair {
    QString Name;
    TSearchChars Value;
};

// One named filter value of a record ("SC" and its small class).
struct TFilterPair {
    QString Name;
    QString Value;
};

// Gives a record's search values and filter values.
template <class T>
using TGetSourceCallback =
    std::function<void(const T &ARecord, QList<TSearchPair> &ASearch, QList<TFilterPair> &AFilters)>;

// The index over a list of records of type T.
//
// Each record's search values are entered per character, once per search
// name at the first place that character occurs, under the key
// "S:<name>:<char>" together with the rest of the value from there; each
// filter value under "F:<name>:<value>". A typed run is then compared only
// from the first occurrence of its first character: initials ABAC are found
// by A, AB, ABA, ABAC, B, BA, BAC and C, but not by AC.
//
// Not thread-safe; the program uses it on the UI thread only.
template <class T> class TSearch {
public:
    TSearch() = default;
    TSearch(const TSearch &) = delete;
    TSearch &operator=(const TSearch &) = delete;

    // Rebuilds the whole index. A record whose source gives filter values but
    // no search value is left out; one with neither is kept (it is found only
    // by the query with no search value and no filter). The new index is
    // built apart and takes over only when it is complete, so a source that
    // raises leaves the previous index as it was. Raises "AOnGetSource不能为空"
    // without a source.
    void Init(const QList<T> &AData, const TGetSourceCallback<T> &AOnGetSource);

    // The records whose search value under ASearchKey holds ASearchValue from
    // the first place its first character occurs (all records when it is
    // empty), and that carry AFilterValue under AFilterKey (no filter when
    // AFilterValue is empty), in input order. ANextKeys receives the
    // characters that follow the typed run in the matches; the query without
    // search value and filter gives FirstSearchKeys, a filter alone gives
    // none. Never fails: unknown keys give nothing.
    void Get(const QString &ASearchKey, const TSearchChars &ASearchValue, const QString &AFilterKey,
             const QString &AFilterValue, QList<T> &AResult, TSearchCharSet &ANextKeys) const;

    // Every character of any search value.
    const TSearchCharSet &FirstSearchKeys() const { return FFirstSearchKeys; }
    bool Initing() const { return FIniting; }
    // The indexed records, in input order.
    const QList<T> &Data() const { return FAll; }

    // How many index lists exist and how many entries the list of a key has
    // (-1 when there is no such list): the shape of the index, for tests.
    qsizetype ListCount() const { return qsizetype(FDIC.size()); }
    qsizetype ListLength(const QString &AIndexKey) const
    {
        auto it = FDIC.find(AIndexKey);
        return it == FDIC.end() ? -1 : qsizetype(it->second->List.size());
    }

private:
    // One entry of a list. P is the record's place in FAll. A search entry's
    // value runs from m_chars[Start] to m_chars[End]; the record's filter keys
    // are the ids m_filterIds[m_filterBegin[P]] to m_filterIds[m_filterBegin[P + 1]].
    // Entries of filter lists use P only.
    struct TData {
        uint32_t P;
        uint32_t Start;
        uint32_t End;
    };
    struct TDataList {
        std::vector<TData> List;
    };
    struct KeyHash {
        size_t operator()(const QString &s) const noexcept { return qHash(s); }
    };
    using Dictionary = std::unordered_map<QString, std::unique_ptr<TDataList>, KeyHash>;

    static QString SearchKey(const QString &AName, TSearchChar c)
    {
        QString k;
        k.reserve(AName.size() + 4);
        k.append(QLatin1String("S:")).append(AName).append(QLatin1Char(':')).append(QChar(c));
        return k;
    }
    static QString FilterKey(const QString &AName, const QString &AValue)
    {
        QString k;
        k.reserve(AName.size() + AValue.size() + 3);
        k.append(QLatin1String("F:")).append(AName).append(QLatin1Char(':')).append(AValue);
        return k;
    }

    QList<T> FAll;
    TSearchCharSet FFirstSearchKeys;
    bool FIniting = false;
    Dictionary FDIC;
    // Kept flat, so that a build makes a handful of allocations rather than
    // several per record.
    TSearchChars m_chars;                  // every search value, one after the other
    std::vector<uint32_t> m_filterIds;     // every record's filter keys, as ids
    std::vector<uint32_t> m_filterBegin;   // where each record's ids start (one more than records)
    QHash<QString, uint32_t> m_filterKeys; // filter key -> id
};

template <class T> void TSearch<T>::Init(const QList<T> &AData, const TGetSourceCallback<T> &AOnGetSource)
{
    if (!AOnGetSource)
        throw QmrError(QStringLiteral("AOnGetSource不能为空"));
    struct Busy {
        bool &flag;
        explicit Busy(bool &f) : flag(f) { flag = true; }
        ~Busy() { flag = false; }
    } busy(FIniting);

    const size_t n = size_t(AData.size());
    QList<T> all;
    all.reserve(AData.size());
    TSearchCharSet first;
    Dictionary dic;
    TSearchChars chars;
    chars.reserve(n * 8);
    std::vector<uint32_t> filterIds;
    filterIds.reserve(n);
    std::vector<uint32_t> filterBegin;
    filterBegin.reserve(n + 1);
    QHash<QString, uint32_t> filterKeys;

    // Every list gets room for all records at once, so the build never grows one.
    const auto listFor = [&dic, n](QString key) -> TDataList & {
        auto [it, added] = dic.try_emplace(std::move(key));
        if (added) {
            it->second = std::make_unique<TDataList>();
            it->second->List.reserve(n);
        }
        return *it->second;
    };
    // The list of each character of a search name, so that keys are built
    // once per name and character, not once per position.
    struct NameLists {
        QString name;
        std::array<TDataList *, SearchCharLast - SearchCharFirst + 1> lists{};
    };
    std::vector<NameLists> byName;
    // The lists of the filter values met so far, with their key ids.
    struct FilterLists {
        QString name;
        QHash<QString, std::pair<uint32_t, TDataList *>> byValue;
    };
    std::vector<FilterLists> byFilter;

    QList<TSearchPair> searchPairs;
    QList<TFilterPair> filterPairs;
    for (const T &record : AData) {
        searchPairs.clear();
        filterPairs.clear();
        AOnGetSource(record, searchPairs, filterPairs);
        if (searchPairs.isEmpty() && !filterPairs.isEmpty())
            continue;
        const auto p = uint32_t(all.size());
        all.append(record);

        filterBegin.push_back(uint32_t(filterIds.size()));
        for (const TFilterPair &f : std::as_const(filterPairs)) {
            FilterLists *named = nullptr;
            for (FilterLists &fl : byFilter)
                if (fl.name == f.Name) {
                    named = &fl;
                    break;
                }
            if (!named) {
                byFilter.push_back(FilterLists{f.Name, {}});
                named = &byFilter.back();
            }
            auto it = named->byValue.find(f.Value);
            if (it == named->byValue.end()) {
                QString key = FilterKey(f.Name, f.Value);
                // Two names may spell one key ("a:b" + "c" and "a" + "b:c"): one id.
                auto known = filterKeys.constFind(key);
                const uint32_t id = known != filterKeys.cend() ? known.value() : uint32_t(filterKeys.size());
                if (known == filterKeys.cend())
                    filterKeys.insert(key, id);
                it = named->byValue.insert(f.Value, {id, &listFor(std::move(key))});
            }
            filterIds.push_back(it->first);
            TDataList &list = *it->second;
            if (list.List.empty() || list.List.back().P != p)
                list.List.push_back(TData{p, 0, 0});
        }

        for (const TSearchPair &pair : std::as_const(searchPairs)) {
            NameLists *named = nullptr;
            for (NameLists &nl : byName)
                if (nl.name == pair.Name) {
                    named = &nl;
                    break;
                }
            if (!named) {
                byName.push_back(NameLists{pair.Name, {}});
                named = &byName.back();
            }
            // A value can only hold search characters; anything else a source
            // hands in is dropped as the text conversion would drop it.
            const auto start = uint32_t(chars.size());
            for (char16_t c : pair.Value)
                if (IsSearchChar(c))
                    chars.push_back(c);
            const auto end = uint32_t(chars.size());
            for (uint32_t i = start; i < end; ++i) {
                const TSearchChar c = chars[i];
                TDataList *&list = named->lists[size_t(c - SearchCharFirst)];
                if (!list)
                    list = &listFor(SearchKey(pair.Name, c));
                // Only the first occurrence of a character in this record's value.
                if (!list->List.empty() && list->List.back().P == p)
                    continue;
                list->List.push_back(TData{p, i, end});
                first.Include(c);
            }
        }
    }
    filterBegin.push_back(uint32_t(filterIds.size()));
    for (auto &entry : dic)
        entry.second->List.shrink_to_fit();
    all.squeeze();
    chars.shrink_to_fit();

    FAll.swap(all);
    FFirstSearchKeys = first;
    FDIC.swap(dic);
    m_chars.swap(chars);
    m_filterIds.swap(filterIds);
    m_filterBegin.swap(filterBegin);
    m_filterKeys.swap(filterKeys);
}

template <class T>
void TSearch<T>::Get(const QString &ASearchKey, const TSearchChars &ASearchValue, const QString &AFilterKey,
                     const QString &AFilterValue, QList<T> &AResult, TSearchCharSet &ANextKeys) const
{
    AResult.clear();
    ANextKeys.Clear();
    // No record's value holds a character outside the range, so such a
    // character is dropped here exactly as the index dropped it.
    TSearchChars typed;
    typed.reserve(ASearchValue.size());
    for (char16_t c : ASearchValue)
        if (IsSearchChar(c))
            typed.push_back(c);
    const size_t n = typed.size();
    const bool filtering = !AFilterValue.isEmpty();

    if (n == 0 && !filtering) {
        AResult = FAll;
        ANextKeys = FFirstSearchKeys;
        return;
    }
    const QString filterKey = filtering ? FilterKey(AFilterKey, AFilterValue) : QString();
    if (n == 0) {
        auto it = FDIC.find(filterKey);
        if (it == FDIC.end())
            return;
        AResult.reserve(qsizetype(it->second->List.size()));
        for (const TData &d : it->second->List)
            AResult.append(FAll.at(d.P));
        return;
    }
    auto it = FDIC.find(SearchKey(ASearchKey, typed[0]));
    if (it == FDIC.end())
        return;
    uint32_t filterId = 0;
    if (filtering) {
        auto known = m_filterKeys.constFind(filterKey);
        if (known == m_filterKeys.cend())
            return; // no record carries that filter value
        filterId = known.value();
    }
    const std::vector<TData> &list = it->second->List;
    if (n < 2 && !filtering)
        AResult.reserve(qsizetype(list.size())); // every entry matches
    for (const TData &d : list) {
        const size_t left = d.End - d.Start;
        if (n >= 2 &&
            (left < n || std::memcmp(m_chars.data() + d.Start, typed.data(), n * sizeof(TSearchChar)) != 0))
            continue;
        if (filtering) {
            const auto *b = m_filterIds.data() + m_filterBegin[d.P];
            const auto *e = m_filterIds.data() + m_filterBegin[d.P + 1];
            if (std::find(b, e, filterId) == e)
                continue;
        }
        AResult.append(FAll.at(d.P));
        if (left > n)
            ANextKeys.Include(m_chars[d.Start + n]);
    }
}
