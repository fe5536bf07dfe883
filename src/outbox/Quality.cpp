/*
 * Turns a day's dish counts into a ranking of the most corrected dishes and a one-line text for a
 * dish.
 */
#include "outbox/Quality.h"

#include <algorithm>

namespace Quality {

QString Line(const DishDay &d)
{
    QString line = QStringLiteral("%1: %2 of %3 corrected").arg(d.dish.name).arg(d.corrected).arg(d.named());
    if (!d.correctedTo.isEmpty())
        line += QStringLiteral(", mostly to %1").arg(d.correctedTo.front().dish.name);
    return line;
}

QList<DishDay> Worst(const QList<DishDay> &day, int n)
{
    QList<DishDay> worst;
    for (const DishDay &d : day)
        if (d.corrected > 0)
            worst.append(d);
    std::stable_sort(worst.begin(), worst.end(), [](const DishDay &a, const DishDay &b) {
        // The shares are compared by cross-multiplying, without division: 4 of 10 ranks before 4
        // of 20 because 4 * 20 is more than 4 * 10.
        if (a.corrected != b.corrected)
            return a.corrected > b.corrected;
        // Equal counts: the larger share of the dish's own trays is worse.
        return int64_t(a.corrected) * b.named() > int64_t(b.corrected) * a.named();
    });
    if (worst.size() > n)
        worst.resize(n);
    return worst;
}

} // namespace Quality
