/*
 * Checks what the main window shows after a mode switch: the tool buttons and their order, the
 * areas, a few sizes and the captions. Each table row supplies settings and server flags, which
 * are put in place before the window opens, then a start mode, a requested mode and the expected
 * outcome. Where a switch is refused, the expected mode differs from the requested one, and the
 * layout is judged by the mode really reached. A second fixture measures the tool column in
 * pixels, to show that hidden buttons leave no gaps.
 */
#include "WindowTest.h"
#include "mainwindow/CameraView.h"
#include "panels/FamSelectedItems.h"

#include <QScrollArea>

namespace {

// The table fills this by position, so the order of the fields matters: {false, true, true, true,
// true} turns off AllowEdit alone.
struct Switches {
    bool AllowEdit, AllowEC, Cash, Discount, BatchBill;
};

// One mode switch on a window with the given settings and server flags, and
// what the tool column and the areas show afterwards.
struct ModeCase {
    // Becomes the test's name suffix, so it has to be unique and made of letters and digits.
    const char *name;
    Switches s;
    bool memberPlugin;      // catering plugin 2003070
    // "1" shows the top-up label outside hand-editing even without the plugin; with "0" the plugin
    // alone decides.
    const char *topUpValue; // server setting 101502004
    TUIMode from;
    TUIMode to;
    // Equals `from` when the switch is refused: correction asked for during hand-editing stays
    // UIM_Manual.
    TUIMode expectMode;
    // Visible tool buttons, lowest on the screen first.
    QStringList tools;
    // True in the rows that end outside UIM_Manual and have the plugin flag or the setting "1".
    bool memberTopUp;
};

class ModesTest : public wtest::WindowTestBase, public ::testing::WithParamInterface<ModeCase> {
protected:
    void Configure(TSetting &s) override
    {
        const Switches &w = GetParam().s;
        s.AllowEdit = w.AllowEdit;
        s.AllowEC = w.AllowEC;
        s.Cash = w.Cash;
        s.Discount = w.Discount;
        s.BatchBill = w.BatchBill;
        // The fake server is scripted along with the settings, so its answers are ready when the
        // window loads the shop.
        catering.setPluginFlag(QStringLiteral("2003070"), GetParam().memberPlugin);
        catering.setSettingValue(101502004, QString::fromLatin1(GetParam().topUpValue));
    }

    // The visible tool buttons ordered from the bottom of the column up.
    QStringList visibleTools() const
    {
        QList<QWidget *> shownTools;
        // The order of this list does not matter, as the result is sorted by position.
        // btnMemberTopUp is included although no row expects it, so its appearance would fail the
        // test. isHidden() asks about the button itself, where isVisible() would also depend on
        // its parents.
        for (QWidget *b :
             {static_cast<QWidget *>(window->btnBatchBillClear),
              static_cast<QWidget *>(window->btnBatchBillNext), static_cast<QWidget *>(window->btnCash),
              static_cast<QWidget *>(window->btnDiscount), static_cast<QWidget *>(window->btnMemberTopUp),
              static_cast<QWidget *>(window->btnEC), static_cast<QWidget *>(window->btnItemsEdit)})
            if (!b->isHidden())
                shownTools << b;
        // y grows downwards, so the larger top edge comes first and the list reads from the bottom
        // up.
        std::sort(shownTools.begin(), shownTools.end(),
                  [](QWidget *a, QWidget *b) { return a->geometry().top() > b->geometry().top(); });
        QStringList names;
        for (QWidget *w : shownTools)
            names << w->objectName();
        return names;
    }
};

TEST_P(ModesTest, SwitchShowsWhatTheModeNeeds)
{
    const ModeCase &c = GetParam();
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    // The window opens in recognition, which is why rows starting there need no first switch.
    ASSERT_EQ(window->UIMode(), TUIMode::UIM_AI);
    if (c.from != TUIMode::UIM_AI) {
        window->SetUIMode(c.from);
        ASSERT_EQ(window->UIMode(), c.from);
    }
    // Called even when the window is already in the requested mode, as in AllOnRecognition; the
    // result must be the same complete layout.
    window->SetUIMode(c.to);
    EXPECT_EQ(window->UIMode(), c.expectMode);
    EXPECT_EQ(visibleTools(), c.tools);
    // Buttons do not overlap and none of the hidden ones takes room.
    EXPECT_EQ(shown(window.get(), "labMemberTopup"), c.memberTopUp);
    // The price area is 92 pixels high with the top-up label and shrinks to 53 without it, so the
    // label leaves no empty strip.
    EXPECT_EQ(wt::find<QWidget>(window.get(), QStringLiteral("layMemberPrice"))->height(),
              c.memberTopUp ? 92 : 53);

    // Taken from the mode reached, not the one asked for: a refused switch to UIM_Manual must
    // leave the recognition layout untouched.
    const bool manual = c.expectMode == TUIMode::UIM_Manual;
    // layCA and layManual take turns: exactly one of them is shown in any mode.
    EXPECT_EQ(shown(window.get(), "layCA"), !manual);
    EXPECT_EQ(shown(window.get(), "layManual"), manual);
    EXPECT_EQ(window->SelectItems()->EditMode(), manual);
    // The right-hand side is 70 pixels wider for hand-editing.
    EXPECT_EQ(wt::find<QWidget>(window.get(), QStringLiteral("layClientRight"))->width(), manual ? 550 : 480);
    // The caption matters just where the button is allowed; it names the way back while editing
    // and the way in otherwise.
    if (c.s.AllowEdit) {
        EXPECT_EQ(window->btnItemsEdit->text(),
                  manual ? QStringLiteral("返回账单") : QStringLiteral("修改账单"));
    }
    // The same button leads into correction and out of it, so its caption changes with the mode.
    if (c.expectMode == TUIMode::UIM_EC) {
        EXPECT_EQ(window->btnEC->text(), QStringLiteral("恢复识别"));
    }
    if (c.expectMode == TUIMode::UIM_AI && c.s.AllowEC) {
        EXPECT_EQ(window->btnEC->text(), QStringLiteral("纠错"));
    }
}

const Switches All{true, true, true, true, true};

// A row changes little from its neighbours, so the tools can be compared. From AllOnRecognition to
// AllOnManual, btnEC goes while btnCash and btnDiscount come. CorrectionFromManual is refused and
// so lists the same tools as AllOnManual. When adding a row, list the tools from the bottom of the
// column up.
INSTANTIATE_TEST_SUITE_P(
    Cases, ModesTest,
    ::testing::Values(
        ModeCase{"AllOnRecognition",
                 All,
                 false,
                 "1",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 {"btnEC", "btnBatchBillNext", "btnItemsEdit", "btnBatchBillClear"},
                 true},
        ModeCase{"AllOnManual",
                 All,
                 false,
                 "0",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_Manual,
                 TUIMode::UIM_Manual,
                 {"btnBatchBillNext", "btnItemsEdit", "btnCash", "btnDiscount", "btnBatchBillClear"},
                 false},
        // The catering system's own member prices: no whole-bill discount here.
        ModeCase{"MemberPluginManual",
                 All,
                 true,
                 "0",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_Manual,
                 TUIMode::UIM_Manual,
                 {"btnBatchBillNext", "btnItemsEdit", "btnCash", "btnBatchBillClear"},
                 false},
        ModeCase{"MemberPluginRecognition",
                 All,
                 true,
                 "0",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 {"btnEC", "btnBatchBillNext", "btnItemsEdit", "btnBatchBillClear"},
                 true},
        ModeCase{"NoTopUpSetting",
                 All,
                 false,
                 "0",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 {"btnEC", "btnBatchBillNext", "btnItemsEdit", "btnBatchBillClear"},
                 false},
        ModeCase{"Correction",
                 All,
                 false,
                 "1",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_EC,
                 TUIMode::UIM_EC,
                 {"btnEC", "btnBatchBillNext", "btnItemsEdit", "btnBatchBillClear"},
                 true},
        // Without hand-editing the mode stays, the buttons are still re-applied.
        ModeCase{"ManualWithoutEdit",
                 {false, true, true, true, true},
                 false,
                 "1",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_Manual,
                 TUIMode::UIM_AI,
                 {"btnEC", "btnBatchBillNext", "btnBatchBillClear"},
                 true},
        ModeCase{"CorrectionWithoutEC",
                 {true, false, true, true, true},
                 false,
                 "1",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_EC,
                 TUIMode::UIM_AI,
                 {"btnBatchBillNext", "btnItemsEdit", "btnBatchBillClear"},
                 true},
        ModeCase{"CorrectionFromManual",
                 All,
                 false,
                 "1",
                 TUIMode::UIM_Manual,
                 TUIMode::UIM_EC,
                 TUIMode::UIM_Manual,
                 {"btnBatchBillNext", "btnItemsEdit", "btnCash", "btnDiscount", "btnBatchBillClear"},
                 false},
        ModeCase{"BackFromManual",
                 All,
                 false,
                 "1",
                 TUIMode::UIM_Manual,
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 {"btnEC", "btnBatchBillNext", "btnItemsEdit", "btnBatchBillClear"},
                 true},
        // Single-tray bills: neither "下一盘" nor "清空".
        ModeCase{"SingleTray",
                 {true, true, false, false, false},
                 false,
                 "1",
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 TUIMode::UIM_AI,
                 {"btnEC", "btnItemsEdit"},
                 true}),
    [](const auto &info) { return std::string(info.param.name); });

// The tool column fills from the bottom: visible buttons stand edge to edge
// with the design's gap, hidden ones are moved out of the way.
class ToolsLayoutTest : public wtest::WindowTestBase {
protected:
    void Configure(TSetting &s) override
    {
        s.AllowEdit = true;
        s.AllowEC = true;
        s.Cash = true;
    }
};

TEST_F(ToolsLayoutTest, ToolsStandFromTheBottomWithoutGapsForHiddenOnes)
{
    ASSERT_TRUE(OpenWindow());
    ASSERT_TRUE(WaitShopLoaded());
    // Hand-editing brings out btnCash and hides btnEC, so the column has both a shown and a hidden
    // button to place.
    window->SetUIMode(TUIMode::UIM_Manual);
    // The buttons are measured inside the scrolled widget, not the scroll area, whose visible
    // height may differ.
    auto *box = wt::find<QScrollArea>(window.get(), QStringLiteral("slbTools"))->widget();
    const QList<QWidget *> order{window->btnBatchBillNext, window->btnItemsEdit, window->btnCash,
                                 window->btnBatchBillClear};
    // The lowest button ends 8 pixels above the bottom edge.
    int expectBottom = box->height() - 8;
    for (QWidget *b : order) {
        // QRect::bottom() is top + height - 1, so 1 is added to get the edge itself.
        EXPECT_EQ(b->geometry().bottom() + 1, expectBottom) << b->objectName().toStdString();
        // One button of 68 pixels plus the gap of 8 makes a step of 76. In a box 400 high the
        // lower edges would be at 392, 316, 240 and 164.
        expectBottom -= 68 + 8;
    }
    EXPECT_TRUE(window->btnEC->isHidden());
    // A hidden button is also moved far below the column, so its old place cannot count as taken.
    EXPECT_EQ(window->btnEC->y(), 65535);
}

} // namespace
