#pragma once

#include "ai/AiRecords.h"
#include "catering/CateringTypes.h"

#include <QList>
#include <QString>
#include <QStringList>

// The widget-free part of the dish-image tool: how many rows fit, how the
// list is paged, how the library state joins the dishes and which dishes a
// view shows.
namespace AIMenuToolLogic {

constexpr int RowHeight = 72;

enum class TView { All, WithPictures, WithoutPictures };

// Rows that fit in AFreeHeight (the screen height less the fixed bands); 0
// when not even one fits (a negative free height included).
int RowsFor(int AFreeHeight);
// Pages for ACount dishes at ARows per page; 0 when there are no rows.
int PageCount(int ACount, int ARows);

// Copies each dish's library state from the first library item with the
// same code; dishes without an item keep 0, false, false and no time.
void MergeIMPInfo(QList<TItemInfo> &AItems, const TIMPTool_Info &AInfo);

QList<TItemInfo> Filter(const QList<TItemInfo> &AItems, TView AView);

// The codes of the dishes of AItems that have pictures, in list order.
QStringList CodesWithPictures(const QList<TItemInfo> &AItems);

// Appends the key to the search text: 9 removes the last character, 27
// clears, a letter is appended; anything else leaves the text.
QString ApplyKey(const QString &AText, QChar AKey);

} // namespace AIMenuToolLogic
