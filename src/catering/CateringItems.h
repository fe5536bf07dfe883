#pragma once

// Items, classes, price plans and the bill price preview of the catering server.

#include "catering/CateringTypes.h"
#include "foundation/Json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>

QList<TBusinessItem> CYGetItemInfo();
// With a plan id (a decimal integer; anything else raises "无效的方案ID[...]")
// the archive of that price plan, without one the whole archive.
QList<TItemInfo> CYGetItemInfoNoFilter(const QString &planId);
QList<TBusinessMode> CYGetBusinessModes();

// Sorts small-class ids or names into the server's class order; texts the
// server does not list go last. Never raises: without the class list (the
// request failed) the order stays as it is, and the next call asks again.
void SortSmallClass(QStringList &classes);

// Prices the lines with a whole-bill discount (the percentage to pay; 100 or
// more means none). On success `preview` holds the server's totals, lines and
// context; on failure it is left exactly as it was and the error is raised.
void CYGetBillPrice(const QList<TSelectedItem> &lines, uint8_t discount, TPreviewItems &preview);

// "A01" gives code A01 and size -1; "A01:2" code A01 and size 2; a size that
// is no decimal integer gives -1. Name and Amount are left alone.
void ParseSelectedItemKey(const QString &key, TSelectedItem &line);

// The request body of CYGetBillPrice and the reading of its answer, apart so
// that tests and benchmarks can measure them without a server.
Json CYBillPriceRequest(const QList<TSelectedItem> &lines, uint8_t discount);
// `answerText` is the answer as received, `answer` its parsed value; the
// context and the money keep the literals of the text.
TPreviewItems CYReadBillPrice(const Json &answer, const QByteArray &answerText);
