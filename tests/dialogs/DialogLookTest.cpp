/*
 * Brings four dialogs, one after another, into a fixed state over a pale form and takes a picture
 * of each. Every test paints its form first, opens the dialog, and hands the form to a shared
 * helper that saves the picture and returns an image for pixel checks. The pixel at (5, 5) lies
 * outside the dialog's box and tells whether the form is dimmed; the probes at x = 512 must hit
 * the white box. Dialogs whose look changes with time run on a replaced clock that the test moves
 * by hand.
 */
#include "../ui/WidgetTest.h"
#include "TestSupport.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamNextWarning.h"
#include "dialogs/FamNumPanel.h"
#include "dialogs/famCash.h"
#include "ui/Screenshot.h"
#include "ui/UiClock.h"

#include <QImage>

// Renders every dialog over a window to PNG (build/.../shots, or $QMR_SHOT_DIR)
// so they can be looked at; checks the few pixels that say the layers are right.
namespace {

// Handles events for 30 ms first, so that pending layout and paint work is done before the picture
// is taken. A failed save is reported but does not stop the caller's pixel checks.
QImage shoot(QWidget *form, const QString &name)
{
    testsupport::pumpFor(30);
    EXPECT_TRUE(Screenshot::SavePng(form, wt::shotPath(name)));
    return Screenshot::Render(form);
}

// The window beneath: a pale grey screen, so the dimmed backdrop shows.
void paintForm(QWidget *w)
{
    w->setAutoFillBackground(true);
    QPalette p = w->palette();
    p.setColor(QPalette::Window, QColor(0xF2, 0xF3, 0xF7));
    w->setPalette(p);
}

} // namespace

TEST(DialogLook, ErrorBox)
{
    qint64 now = 0;
    // The lambda holds now by reference, so a plain assignment moves the clock. It is installed
    // before the box is created, so the box starts at time 0.
    UiClock::ScopedOverride clock([&] { return now; });
    wt::Form form;
    paintForm(form.get());
    QPointer<TFamErrorMessage> box =
        TFamErrorMessage::CreateModalShow(form.get(), QStringLiteral("更新已选品项失败: 连接餐饮服务器超时"));
    now = 1500;
    // Waits for the close button to get its text, so the picture is not taken while the caption is
    // still blank.
    testsupport::pumpUntil([&] {
        return !box->findChild<QWidget *>(QStringLiteral("btnErrorMSGClose"))
                    ->property("text")
                    .toString()
                    .isEmpty();
    });
    const QImage img = shoot(form.get(), QStringLiteral("error_box"));
    // The alpha C8 is 200 of 255, about 0.784. For red that gives 112 * 0.784 + 242 * 0.216, about
    // 140 or 8C; blue starts from the slightly higher F7 and ends at 8D.
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(0x8C, 0x8C, 0x8D));    // #C8707070 over #F2F3F7
    EXPECT_EQ(QColor(img.pixel(512, 384 - 150)), QColor(Qt::white)); // inside the box
    // Removed by hand so that the first box is not in the second picture.
    delete box.data();

    QPointer<TFamErrorMessage> longBox = TFamErrorMessage::CreateModalShow(
        form.get(),
        QStringLiteral("支付失败[网络异常：服务器没有在规定时间内应答，请检查网络连接后重新扫码支付；"
                       "如果问题反复出现，请联系管理员查看餐饮服务器的运行状态与日志]"));
    // Only saved for viewing: the long text has no pixel check.
    shoot(form.get(), QStringLiteral("error_box_long"));
    delete longBox.data();
}

TEST(DialogLook, NumberPad)
{
    wt::Form form;
    paintForm(form.get());
    QPointer<TFamNumPanel> pad = new TFamNumPanel(form.get());
    pad->SetOnClose(pad, [](bool, Currency) {});
    pad->ShowModal(form.get());
    pad->Init(QStringLiteral("全单优惠(比例)"), *Currency::fromUnits(85), QStringLiteral("^(100|\\d{1,2})$"),
              false);
    const QImage img = shoot(form.get(), QStringLiteral("num_panel"));
    // The corner keeps the form's own colour, unlike under the error box and the cash dialog.
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(0xF2, 0xF3, 0xF7)); // no backdrop
    EXPECT_EQ(QColor(img.pixel(512, 384 - 290)), QColor(Qt::white));
    delete pad.data();

    QPointer<TFamNumPanel> money = new TFamNumPanel(form.get());
    money->SetOnClose(money, [](bool, Currency) {});
    money->ShowModal(form.get());
    money->Init(QString(), *Currency::parse(u"12.5"), QStringLiteral("^\\d+(\\.\\d{0,2})?$"), true);
    shoot(form.get(), QStringLiteral("num_panel_decimal"));
    delete money.data();
}

TEST(DialogLook, CashDialog)
{
    wt::Form form;
    paintForm(form.get());
    QPointer<TfamCash> cash = new TfamCash(form.get());
    cash->SetOnSubmit(cash, [](Currency, Currency) {});
    cash->ShowModal(form.get());
    cash->Init(*Currency::parse(u"304"));
    // Types 350 against the 304 passed to Init, so the dialog is shown with more cash than is due.
    wt::tapAll(cash, {QStringLiteral("btnNum3"), QStringLiteral("btnNum5"), QStringLiteral("btnNum0")});
    const QImage img = shoot(form.get(), QStringLiteral("cash"));
    EXPECT_EQ(QColor(img.pixel(5, 5)), QColor(0x8C, 0x8C, 0x8D));
    delete cash.data();
}

TEST(DialogLook, NextTrayNotice)
{
    qint64 now = 0;
    UiClock::ScopedOverride clock([&] { return now; });
    wt::Form form;
    paintForm(form.get());
    QPointer<TFamNextWarning> w = TFamNextWarning::View(form.get());
    now = 700;
    // At 700 ms the notice has to read "2 S". Waiting for the text itself, rather than for a set
    // time, makes sure that the picture shows this state.
    testsupport::pumpUntil([&] { return w->TimeText() == QStringLiteral("2 S"); });
    const QImage img = shoot(form.get(), QStringLiteral("next_warning"));
    EXPECT_EQ(QColor(img.pixel(512, 384 - 260)), QColor(Qt::white));
    delete w.data();
}
