#pragma once

#include "foundation/GuardedEvent.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>

class QScrollArea;

namespace ManualItemClass {
class TItem;
}

// The horizontal strip of small-class buttons of manual picking; picking one
// lists that class's dishes (through OnSelected).
class TFamManualItemClass : public QWidget {
    Q_OBJECT
public:
    using TSelectedEvent = TGuardedEvent<void(TFamManualItemClass *Sender, const QString &AClassName)>;

    static constexpr int FrameHeight = 94;
    static constexpr int ItemSpacing = 8; // right margin of each button

    explicit TFamManualItemClass(QWidget *AOwner = nullptr);
    ~TFamManualItemClass() override;

    // Replaces the buttons, one per class name, in order; none is pressed.
    // ADataKey tells the caller what the list was built from (the index's
    // refresh id).
    void SetData(const QString &ADataKey, const QStringList &AData);
    void Clear();
    // Taps button AIndex (0 <= AIndex < count and AIndex <= 255); otherwise
    // taps the pressed button again, if there is one.
    void Select(int32_t AIndex);

    void SetOnSelected(const QObject *AReceiver, TSelectedEvent::Handler e)
    {
        FOnSelected = {AReceiver, std::move(e)};
    }
    QString DataKey() const { return FDataKey; }
    int32_t PressedIndex() const { return FPressedIndex; }
    const QStringList &Data() const { return FData; }
    QList<ManualItemClass::TItem *> Items() const;
    QScrollArea *ScrollBox() const { return slb; }

protected:
    bool eventFilter(QObject *watched, QEvent *e) override;

private:
    void ItemTap(ManualItemClass::TItem *AItem);
    void LayoutItems();

    QList<QPointer<ManualItemClass::TItem>> FItems;
    int32_t FPressedIndex = -1;
    QStringList FData;
    TSelectedEvent FOnSelected;
    QString FDataKey;

    QScrollArea *slb;
    QWidget *slbContent;
};
