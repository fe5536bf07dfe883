#pragma once

#include "ai/AiRecords.h"
#include "camera/DisplayInfo.h"
#include "domain/ItemData.h"
#include "domain/RecognitionItem.h"
#include "outbox/Quality.h"
#include "recognition/PredictList.h"

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QSize>

// How an answer of the AI server becomes the rectangles on screen, and what
// of them goes back to the server as corrections.
namespace RecognitionView {

// The pixel size of an encoded picture, read from its header only; empty
// when it cannot be read.
QSize EncodedImageSize(const QByteArray &AImage);

// One rectangle per answer entry, in order: the dish with its name (the key
// when the item index does not know it), the rectangle in picture pixels and
// in the view (scaled and moved by AInfo), the server's candidates after the
// recognised dish.
QList<TRecognitionItem> BuildItems(const TAiPredictDataArray &AData, const TDisplayInfo &AInfo);

// The first rectangle whose display rectangle holds the point; -1: none.
qsizetype ItemAt(const QList<TRecognitionItem> &AItems, QPointF APoint);

// One record per corrected rectangle, in order.
QList<TAIModify> Corrections(const QList<TRecognitionItem> &AItems);

// What a paid tray tells of the recognition: each rectangle paid as the
// server named it or corrected, and the portions of the tray's bill lines
// beyond its rectangles as dishes added by hand.
Quality::Tray TrayQuality(const QList<TRecognitionItem> &AItems, const QList<TItemData> &ATrayLines);

} // namespace RecognitionView
