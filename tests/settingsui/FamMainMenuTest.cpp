#include "settingsui/FamMainMenu.h"
#include "../ui/WidgetTest.h"

#include <QPushButton>

namespace {

struct MenuRun {
    wt::Form form{QSize(906, 712)};
    QPointer<TFamMainMenu> menu = new TFamMainMenu(form.get());
    QList<int> commands;

    MenuRun()
    {
        menu->SetOnMenu(menu, [this](int c) { commands << c; });
        menu->ShowModal(form.get());
        menu->Init(QPointF(0, 48));
    }
    ~MenuRun() { delete menu.data(); }
};

TEST(FamMainMenu, EachButtonReportsItsNumberAndClosesTheMenu)
{
    const struct {
        const char *button;
        const char *caption;
        int command;
        int height = 100;
    } cases[] = {{"btnMenuBGPOS", "POS", 1},     {"btnScrapOrder", "退单", 2},
                 {"btnMenuSetting", "设置", 3},  {"btnMenuTools", "菜谱更换", 4},
                 {"btnMenuClip", "拍摄范围", 5}, {"btnMenuHealth", "运行状态", 7, 60},
                 {"btnMenuClose", "退出系统", 6}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.button);
        MenuRun run;
        auto *b = wt::find<QPushButton>(run.menu, QString::fromLatin1(c.button));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->text(), QString::fromUtf8(c.caption));
        EXPECT_EQ(b->size(), QSize(140, c.height));
        wt::tap(b);
        EXPECT_EQ(run.commands, QList<int>{c.command});
        EXPECT_TRUE(wt::waitGone(run.menu));
    }
}

TEST(FamMainMenu, ATapBesideTheColumnReportsZero)
{
    MenuRun run;
    EXPECT_EQ(run.menu->MenuColumn()->pos(), QPoint(0, 48));
    wt::tapAt(run.form.get(), QPoint(600, 400));
    EXPECT_EQ(run.commands, QList<int>{0});
    EXPECT_TRUE(wt::waitGone(run.menu));
}

TEST(FamMainMenu, AWaitingCommandKeepsTheMenuUntilItIsClosed)
{
    MenuRun run;
    run.menu->SetOnMenu(run.menu, [&](int c) {
        run.commands << c;
        if (c == TFamMainMenu::mcTools)
            run.menu->SetToolsWaiting(true);
    });
    wt::tap(run.menu, QStringLiteral("btnMenuTools"));
    EXPECT_EQ(run.commands, QList<int>{4});
    ASSERT_FALSE(run.menu->Released());
    EXPECT_FALSE(wt::find<QPushButton>(run.menu, QStringLiteral("btnMenuClose"))->isEnabled());
    // Only a tap beside the column counts meanwhile, and it gives up.
    wt::tapAt(run.form.get(), QPoint(600, 400));
    EXPECT_EQ(run.commands, (QList<int>{4, 0}));
    EXPECT_TRUE(wt::waitGone(run.menu));
}

} // namespace
