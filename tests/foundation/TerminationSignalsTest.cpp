/*
 * Checks that SIGTERM and SIGINT arrive as ordinary calls while the event loop is pumped, that
 * only one instance can be installed at a time, and that destroying it puts the earlier handlers
 * back.
 */
#include "foundation/TerminationSignals.h"
#include "TestSupport.h"

#include <atomic>
#include <csignal>
#include <gtest/gtest.h>
#include <vector>

namespace {
// Written from inside a signal handler, hence the atomic.
std::atomic<int> g_previousCalls{0};
void previousHandler(int)
{
    ++g_previousCalls;
}
} // namespace

TEST(TerminationSignals, EachSignalBecomesOneCallOnTheUiThreadAndThePreviousHandlerReturns)
{
    struct sigaction mine {
    }, saved{};
    // The counting handler must be in place before the object under test is built, because that is
    // the one it has to restore.
    mine.sa_handler = previousHandler;
    sigemptyset(&mine.sa_mask);
    ASSERT_EQ(::sigaction(SIGTERM, &mine, &saved), 0);
    struct sigaction savedInt {};
    ASSERT_EQ(::sigaction(SIGINT, &mine, &savedInt), 0);
    {
        std::vector<int> calls;
        TerminationSignals handler([&](int signal) { calls.push_back(signal); });
        ASSERT_TRUE(handler.installed());
        // A second instance refuses rather than stealing the pipe.
        TerminationSignals second([](int) {});
        EXPECT_FALSE(second.installed());

        ::raise(SIGTERM);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !calls.empty(); }));
        EXPECT_EQ(calls.back(), SIGTERM);
        ::raise(SIGINT);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return calls.size() == 2; }));
        EXPECT_EQ(calls.back(), SIGINT);
        EXPECT_EQ(g_previousCalls.load(), 0);
    }
    ::raise(SIGTERM);
    // raise returns only after the handler has run, so the count can be read at once.
    EXPECT_EQ(g_previousCalls.load(), 1);
    ::sigaction(SIGTERM, &saved, nullptr);
    ::sigaction(SIGINT, &savedInt, nullptr);
}
