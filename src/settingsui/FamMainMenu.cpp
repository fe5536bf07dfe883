#include "settingsui/FamMainMenu.h"

#include "dialogs/FamErrorMessage.h"
#include "ui/ToolButton.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QVBoxLayout>

namespace {

constexpr int ColumnWidth = 140;
constexpr int ButtonHeight = 100;
// The health view's row is lower: seven rows still end above the window's foot bar.
constexpr int HealthHeight = 60;

// The menu's own colours: a dark column, the head in the brand orange, the
// exit at the foot in grey.
const char *MenuStyle = R"(
TToolButton[styleLookup="Style_Menu"] { qproperty-normalColor: #2B2B2B; qproperty-pressedColor: #FF7140;
    qproperty-radius: 0; color: #FFFFFF; font-size: 18px; }
TToolButton[styleLookup="Style_Menu_Head"] { qproperty-normalColor: #FF7140; qproperty-pressedColor: #E84E11;
    qproperty-radius: 0; color: #FFFFFF; font-size: 18px; }
TToolButton[styleLookup="Style_Menu_Food"] { qproperty-normalColor: #3C3C3C; qproperty-pressedColor: #FF7140;
    qproperty-radius: 0; color: #DDDDDD; font-size: 18px; }
)";

} // namespace

TFamMainMenu::TFamMainMenu(QWidget *AOwner) : TFamModal(AOwner)
{
    setObjectName(QStringLiteral("FamMainMenu"));
    resize(906, 712);
    setStyleSheet(QString::fromLatin1(MenuStyle));

    layMenu = new QWidget(this);
    layMenu->setObjectName(QStringLiteral("layMenu"));
    layMenu->setFixedWidth(ColumnWidth);
    auto *shadow = new QGraphicsDropShadowEffect(layMenu);
    // Distance 3 towards 45 degrees, soft, 60 % black.
    shadow->setOffset(2.1, 2.1);
    shadow->setBlurRadius(12);
    shadow->setColor(QColor(0, 0, 0, 153));
    layMenu->setGraphicsEffect(shadow);
    auto *col = new QVBoxLayout(layMenu);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto add = [&](const char *name, const QString &caption, const char *style, int command,
                   int height = ButtonHeight) {
        auto *b = new TToolButton(QString::fromLatin1(name), caption, QString::fromLatin1(style), layMenu);
        b->setFixedSize(ColumnWidth, height);
        connect(b, &TTapButton::tapped, this, [this, command] { Choose(command); });
        col->addWidget(b);
        return b;
    };
    btnMenuBGPOS = add("btnMenuBGPOS", QStringLiteral("POS"), "Style_Menu_Head", mcPOS);
    btnScrapOrder = add("btnScrapOrder", QStringLiteral("退单"), "Style_Menu", mcScrapOrder);
    btnMenuSetting = add("btnMenuSetting", QStringLiteral("设置"), "Style_Menu", mcSetting);
    btnMenuTools = add("btnMenuTools", QStringLiteral("菜谱更换"), "Style_Menu", mcTools);
    btnMenuClip = add("btnMenuClip", QStringLiteral("拍摄范围"), "Style_Menu", mcClip);
    btnMenuHealth = add("btnMenuHealth", QStringLiteral("运行状态"), "Style_Menu", mcHealth, HealthHeight);
    btnMenuClose = add("btnMenuClose", QStringLiteral("退出系统"), "Style_Menu_Food", mcClose);
    layMenu->adjustSize();
}

void TFamMainMenu::Init(QPointF APos)
{
    layMenu->move(APos.toPoint());
    layMenu->raise();
}

void TFamMainMenu::SetToolsWaiting(bool AWaiting)
{
    FWaiting = AWaiting;
    // While the window waits, only a tap beside the column (which gives up) counts.
    for (TToolButton *b : {btnMenuBGPOS, btnScrapOrder, btnMenuSetting, btnMenuTools, btnMenuClip,
                           btnMenuHealth, btnMenuClose})
        b->setEnabled(!AWaiting);
    btnMenuTools->setText(AWaiting ? QStringLiteral("查询中…") : QStringLiteral("菜谱更换"));
}

void TFamMainMenu::mouseReleaseEvent(QMouseEvent *e)
{
    e->accept();
    if (!layMenu->geometry().contains(e->position().toPoint()))
        Choose(mcNone);
}

void TFamMainMenu::Choose(int ACommand)
{
    if (Released())
        return;
    if (FWaiting && ACommand != mcNone)
        return;
    FWaiting = false;
    const TMenuSelectedEvent onMenu = FOnMenu;
    if (onMenu)
        GuardedCall(this, [&] { onMenu(ACommand); });
    // A handler that waits for an answer keeps the menu open (SetToolsWaiting)
    // and closes it with CloseMenu when the answer is in.
    if (!FWaiting)
        CloseMenu();
}

void TFamMainMenu::CloseMenu()
{
    FWaiting = false;
    hide();
    Release();
}
