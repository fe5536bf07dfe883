#pragma once

#include "catering/CateringTypes.h"
#include "domain/RecognitionItem.h"
#include "foundation/GuardedEvent.h"
#include "panels/TapTile.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>

class QLineEdit;
class QTimer;
class TStyleRectangle;
class TToolButton;
class TTapButton;

class TFamECEditor;

namespace ECEditor {

// One dish button of the correction editor, style "ECItem": the dish name
// in Text; the rectangle's current dish shows selected ([IsSelected="true"]).
class TItem : public TTapTile {
    Q_OBJECT
    Q_PROPERTY(bool IsSelected READ IsSelected WRITE SetIsSelected)
public:
    explicit TItem(QWidget *AOwner = nullptr);

    const TRecognitionData &RData() const { return FRData; }
    void SetRData(const TRecognitionData &AData);
    bool IsSelected() const { return FIsSelected; }
    void SetIsSelected(bool AOn);

protected:
    void resizeEvent(QResizeEvent *e) override;

private:
    TRecognitionData FRData;
    bool FIsSelected = false;
};

// Button width and the side margin of the dish area for a panel: three
// buttons a row (at most 214 wide, at least 120 unless even that does not
// fit, then they share the whole width), 18 px apart, centred.
struct TDishGeometry {
    float ButtonWidth = 0;
    float SideMargin = 0; // of the dish area inside the panel
    float X0 = 0;         // first column inside the dish area
    static TDishGeometry For(float APanelWidth, float ADefaultMargin);
};

} // namespace ECEditor

// The correction editor laid over the camera picture: the dishes the
// recognition offered for one rectangle, or (in search mode) any sellable dish
// found by its pinyin initials. Picking a dish writes it into the rectangle
// and closes the panel; a tap beside everything closes it without a change.
//
// The rectangle is held by a PRecognitionItem: when the window replaces its
// rectangles while the panel is open, the panel writes nothing into them and
// a pick closes it unchanged.
class TFamECEditor : public QWidget {
    Q_OBJECT
public:
    using TNotifyEvent = TGuardedEvent<void(TFamECEditor *Sender)>;
    using TSetSearchModeEvent = TGuardedEvent<void(TFamECEditor *Sender, bool ASearchMode)>;
    // Fills AItems with at most AMax dishes for the upper-cased text.
    using TSearchEvent = TGuardedEvent<void(TFamECEditor *Sender, const QString &AText,
                                            QList<TBusinessItem> &AItems, int AMax)>;

    static constexpr int DesignWidth = 918;
    static constexpr int DesignHeight = 643;
    static constexpr int MaxItems = 33;
    static constexpr int SearchLimit = 33;
    static constexpr int ButtonHeight = 56;
    static constexpr int Gap = 18;
    static constexpr int SearchBarHeight = 161;
    static constexpr int ItemsSideMargin = 103;
    static constexpr int ItemsBottomMargin = 64;

    explicit TFamECEditor(QWidget *AOwner = nullptr);
    // Fires OnClose (unless Release has) and clears the rectangle's Editing.
    ~TFamECEditor() override;

    // Starts editing a rectangle (the one edited before, if any, is let go).
    // Raises "编辑对象为空" when the reference leads nowhere.
    void Init(const PRecognitionItem &APRI);
    // A key of the on-screen keyboard: 9 removes the last character, a Latin
    // letter is appended, anything else is ignored. A change runs the search;
    // a failure of the search handler is raised to the caller.
    void SetSearchChar(QChar AChar);

    void SetOnChange(const QObject *AReceiver, TNotifyEvent::Handler e)
    {
        FOnChange = {AReceiver, std::move(e)};
    }
    void SetOnClose(const QObject *AReceiver, TNotifyEvent::Handler e)
    {
        FOnClose = {AReceiver, std::move(e)};
    }
    void SetOnSetSearchMode(const QObject *AReceiver, TSetSearchModeEvent::Handler e)
    {
        FOnSetSearchMode = {AReceiver, std::move(e)};
    }
    void SetOnSearchEvent(const QObject *AReceiver, TSearchEvent::Handler e)
    {
        FOnSearch = {AReceiver, std::move(e)};
    }

    bool SearchMode() const { return FSearchMode; }
    QString SearchText() const;
    const PRecognitionItem &Item() const { return FPRI; }
    // The dish buttons shown now, in order.
    QList<ECEditor::TItem *> Items() const;
    const ECEditor::TDishGeometry &DishGeometry() const { return m_geometry; }

    // Closes the panel: clears the rectangle's Editing, fires OnClose and
    // frees the panel once the current event is done. Later calls do nothing.
    void Release();
    bool Released() const { return m_released; }

protected:
    bool event(QEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void SetSearchMode(bool AOn);
    void SetSearchText(const QString &AText);
    void SearchStep();
    void ShowDishes(const QList<TRecognitionData> &AData);
    void LayoutDishes();
    void Pick(ECEditor::TItem *AItem);
    void LetGo();
    void btnSearchTap();
    void btnClearTap();
    void Rectangle1Tap();
    void laySearchBarResized();

    PRecognitionItem FPRI;
    QList<QPointer<ECEditor::TItem>> FItems;
    bool FSearchMode = false;
    TNotifyEvent FOnChange, FOnClose;
    TSetSearchModeEvent FOnSetSearchMode;
    TSearchEvent FOnSearch;
    bool m_released = false;
    bool m_closeFired = false;
    bool m_backdropPressed = false;
    QPointF m_backdropPressAt;       // global
    QList<TRecognitionData> m_shown; // what the buttons show, for re-laying on resize
    ECEditor::TDishGeometry m_geometry;
    int m_itemsMargin = ItemsSideMargin;
    QPointer<QWidget> m_filled; // the parent whose size the panel takes

    TStyleRectangle *Rectangle1;
    QWidget *laySearchBar;
    TStyleRectangle *rtgSearch;
    QLineEdit *edtSearch;
    TToolButton *btnClear;
    TToolButton *btnSearch;
    QWidget *layItems;
    QTimer *tmrSearch;
};
