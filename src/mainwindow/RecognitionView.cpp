/*
 * Turns recognition answers into on-screen rectangles and, once staff have corrected or paid them,
 * into reports. BuildItems keeps the server's dish beside the current one; Corrections and
 * TrayQuality later compare the two. The functions hold no state of their own, so the caller keeps
 * the item list between calls.
 */
#include "mainwindow/RecognitionView.h"

#include "domain/SearchBusinessItems.h"

#include <QBuffer>
#include <QImageReader>
#include <QMap>
#include <QRectF>
#include <algorithm>

namespace RecognitionView {

QSize EncodedImageSize(const QByteArray &AImage)
{
    if (AImage.isEmpty())
        return {};
    // QBuffer needs a non-const array; the copy shares its data with AImage, so no picture bytes
    // are duplicated.
    QByteArray copy = AImage;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

QList<TRecognitionItem> BuildItems(const TAiPredictDataArray &AData, const TDisplayInfo &AInfo)
{
    QList<TRecognitionItem> items;
    items.reserve(AData.size());
    // Scales first, then moves: with scale 0.5 and offset 20, picture x 100 lands at view x 70.
    const auto place = [&AInfo](float x, float y) {
        return QPointF(x * AInfo.Scale + AInfo.OffsetPoint.x(), y * AInfo.Scale + AInfo.OffsetPoint.y());
    };
    for (const TAiPredictData &d : AData) {
        TRecognitionItem item;
        item.Data = {d.Food.ID, SearchBusinessItems::GetItemName(d.Food.ID)};
        item.AIRect = d.Rect;
        const TRectF r = d.Rect.ToRectF();
        const QPointF tl = place(r.Left, r.Top), br = place(r.Right, r.Bottom);
        item.DisplayRect = {float(tl.x()), float(tl.y()), float(br.x()), float(br.y())};
        // Keeps the server's own answer, which Corrections reports as the dish before the change.
        item.DefaultData = item.Data;
        item.ExtData << item.Data;
        for (const TAiPredictDataFood &f : d.ExtFoods)
            item.ExtData << TRecognitionData{f.ID, SearchBusinessItems::GetItemName(f.ID)};
        items << item;
    }
    return items;
}

// Where rectangles overlap, the earlier entry wins. A point on the edge counts as inside, but a
// rectangle without width or height is never hit.
qsizetype ItemAt(const QList<TRecognitionItem> &AItems, QPointF APoint)
{
    for (qsizetype i = 0; i < AItems.size(); ++i) {
        const TRectF &r = AItems[i].DisplayRect;
        // Inverted rectangles are held as the area they span.
        const QRectF area = QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom)).normalized();
        if (area.contains(APoint))
            return i;
    }
    return -1;
}

QList<TAIModify> Corrections(const QList<TRecognitionItem> &AItems)
{
    QList<TAIModify> records;
    for (const TRecognitionItem &item : AItems) {
        if (!item.IsCorrected())
            continue;
        // The dish now chosen goes first and the server's dish second; the rectangle is in picture
        // pixels, not view ones.
        records << TAIModify{item.Data.Key, item.Data.Name, item.DefaultData.Key, item.DefaultData.Name,
                             item.AIRect};
    }
    return records;
}

Quality::Tray TrayQuality(const QList<TRecognitionItem> &AItems, const QList<TItemData> &ATrayLines)
{
    Quality::Tray tray;
    QMap<QString, int> rectangles; // per dish as paid
    for (const TRecognitionItem &item : AItems) {
        // Counted under the corrected dish, because the bill lines carry that key.
        ++rectangles[item.Data.Key];
        if (item.IsCorrected())
            tray.corrected.append(Quality::Correction{{item.DefaultData.Key, item.DefaultData.Name},
                                                      {item.Data.Key, item.Data.Name}});
        else
            tray.recognised.append(Quality::Dish{item.Data.Key, item.Data.Name});
    }
    for (const TItemData &line : ATrayLines) {
        // Whole portions only: a part portion is no dish put on the tray.
        const int64_t portions = std::max<int64_t>(0, line.Amount.scaled() / Currency::Scale);
        // A reference, so lines of the same dish use up its rectangles together; an unseen dish
        // starts at 0. With 2 rectangles, a line of 1.5 counts as 1 portion and leaves 1 covered;
        // a following line of 3 then adds 2 by hand and leaves 0.
        int &covered = rectangles[line.Key];
        const int64_t byHand = std::max<int64_t>(0, portions - covered);
        covered = int(std::max<int64_t>(0, covered - portions));
        for (int64_t i = 0; i < byHand; ++i)
            tray.added.append(Quality::Dish{line.Key, line.Name});
    }
    return tray;
}

} // namespace RecognitionView
