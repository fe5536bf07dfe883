/*
 * Checks how the error box counts down, closes and picks its window, and how GuardedCall turns an
 * exception into such a box. Time is read from UiClock, which the timed tests override, while the
 * box's own timer needs a running event loop; a test therefore sets the time first and then pumps
 * until the label or the box's end follows. A registered main form takes precedence over the
 * caller's window, so the registration must not outlast the test that made it.
 */
#include "dialogs/FamErrorMessage.h"
#include "../ui/WidgetTest.h"
#include "TestSupport.h"
#include "foundation/QmrError.h"
#include "ui/MainForm.h"
#include "ui/ToolButton.h"
#include "ui/UiClock.h"

#include <QLabel>

namespace {

// A clock the test moves by hand; the box's timer still ticks for real.
struct TestClock {
    qint64 now = 1000000;
    // The lambda holds this object's address, so a TestClock must not be copied or moved.
    // Declaring now first means it is set before the override can read it and outlives the
    // override.
    UiClock::ScopedOverride use{[this] { return now; }};
};

QString buttonText(TFamErrorMessage *box)
{
    return wt::find<TToolButton>(box, QStringLiteral("btnErrorMSGClose"))->text();
}

// Unregisters in the destructor, so a failed ASSERT that leaves the test early still clears the
// main form. Declare it after the form it names, so that the registration ends while that form
// exists.
struct MainFormScope {
    explicit MainFormScope(QWidget *w) { MainForm::Set(w); }
    ~MainFormScope() { MainForm::Set(nullptr); }
};

} // namespace

TEST(FamErrorMessage, ShowsTheMessageAndCountsTenSecondsDownOnItsButton)
{
    TestClock clock;
    wt::Form form;
    QPointer<TFamErrorMessage> box =
        TFamErrorMessage::CreateModalShow(form.get(), QStringLiteral("连接餐饮服务器失败"));
    ASSERT_TRUE(box);
    EXPECT_EQ(wt::find<QLabel>(box, QStringLiteral("txtErrorMSG"))->text(),
              QStringLiteral("连接餐饮服务器失败"));
    EXPECT_EQ(box->parentWidget(), form.get());
    EXPECT_EQ(buttonText(box), QString()); // until the first tick

    // The label is the count of full seconds left plus one. At 1000 there are 9000 ms left, giving
    // 9 + 1 = 10; one millisecond later 8999 give 8 + 1 = 9. At 9999 the last millisecond still
    // reads 1, so 0 is not shown.
    const struct {
        qint64 after;
        const char *text;
    } steps[] = {
        {200, "确定 (10)"}, {1000, "确定 (10)"}, {1001, "确定 (9)"}, {5500, "确定 (5)"}, {9999, "确定 (1)"}};
    const qint64 start = clock.now;
    for (const auto &s : steps) {
        SCOPED_TRACE(s.after);
        clock.now = start + s.after;
        const QString want = QString::fromUtf8(s.text);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return box && buttonText(box) == want; }, 2000))
            << buttonText(box).toStdString();
    }
    EXPECT_TRUE(HasModal(form.get()));
    // At exactly ten seconds the box frees itself, which also takes it off the form's list.
    clock.now = start + 10000;
    EXPECT_TRUE(wt::waitGone(box));
    EXPECT_FALSE(HasModal(form.get()));
}

TEST(FamErrorMessage, TwoBoxesAreBothListedAndTheButtonClosesOneBeforeItsTime)
{
    TestClock clock;
    wt::Form form;
    QPointer<TFamErrorMessage> first =
        TFamErrorMessage::CreateModalShow(form.get(), QStringLiteral("第一个"));
    clock.now += 3000;
    QPointer<TFamErrorMessage> second =
        TFamErrorMessage::CreateModalShow(form.get(), QStringLiteral("第二个"));
    ASSERT_TRUE(first && second);
    // The list runs from the oldest box to the newest.
    EXPECT_EQ(ModalsOf(form.get()), (QList<TFamModal *>{first.data(), second.data()}));
    // Each box counts from its own opening: the first has 7000 ms left, so it reads 7 + 1 = 8.
    EXPECT_TRUE(
        testsupport::pumpUntil([&] { return buttonText(first) == QStringLiteral("确定 (8)"); }, 2000));

    // The newer box lies on top, so a press on the button reaches it.
    wt::tap(second, QStringLiteral("btnErrorMSGClose"));
    ASSERT_TRUE(wt::waitGone(second));
    EXPECT_TRUE(first);
    EXPECT_TRUE(HasModal(form.get()));
    EXPECT_EQ(ModalsOf(form.get()), QList<TFamModal *>{first.data()});

    wt::tap(first, QStringLiteral("btnErrorMSGClose"));
    ASSERT_TRUE(wt::waitGone(first));
    EXPECT_FALSE(HasModal(form.get()));
}

TEST(FamErrorMessage, BelongsToTheMainFormNotToTheDialogThatRaisedIt)
{
    wt::Form mainForm, otherWindow;
    MainFormScope registered(mainForm.get());

    // A dialog shows an error and closes at once, as the member dialogs do.
    QPointer<TFamModal> dialog = new TFamModal(mainForm.get());
    dialog->ShowModal(mainForm.get());
    // The dialog is passed as the caller and freed right after. A box parented to it or owned by
    // it would be deleted along with it, before anyone could read the message.
    QPointer<TFamErrorMessage> box = TFamErrorMessage::CreateModalShow(dialog, QStringLiteral("没有信息"));
    dialog->Release();
    ASSERT_TRUE(wt::waitGone(dialog));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), mainForm.get());
    EXPECT_EQ(box->Owner(), mainForm.get());
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(HasModal(mainForm.get()));

    // Whatever the caller is, the box goes on the main form.
    auto *elsewhere = new QWidget(otherWindow.get());
    QPointer<TFamErrorMessage> box2 = TFamErrorMessage::CreateModalShow(elsewhere, QStringLiteral("x"));
    ASSERT_TRUE(box2);
    EXPECT_EQ(box2->parentWidget(), mainForm.get());
    EXPECT_FALSE(HasModal(otherWindow.get()));
    delete box2;
    delete box;
}

TEST(FamErrorMessage, WithoutARegisteredMainFormTheCallersWindowIsUsed)
{
    wt::Form form;
    auto *inner = new QWidget(form.get());
    // The caller is only a child widget, so the box goes up to the window that contains it.
    QPointer<TFamErrorMessage> box = TFamErrorMessage::CreateModalShow(inner, QStringLiteral("x"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->parentWidget(), form.get());
    delete box;
    // With neither a main form nor a caller there is no window to show on, and the result is null
    // instead of a box.
    EXPECT_EQ(TFamErrorMessage::CreateModalShow(nullptr, QStringLiteral("nowhere")), nullptr);
}

TEST(GuardedCall, AnExceptionOfAStepEndsUpInTheErrorBox)
{
    wt::Form form;
    // True means the step ran to its end. A QmrError does not leave GuardedCall: it gives false,
    // and the box is already listed when the call returns.
    EXPECT_TRUE(GuardedCall(form.get(), [] {}));
    EXPECT_FALSE(HasModal(form.get()));
    EXPECT_FALSE(GuardedCall(form.get(), [] { throw QmrError(QStringLiteral("找不到已选品项")); }));
    const auto boxes = ModalsOf(form.get());
    ASSERT_EQ(boxes.size(), 1);
    auto *box = qobject_cast<TFamErrorMessage *>(boxes.first());
    ASSERT_TRUE(box);
    EXPECT_EQ(box->Message(), QStringLiteral("找不到已选品项"));
    delete box;
}
