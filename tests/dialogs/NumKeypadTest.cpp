/*
 * Checks the keypad shared by two dialogs and the closing protocol of their base, TFamModal. The
 * keypad test taps keys by object name and records the signals that come out. The modal tests call
 * ReleaseThen, which releases the dialog, runs the given answer and leaves the deletion to the
 * event loop. Dialogs are therefore held in QPointers and waited for with waitGone.
 */
#include "dialogs/NumKeypad.h"
#include "../ui/WidgetTest.h"
#include "dialogs/FamErrorMessage.h"
#include "dialogs/FamModal.h"
#include "dialogs/FamNumPanel.h"
#include "dialogs/famCash.h"
#include "foundation/QmrError.h"
#include "ui/TapButton.h"

#include <functional>
#include <memory>

namespace {

// One dialog under test: its label for failure traces, the object name of its point key, and a
// function that builds it on the given form and calls Init before it is shown.
struct KeypadCase {
    const char *dialog;
    QString pointName;
    std::function<TFamModal *(QWidget *)> open;
};

} // namespace

// Both number-typing dialogs carry the one keypad, under their own name for
// the point key, and each key reports itself once.
TEST(NumKeypad, BothDialogsTypeThroughTheSharedKeypad)
{
    const KeypadCase cases[] = {
        {"number pad", QStringLiteral("btnDPoint"),
         [](QWidget *f) {
             auto *p = new TFamNumPanel(f);
             p->Init(QStringLiteral("数量"), Currency(), QStringLiteral(".*"), true);
             return p;
         }},
        {"cash", QStringLiteral("btnDot"),
         [](QWidget *f) {
             auto *c = new TfamCash(f);
             // fromScaled counts ten-thousandths, so this is an amount due of 10.
             c->Init(Currency::fromScaled(10 * 10000));
             return c;
         }},
    };
    for (const KeypadCase &c : cases) {
        SCOPED_TRACE(c.dialog);
        wt::Form form;
        QPointer<TFamModal> dlg = c.open(form.get());
        dlg->ShowModal(form.get());
        const QList<TNumKeypad *> pads = dlg->findChildren<TNumKeypad *>();
        ASSERT_EQ(pads.size(), 1);
        TNumKeypad *pad = pads.front();
        EXPECT_EQ(pad->PointKey()->objectName(), c.pointName);

        QString typed;
        // Each signal adds its own character, so a key that reports twice, or through the wrong
        // signal, changes the recorded text.
        QObject::connect(pad, &TNumKeypad::digitTapped, [&](QChar d) { typed += d; });
        QObject::connect(pad, &TNumKeypad::pointTapped, [&] { typed += QLatin1Char('.'); });
        QObject::connect(pad, &TNumKeypad::backspaceTapped, [&] { typed += QLatin1Char('<'); });
        QStringList keys;
        for (int d = 0; d <= 9; ++d)
            keys << QStringLiteral("btnNum%1").arg(d);
        keys << c.pointName << QStringLiteral("btnBackspace");
        for (const QString &k : keys)
            wt::tap(wt::find<TTapButton>(pad, k));
        EXPECT_EQ(typed.toStdString(), "0123456789.<");
        dlg->Release();
        // The connected lambdas refer to typed, a local of this round, so the dialog has to go
        // before the round ends.
        EXPECT_TRUE(wt::waitGone(dlg));
    }
}

// The answer runs once, after the release and while the dialog still stands;
// closing again from inside the answer, or later, does nothing.
TEST(FamModal, ReleaseThenAnswersOnceAndTheDialogGoesAfterwards)
{
    wt::Form form;
    QPointer<TFamModal> m = new TFamModal(form.get());
    m->ShowModal(form.get());
    int answers = 0;
    // reentered starts as true so that false can only come from the inner call having run and been
    // refused.
    bool standingDuringAnswer = false, reentered = true;
    EXPECT_TRUE(m->ReleaseThen([&] {
        ++answers;
        standingDuringAnswer = !m.isNull() && m->Released();
        reentered = m->ReleaseThen([&] { ++answers; });
    }));
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(standingDuringAnswer);
    EXPECT_FALSE(reentered);
    // No events have been served yet, so the dialog still exists here and refuses because it is
    // already released.
    EXPECT_FALSE(m->ReleaseThen([&] { ++answers; }));
    EXPECT_EQ(answers, 1);
    EXPECT_TRUE(wt::waitGone(m));
}

// An answer that fails shows its error over the window; the dialog goes anyway.
TEST(FamModal, ReleaseThenShowsAFailingAnswersError)
{
    wt::Form form;
    QPointer<TFamModal> m = new TFamModal(form.get());
    m->ShowModal(form.get());
    // The exception stays inside ReleaseThen, which still returns true because the release itself
    // took place.
    EXPECT_TRUE(m->ReleaseThen([] { throw QmrError(QStringLiteral("保存失败")); }));
    EXPECT_TRUE(wt::waitGone(m));
    // The failed dialog is gone by now, so the one modal left on the form must be the error box.
    const QList<TFamModal *> open = ModalsOf(form.get());
    ASSERT_EQ(open.size(), 1);
    auto *box = qobject_cast<TFamErrorMessage *>(open.front());
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->Message().contains(QStringLiteral("保存失败"))) << box->Message().toStdString();
}
