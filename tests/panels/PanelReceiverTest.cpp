#include "../ui/WidgetTest.h"
#include "TestSupport.h"
#include "panels/FamKeyboard.h"
#include "panels/FamManualItemClass.h"
#include "panels/FamManualItemSearch.h"
#include "panels/FamManualItems.h"
#include "panels/SelectedItemsItem.h"
#include "ui/TapButton.h"

#include <QObject>
#include <functional>
#include <memory>

namespace {

// The screen a panel reports to; what the handler writes to goes with it.
struct Screen : QObject {
    QStringList seen;
};

TBusinessItem dish(const char *key)
{
    TBusinessItem b;
    b.Key = QString::fromLatin1(key);
    b.Name = QStringLiteral("菜") + b.Key;
    b.Price = QStringLiteral("10.00");
    b.SmallClass = QStringLiteral("热菜");
    return b;
}

struct Case {
    const char *name;
    // Builds the panel on the form with its handler reporting to the screen,
    // and gives the step that makes it call the handler.
    std::function<std::function<void()>(QWidget *form, Screen *screen)> build;
};

const Case cases[] = {
    {"dish grid error",
     [](QWidget *form, Screen *screen) -> std::function<void()> {
         auto *grid = new TFamManualItems(form);
         grid->SetOnError(screen, [screen](TFamManualItems *, const QString &m) { screen->seen << m; });
         return [grid] { grid->SetData({dish("A"), dish("A")}); }; // a duplicate key is reported
     }},
    {"class strip",
     [](QWidget *form, Screen *screen) -> std::function<void()> {
         auto *strip = new TFamManualItemClass(form);
         strip->SetData(QStringLiteral("k"), {QStringLiteral("热菜")});
         strip->SetOnSelected(screen,
                              [screen](TFamManualItemClass *, const QString &c) { screen->seen << c; });
         return [strip] { strip->Select(0); };
     }},
    {"search line",
     [](QWidget *form, Screen *screen) -> std::function<void()> {
         auto *search = new TFamManualItemSearch(form);
         search->SetOnSearch(screen,
                             [screen](TFamManualItemSearch *, const QString &t) { screen->seen << t; });
         return [search] { search->SetSearchChar(QLatin1Char('A')); };
     }},
    {"keyboard",
     [](QWidget *form, Screen *screen) -> std::function<void()> {
         auto *kb = new TFamKeyboard(form);
         kb->Init(0);
         kb->show();
         kb->SetOnKey(screen, [screen](TFamKeyboard *, QChar c) { screen->seen << QString(c); });
         return [kb] { kb->CharButtons().first()->click(); };
     }},
    {"bill row",
     [](QWidget *form, Screen *screen) -> std::function<void()> {
         auto *row = new SelectedItems::TItem(form);
         row->SetEditMode(true);
         row->show();
         row->SetOnDelete(screen,
                          [screen](SelectedItems::TItem *) { screen->seen << QStringLiteral("delete"); });
         return [row] {
             auto *del = row->findChild<TTapButton *>(QStringLiteral("Delete"));
             ASSERT_NE(del, nullptr);
             del->click();
         };
     }},
};

} // namespace

// A panel calls its handler while the screen that set it is there; a panel
// that outlives its screen calls nothing (it used to write into the freed screen).
TEST(PanelHandlers, ReachTheirScreenOnlyWhileItLives)
{
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (bool screenGone : {false, true}) {
            wt::Form form;
            auto screen = std::make_unique<Screen>();
            const std::function<void()> trigger = c.build(form.get(), screen.get());
            if (screenGone) {
                screen.reset();
                trigger(); // nothing may touch the freed screen
            } else {
                trigger();
                EXPECT_EQ(screen->seen.size(), 1) << screen->seen.join(QLatin1Char('|')).toStdString();
            }
        }
    }
}
