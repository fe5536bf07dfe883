// Linked into the test programs of the screens (qmr_test_suite ... SCREENS):
// every request that starts on the UI thread fails the running test, so each
// window, panel and dialog test also proves that the UI thread never waits on
// the network.

#include "net/HttpClient.h"

#include <gtest/gtest.h>

namespace {

class NoHttpOnUiThread : public ::testing::Environment {
public:
    void SetUp() override
    {
        HttpClient::setUiThreadCallHook([](const QString &url) {
            ADD_FAILURE() << "HTTP request on the UI thread: " << url.toStdString();
        });
    }
    void TearDown() override { HttpClient::setUiThreadCallHook({}); }
};

[[maybe_unused]] ::testing::Environment *const registered =
    ::testing::AddGlobalTestEnvironment(new NoHttpOnUiThread);

} // namespace
