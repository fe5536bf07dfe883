#pragma once

// The recognised rectangles of the current tray and the references the
// correction editor keeps to one of them.

#include "ai/AiRecords.h"
#include "foundation/Setting.h"

#include <QList>
#include <QString>
#include <memory>

// A dish as a rectangle names it: item code and name.
struct TRecognitionData {
    QString Key;
    QString Name;

    friend bool operator==(const TRecognitionData &, const TRecognitionData &) = default;
};

// One recognised rectangle. Data is the dish now assigned, DefaultData the
// dish the AI server recognised; ExtData holds the recognised dish first and
// then the server's other candidates. Editing is set while the correction
// editor has it open.
struct TRecognitionItem {
    TRecognitionData Data;
    TAiRect AIRect;     // in pixels of the uploaded image
    TRectF DisplayRect; // in the camera view
    TRecognitionData DefaultData;
    bool Editing = false;
    QList<TRecognitionData> ExtData;

    bool IsCorrected() const { return Data.Key != DefaultData.Key; }
};

class PRecognitionItem;

// The rectangles of the tray. A reference to one of them (PRecognitionItem)
// is its place in the list plus the list's generation: replacing or clearing
// the list starts a new generation, so a reference taken before reads as
// gone instead of pointing at a rectangle of another tray (or at freed
// memory). References also outlive the list object itself safely.
class TRecognitionItems {
public:
    TRecognitionItems() : d(std::make_shared<Impl>()) {}
    TRecognitionItems(const TRecognitionItems &) = delete;
    TRecognitionItems &operator=(const TRecognitionItems &) = delete;

    void Assign(const QList<TRecognitionItem> &AItems)
    {
        d->items = AItems;
        ++d->generation;
    }
    void Clear() { Assign({}); }

    const QList<TRecognitionItem> &Items() const { return d->items; }
    qsizetype Count() const { return d->items.size(); }
    const TRecognitionItem &At(qsizetype i) const { return d->items.at(i); }
    uint64_t Generation() const { return d->generation; }

    // A reference to rectangle i of the current generation (a dead one when
    // i is out of range).
    PRecognitionItem Ref(qsizetype i) const;

private:
    friend class PRecognitionItem;
    struct Impl {
        QList<TRecognitionItem> items;
        uint64_t generation = 0;
    };
    std::shared_ptr<Impl> d;
};

// A reference to one rectangle that cannot dangle. Get() gives the rectangle
// while the list still holds the generation the reference was taken from,
// and null afterwards. The pointer it gives is for immediate use only.
class PRecognitionItem {
public:
    PRecognitionItem() = default;

    TRecognitionItem *Get() const
    {
        std::shared_ptr<TRecognitionItems::Impl> impl = m_list.lock();
        if (!impl || impl->generation != m_generation || m_index < 0 || m_index >= impl->items.size())
            return nullptr;
        return &impl->items[m_index];
    }
    bool IsValid() const { return Get() != nullptr; }
    explicit operator bool() const { return IsValid(); }
    qsizetype Index() const { return m_index; }

    // The same rectangle of the same generation.
    bool SameAs(const PRecognitionItem &o) const
    {
        return !m_list.owner_before(o.m_list) && !o.m_list.owner_before(m_list) && m_index == o.m_index &&
               m_generation == o.m_generation;
    }

private:
    friend class TRecognitionItems;
    PRecognitionItem(std::weak_ptr<TRecognitionItems::Impl> list, qsizetype index, uint64_t generation)
        : m_list(std::move(list)), m_index(index), m_generation(generation)
    {
    }

    std::weak_ptr<TRecognitionItems::Impl> m_list;
    qsizetype m_index = -1;
    uint64_t m_generation = 0;
};

inline PRecognitionItem TRecognitionItems::Ref(qsizetype i) const
{
    if (i < 0 || i >= d->items.size())
        return {};
    return PRecognitionItem(d, i, d->generation);
}
