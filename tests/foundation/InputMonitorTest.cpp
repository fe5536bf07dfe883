#include "foundation/InputMonitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

// A receiver like the main window or a dialog: records what it was offered
// and takes the input when told to.
struct Receiver {
    Receiver(QString n, std::vector<QString> *c, bool t = true) : name(std::move(n)), calls(c), take(t) {}
    QString name;
    std::vector<QString> *calls;
    bool take;
    std::function<void()> whileHandling;

    void OnInputText(const QString &AInput, bool &AHandle)
    {
        calls->push_back(name + QLatin1Char(':') + AInput);
        if (whileHandling)
            whileHandling();
        AHandle = take;
    }
    void OtherHandler(const QString &AInput, bool &AHandle)
    {
        calls->push_back(name + QStringLiteral("/other:") + AInput);
        AHandle = take;
    }
    TMonitorEvent handler() { return TMonitorEvent(this, &Receiver::OnInputText); }
};

class InputMonitor : public ::testing::Test {
protected:
    void SetUp() override { InputMonitorModule::Start(); }
    void TearDown() override { InputMonitorModule::Stop(); }
    std::vector<QString> calls;
};

} // namespace

TEST_F(InputMonitor, NewestIsAskedFirstAndTheTakerEndsTheRound)
{
    Receiver main{QStringLiteral("main"), &calls};
    Receiver dialog{QStringLiteral("dialog"), &calls};

    AddMonitor(main.handler());
    DispatchInput(QStringLiteral("6228480012345678"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("main:6228480012345678")}));

    calls.clear();
    AddMonitor(dialog.handler());
    DispatchInput(QStringLiteral("134"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("dialog:134")}));

    // A receiver that leaves the input passes it on to the one beneath.
    calls.clear();
    dialog.take = false;
    DispatchInput(QString());
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("dialog:"), QStringLiteral("main:")}));

    // Nobody takes it: every handler was asked once, nothing else happens.
    calls.clear();
    main.take = false;
    DispatchInput(QStringLiteral("x"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("dialog:x"), QStringLiteral("main:x")}));
}

TEST_F(InputMonitor, ReRegisteringMovesTheHandlerToTheEnd)
{
    Receiver a{QStringLiteral("a"), &calls, false};
    Receiver b{QStringLiteral("b"), &calls, false};
    AddMonitor(a.handler());
    AddMonitor(b.handler());
    AddMonitor(a.handler());
    EXPECT_EQ(InputMonitorModule::Count(), 2);
    DispatchInput(QStringLiteral("1"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("a:1"), QStringLiteral("b:1")}));
}

TEST_F(InputMonitor, IdentityIsOwnerAndRoutineTogether)
{
    Receiver a{QStringLiteral("a"), &calls, false};
    Receiver b{QStringLiteral("b"), &calls, false};
    AddMonitor(a.handler());
    AddMonitor(b.handler());                                // same routine, other owner
    AddMonitor(TMonitorEvent(&a, &Receiver::OtherHandler)); // same owner, other routine
    EXPECT_EQ(InputMonitorModule::Count(), 3);

    // Removing one owner's handler leaves the other owner's alone; removing
    // what is not registered does nothing.
    RemoveMonitor(a.handler());
    RemoveMonitor(a.handler());
    Receiver stranger{QStringLiteral("s"), &calls};
    RemoveMonitor(stranger.handler());
    EXPECT_EQ(InputMonitorModule::Count(), 2);
    DispatchInput(QStringLiteral("2"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("a/other:2"), QStringLiteral("b:2")}));

    // Closures are told apart by the key their owner gives them.
    calls.clear();
    InputMonitorModule::Stop();
    auto closure = [&](const char *tag) {
        return TMonitorEvent(&a, QByteArray(tag), [&, tag](const QString &in, bool &) {
            calls.push_back(QString::fromLatin1(tag) + QLatin1Char(':') + in);
        });
    };
    AddMonitor(closure("k1"));
    AddMonitor(closure("k2"));
    AddMonitor(closure("k1"));
    DispatchInput(QStringLiteral("3"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("k1:3"), QStringLiteral("k2:3")}));
}

TEST_F(InputMonitor, HandlerRemovedWhileNoRoundRunsIsNeverCalledAgain)
{
    Receiver main{QStringLiteral("main"), &calls};
    Receiver dialog{QStringLiteral("dialog"), &calls};
    AddMonitor(main.handler());
    AddMonitor(dialog.handler());
    RemoveMonitor(dialog.handler()); // the dialog closed
    DispatchInput(QStringLiteral("9"));
    DispatchInput(QStringLiteral("10"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("main:9"), QStringLiteral("main:10")}));
}

TEST_F(InputMonitor, HandlersMayOpenAndCloseReceiversDuringARound)
{
    Receiver main{QStringLiteral("main"), &calls};
    Receiver lower{QStringLiteral("lower"), &calls};
    Receiver top{QStringLiteral("top"), &calls, false};
    Receiver opened{QStringLiteral("opened"), &calls};
    AddMonitor(main.handler());
    AddMonitor(lower.handler());
    AddMonitor(top.handler());

    // The top dialog's handler closes the dialog beneath it and itself, and
    // opens a new one; the closed one is skipped, the new one waits for the
    // next input, and the round goes on to the main window.
    top.whileHandling = [&] {
        RemoveMonitor(lower.handler());
        RemoveMonitor(top.handler());
        AddMonitor(opened.handler());
    };
    DispatchInput(QStringLiteral("a"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("top:a"), QStringLiteral("main:a")}));

    calls.clear();
    DispatchInput(QStringLiteral("b"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("opened:b")}));
}

TEST_F(InputMonitor, HandlerMayReRegisterItselfWhileHandling)
{
    Receiver main{QStringLiteral("main"), &calls, false};
    Receiver dialog{QStringLiteral("dialog"), &calls, false};
    AddMonitor(dialog.handler());
    AddMonitor(main.handler());
    main.whileHandling = [&] { AddMonitor(main.handler()); };
    DispatchInput(QStringLiteral("x"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("main:x"), QStringLiteral("dialog:x")}));
    EXPECT_EQ(InputMonitorModule::Count(), 2);
}

// A registration lives as long as its owner: gone with it, handed on by a move.
TEST_F(InputMonitor, ARegistrationRemovesItsHandlerWhenItGoes)
{
    Receiver main{QStringLiteral("main"), &calls};
    TMonitorRegistration mainReg(main.handler());
    {
        auto dialog = std::make_unique<Receiver>(QStringLiteral("dialog"), &calls);
        TMonitorRegistration dialogReg(dialog->handler());
        EXPECT_EQ(InputMonitorModule::Count(), 2);
        DispatchInput(QStringLiteral("1"));
        // The registration goes before its receiver (declared after it).
    }
    EXPECT_EQ(InputMonitorModule::Count(), 1);
    DispatchInput(QStringLiteral("2"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("dialog:1"), QStringLiteral("main:2")}));

    TMonitorRegistration moved = std::move(mainReg);
    EXPECT_FALSE(mainReg.isRegistered());
    EXPECT_TRUE(moved.isRegistered());
    mainReg = TMonitorRegistration(); // an empty one going removes nothing
    EXPECT_EQ(InputMonitorModule::Count(), 1);
    // Registered again over itself, the handler stays registered, in front.
    Receiver other{QStringLiteral("other"), &calls};
    TMonitorRegistration otherReg(other.handler());
    moved = TMonitorRegistration(main.handler());
    EXPECT_EQ(InputMonitorModule::Count(), 2);
    calls.clear();
    DispatchInput(QStringLiteral("a"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("main:a")}));
    otherReg.reset();
    moved.reset();
    EXPECT_EQ(InputMonitorModule::Count(), 0);
    moved.reset();

    // A handler that drops its own registration while it is asked ends its round safely.
    calls.clear();
    Receiver self{QStringLiteral("self"), &calls, false};
    Receiver below{QStringLiteral("below"), &calls};
    TMonitorRegistration belowReg(below.handler());
    auto selfReg = std::make_unique<TMonitorRegistration>(self.handler());
    self.whileHandling = [&] { selfReg.reset(); };
    DispatchInput(QStringLiteral("3"));
    EXPECT_EQ(calls, (std::vector<QString>{QStringLiteral("self:3"), QStringLiteral("below:3")}));
    EXPECT_EQ(InputMonitorModule::Count(), 1);
}
