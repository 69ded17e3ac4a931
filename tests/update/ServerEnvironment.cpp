/*
 * Holds the single test server in a file-local pointer. A global gtest environment builds it
 * before the first test, fails setup if it did not start, and frees it after the last test.
 */
#include "tests/update/ServerEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
std::unique_ptr<FirmwareServer> server;

class ServerEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        server = std::make_unique<FirmwareServer>();
        ASSERT_TRUE(server->started()) << "the test firmware server did not start";
    }
    void TearDown() override { server.reset(); }
};

::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new ServerEnvironment);
} // namespace

FirmwareServer &testServer() { return *server; }
