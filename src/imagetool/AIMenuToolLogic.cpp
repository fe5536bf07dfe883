/*
 * Works out paging and filters for the dish list without touching a widget; the library state has
 * to be merged into the dishes first, since Filter and CodesWithPictures read the counts that
 * MergeIMPInfo writes.
 */
#include "imagetool/AIMenuToolLogic.h"

namespace AIMenuToolLogic {

int RowsFor(int AFreeHeight)
{
    // Without the test a height of -80 would give -1 row, since the division drops the fraction.
    return AFreeHeight < RowHeight ? 0 : AFreeHeight / RowHeight;
}

int PageCount(int ACount, int ARows)
{
    if (ARows <= 0 || ACount <= 0)
        return 0;
    // Rounds up: 25 dishes at 10 rows give 34 / 10 = 3 pages.
    return (ACount + ARows - 1) / ARows;
}

void MergeIMPInfo(QList<TItemInfo> &AItems, const TIMPTool_Info &AInfo)
{
    for (TItemInfo &item : AItems) {
        for (const TIMPTool_Item &lib : AInfo.Items) {
            if (lib.Code == item.Key) {
                // A server's negative count means none.
                item.IMP_ImgCount = std::max<int32_t>(0, lib.ImgCount);
                item.IMP_Active = lib.Active;
                item.IMP_Builded = lib.Builded;
                item.IMP_CreateTime = lib.CreateTime;
                break;
            }
        }
    }
}

QList<TItemInfo> Filter(const QList<TItemInfo> &AItems, TView AView)
{
    if (AView == TView::All)
        return AItems;
    QList<TItemInfo> out;
    // Both sides are booleans, so a dish with 0 pictures passes only for WithoutPictures.
    for (const TItemInfo &i : AItems)
        if ((i.IMP_ImgCount > 0) == (AView == TView::WithPictures))
            out << i;
    return out;
}

QStringList CodesWithPictures(const QList<TItemInfo> &AItems)
{
    QStringList codes;
    for (const TItemInfo &i : AItems)
        if (i.IMP_ImgCount > 0)
            codes << i.Key;
    return codes;
}

QString ApplyKey(const QString &AText, QChar AKey)
{
    if (AKey.unicode() == 9)
        return AText.left(std::max<qsizetype>(0, AText.size() - 1));
    if (AKey.unicode() == 27)
        return {};
    if ((AKey >= QLatin1Char('A') && AKey <= QLatin1Char('Z')) ||
        (AKey >= QLatin1Char('a') && AKey <= QLatin1Char('z')))
        return AText + AKey;
    return AText;
}

} // namespace AIMenuToolLogic
