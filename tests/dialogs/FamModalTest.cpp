#include "dialogs/FamModal.h"
#include "../ui/WidgetTest.h"
#include "TestSupport.h"
#include "foundation/InputMonitor.h"
#include "foundation/QmrError.h"

#include <QPushButton>
#include <functional>

namespace {

QString raisedMessage(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const QmrError &e) {
        return e.message();
    }
    return {};
}

} // namespace

TEST(FamModal, CoversTheFormFollowsItsSizeAndIsListedUntilReleased)
{
    wt::Form form;
    EXPECT_FALSE(HasModal(form.get()));
    QPointer<TFamModal> m = new TFamModal(form.get());
    EXPECT_FALSE(HasModal(form.get())); // created, not shown yet
    m->ShowModal(form.get());
    EXPECT_TRUE(HasModal(form.get()));
    EXPECT_EQ(ModalsOf(form.get()), QList<TFamModal *>{m.data()});
    EXPECT_EQ(m->parentWidget(), form.get());
    EXPECT_EQ(m->geometry(), form->rect());
    EXPECT_TRUE(m->isVisible());

    form->resize(1280, 800);
    QCoreApplication::processEvents();
    EXPECT_EQ(m->geometry(), QRect(0, 0, 1280, 800));

    m->Release();
    m->Release();                      // a second release is harmless
    EXPECT_TRUE(HasModal(form.get())); // deferred: still open until freed
    ASSERT_TRUE(wt::waitGone(m));
    EXPECT_FALSE(HasModal(form.get()));
}

TEST(FamModal, KeepsPressesFromTheWindowBeneath)
{
    wt::Form form;
    auto *under = new QPushButton(QStringLiteral("下面"), form.get());
    under->setGeometry(100, 100, 120, 60);
    under->show();
    int clicks = 0;
    QObject::connect(under, &QPushButton::clicked, [&] { ++clicks; });
    wt::tap(under);
    ASSERT_EQ(clicks, 1);

    QPointer<TFamModal> m = new TFamModal(form.get());
    m->ShowModal(form.get());
    wt::tapAt(form.get(), QPoint(160, 130));
    EXPECT_EQ(clicks, 1);
    m->Release();
    ASSERT_TRUE(wt::waitGone(m));
    wt::tap(under);
    EXPECT_EQ(clicks, 2);
}

TEST(FamModal, SetParentRulesKeepADialogOnItsWindow)
{
    wt::Form form, other;
    auto *child = new QWidget(other.get());
    TFamModal m;

    // Only a window can hold a dialog.
    EXPECT_EQ(raisedMessage([&] { m.SetParent(child); }), QStringLiteral("只能用于Form"));
    EXPECT_EQ(m.parentWidget(), nullptr);
    EXPECT_FALSE(HasModal(other.get()));

    m.ShowModal(form.get());
    // Showing it again on the same window neither fails nor lists it twice.
    EXPECT_NO_THROW(m.ShowModal(form.get()));
    EXPECT_EQ(ModalsOf(form.get()).size(), 1);

    // Once on a window it stays there.
    EXPECT_EQ(raisedMessage([&] { m.ShowModal(other.get()); }), QStringLiteral("不能改变显示层级"));
    EXPECT_EQ(raisedMessage([&] { m.SetParent(child); }), QStringLiteral("不能改变显示层级"));
    EXPECT_EQ(m.parentWidget(), form.get());
    EXPECT_TRUE(HasModal(form.get()));
    EXPECT_FALSE(HasModal(other.get()));

    // No parent takes it out of the list; then it may go elsewhere.
    m.SetParent(nullptr);
    EXPECT_FALSE(HasModal(form.get()));
    m.ShowModal(other.get());
    EXPECT_TRUE(HasModal(other.get()));
    EXPECT_FALSE(HasModal(form.get()));
}

TEST(FamModal, ListStaysRightWhenTheDialogOrItsOwnerGoesAnotherWay)
{
    wt::Form form;
    {
        TFamModal m;
        m.ShowModal(form.get());
        // Parenting behind SetParent's back still updates the list.
        m.QWidget::setParent(nullptr);
        EXPECT_FALSE(HasModal(form.get()));
        m.QWidget::setParent(form.get());
        EXPECT_TRUE(HasModal(form.get()));
    } // destroyed directly
    EXPECT_FALSE(HasModal(form.get()));

    // A dialog not yet shown goes with its owner (deferred, like every release).
    auto *owner = new QWidget(form.get());
    QPointer<TFamModal> unshown = new TFamModal(owner);
    delete owner;
    ASSERT_TRUE(unshown);
    EXPECT_TRUE(unshown->Released());
    EXPECT_TRUE(wt::waitGone(unshown));

    // A window that closes takes its dialogs off the screen at once and frees them after.
    auto *win = new QWidget;
    win->resize(400, 300);
    win->show();
    QPointer<TFamModal> shown = new TFamModal(win);
    shown->ShowModal(win);
    EXPECT_TRUE(HasModal(win));
    const QWidget *gone = win;
    delete win;
    ASSERT_TRUE(shown);
    EXPECT_FALSE(HasModal(gone));
    EXPECT_EQ(shown->parentWidget(), nullptr);
    EXPECT_FALSE(shown->isVisible());
    EXPECT_TRUE(wt::waitGone(shown));
}

namespace {

// A dialog whose close button calls its owner's callback and then goes on
// with itself, as a dialog's handlers do (it releases itself last).
class ClosingDialog : public TFamModal {
public:
    explicit ClosingDialog(QWidget *AOwner) : TFamModal(AOwner)
    {
        auto *close = new QPushButton(QStringLiteral("关闭"), this);
        close->setObjectName(QStringLiteral("btnClose"));
        close->setGeometry(10, 10, 120, 60);
        connect(close, &QPushButton::clicked, this, [this] { btnCloseTap(); });
    }
    std::function<void()> OnClose;
    int *closes = nullptr;

private:
    void btnCloseTap()
    {
        if (OnClose)
            OnClose();
        ++*closes; // under ASan: a dialog freed by the callback fails right here
        Release();
    }
};

} // namespace

// The close callback frees the owner window while the dialog's handler is on
// the stack: the dialog survives until the handler is done, then goes.
TEST(FamModal, AnOwnerFreedFromInsideADialogHandlerLeavesTheDialogUntilTheHandlerEnds)
{
    struct Case {
        const char *name;
        bool ownerIsTheWindow;
    };
    for (const Case c : {Case{"owner is the window", true}, Case{"owner is a panel of the window", false}}) {
        SCOPED_TRACE(c.name);
        auto *win = new QWidget;
        win->resize(400, 300);
        win->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(win));
        QWidget *owner = c.ownerIsTheWindow ? win : new QWidget(win);
        QPointer<ClosingDialog> dialog = new ClosingDialog(owner);
        dialog->ShowModal(win);
        int closes = 0;
        dialog->closes = &closes;
        bool aliveOffScreen = false;
        dialog->OnClose = [&] {
            delete owner;
            // Still there for the rest of its handler, but off the screen and out of its window.
            aliveOffScreen = dialog && !dialog->isVisible() && !dialog->parentWidget();
        };
        wt::tap(dialog, QStringLiteral("btnClose"));
        EXPECT_TRUE(aliveOffScreen);
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(wt::waitGone(dialog));
        if (!c.ownerIsTheWindow)
            delete win;
    }
}

TEST(FamModal, BaseInputMonitorSwallowsEveryInput)
{
    TFamModal m;
    for (const QString &input : {QString(), QStringLiteral("6212345678901234")}) {
        bool handle = false;
        m.InputMonitor(input, handle);
        EXPECT_TRUE(handle);
    }
}

namespace {
// A dialog that takes only texts starting with its prefix, as the member dialogs do.
class PickyModal : public TFamModal {
public:
    PickyModal(QString prefix, QStringList &seen) : m_prefix(std::move(prefix)), m_seen(seen) {}
    void InputMonitor(const QString &AInput, bool &AHandle) override
    {
        m_seen << m_prefix + QLatin1Char(':') + AInput;
        AHandle = AInput.startsWith(m_prefix);
    }

private:
    QString m_prefix;
    QStringList &m_seen;
};
} // namespace

TEST(FamModal, TheNewestDialogSeesInputFirstAndNothingAfterItGoes)
{
    InputMonitorModule::Start();
    QStringList seen;
    const auto window = [&](const QString &input, bool &handle) {
        seen << QStringLiteral("window:") + input;
        handle = true;
    };
    int owner = 0;
    AddMonitor(TMonitorEvent(&owner, "window", window));

    DispatchInput(QStringLiteral("134"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("window:134")});

    seen.clear();
    {
        TFamModal plain;
        DispatchInput(QStringLiteral("135"));
        EXPECT_TRUE(seen.isEmpty()); // the base swallows it
        {
            PickyModal picky(QStringLiteral("M"), seen);
            DispatchInput(QStringLiteral("M42"));
            DispatchInput(QStringLiteral("77"));
            EXPECT_EQ(seen, (QStringList{QStringLiteral("M:M42"), QStringLiteral("M:77")}));
        }
        seen.clear();
        DispatchInput(QStringLiteral("M43"));
        EXPECT_TRUE(seen.isEmpty()); // the picky one is gone, the plain one swallows
    }
    DispatchInput(QStringLiteral("136"));
    EXPECT_EQ(seen, QStringList{QStringLiteral("window:136")});
    RemoveMonitor(TMonitorEvent(&owner, "window", window));
    EXPECT_EQ(InputMonitorModule::Count(), 0);
}
