#pragma once

#include "dialogs/FamModal.h"
#include "foundation/GuardedEvent.h"

#include <QPointF>
#include <functional>

class QWidget;
class TToolButton;

// The staff menu: a column of seven large buttons over the window. Each button
// reports its command number and closes the menu; a tap anywhere beside the
// column reports 0 and closes it too. What the numbers do is the window's.
class TFamMainMenu : public TFamModal {
    Q_OBJECT
public:
    enum TMenuCommand : int {
        mcNone = 0,
        mcPOS = 1,
        mcScrapOrder = 2,
        mcSetting = 3,
        mcTools = 4,
        mcClip = 5,
        mcClose = 6,
        mcHealth = 7
    };
    using TMenuSelectedEvent = TGuardedEvent<void(int)>;

    explicit TFamMainMenu(QWidget *AOwner = nullptr);

    // Moves the column to APos (the top-left corner of the window's client area).
    void Init(QPointF APos);

    // Not called once AReceiver is gone.
    void SetOnMenu(const QObject *AReceiver, TMenuSelectedEvent::Handler AOnMenu)
    {
        FOnMenu = {AReceiver, std::move(AOnMenu)};
    }

    // Called by a command's handler that must wait for an answer (whether the
    // AI server offers the image tool can take long): the menu stays open,
    // shows the wait and takes only a tap beside it (which gives up and closes
    // it) until the handler calls CloseMenu. Otherwise the menu closes after
    // the handler returns.
    void SetToolsWaiting(bool AWaiting);
    bool ToolsWaiting() const { return FWaiting; }
    void CloseMenu();

    QWidget *MenuColumn() const { return layMenu; }

protected:
    void mouseReleaseEvent(QMouseEvent *e) override;

private:
    void Choose(int ACommand);

    TMenuSelectedEvent FOnMenu;
    bool FWaiting = false;
    QWidget *layMenu;
    TToolButton *btnMenuBGPOS, *btnScrapOrder, *btnMenuSetting, *btnMenuTools, *btnMenuClip, *btnMenuHealth, *btnMenuClose;
};
