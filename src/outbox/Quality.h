#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// How well the AI server recognised each dish, from the counter's own
// evidence: every paid tray tells which rectangles were paid as the server
// named them, which the cashier corrected (from which dish to which) and
// which dishes were added by hand. Counted per dish and day in the outbox's
// database; no pictures, no payment data.
namespace Quality {

struct Dish {
    QString key;
    QString name;
};

struct Correction {
    Dish from; // as the AI server named it
    Dish to;   // as it was paid
};

struct Tray {
    QList<Dish> recognised; // one per rectangle paid as named
    QList<Correction> corrected;
    QList<Dish> added; // one per portion added by hand
    bool empty() const { return recognised.isEmpty() && corrected.isEmpty() && added.isEmpty(); }
};

struct CorrectedTo {
    Dish dish;
    int times = 0;
};

// One dish of one day. `named` is how often the server named it on a paid
// tray: paid as named plus corrected away.
struct DishDay {
    Dish dish;
    int recognised = 0;
    int corrected = 0;
    int added = 0;
    QList<CorrectedTo> correctedTo; // most often first
    int named() const { return recognised + corrected; }
};

// "红烧肉: 12 of 80 corrected, mostly to 梅菜扣肉".
QString Line(const DishDay &d);
// The day's dishes most often corrected (by count, then by share), at most `n`.
QList<DishDay> Worst(const QList<DishDay> &day, int n = 3);

} // namespace Quality
