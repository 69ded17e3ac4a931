/*
 * Runs the firmware version request end to end against a local test server. Per-test settings name
 * the host and CA file, and a simulated KVM R1 controller is written into the shared
 * ControllerState. runCheck hands a snapshot of that state to an UpdateCheckThread and waits for
 * its verdict. SetUp clears what the server received and restores a 200 reply of version 1.6, so
 * each test changes only what it probes. The cases cover the request body, the verdict from
 * comparing versions, transport failures that must each end as a network error, and a check ended
 * by abandonment or by a lost connection.
 */
#include "link/MainKinds.h"
#include "sharing/ControllerSnapshot.h"
#include "link/ControllerState.h"
#include "tests/support/TestSupport.h"
#include "tests/update/ServerEnvironment.h"
#include "update/ReplyScanner.h"
#include "update/ServerRequest.h"
#include "update/ServerSettings.h"
#include "update/UpdateCheckThread.h"

#include <curl/curl.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <string>

namespace {

// Every request must arrive at exactly this path; RequestBodyTest compares it whole, query string
// included.
const char *const kPath = "/vlerptest/?q=kvfirmware/jsonget_r3";

// The base settings every test here copies and then alters; the Failure cases below replace or
// erase one of these two keys to break a single part of the connection.
std::map<std::string, std::string> trustedSettings()
{
    return {{"FW_SERVER_HOST", testServer().host()}, {"FW_SERVER_CA_FILE", testServer().caFile()}};
}

// A KVM R1 controller in its application firmware, connected.
void attachKvm(int fwMajor, int fwMinor)
{
    // Sets every field the check reads. A test that breaks one field afterwards, as
    // CheckNeedsAKnownProductOrALoader does, therefore starts each time from a fully valid
    // controller.
    ControllerState &state = ControllerState::instance();
    state.productCode = 1;
    state.connected = 1;
    state.kind = MainKindApplication;
    state.productLine = "KVM";
    state.productRelease = "R1";
    state.fwMajor = fwMajor;
    state.fwMinor = fwMinor;
    state.updateStatus = StatusChecking;
}

int runCheck()
{
    // The thread checks a snapshot, not the live state, so changes made after snapshotOf do not
    // reach it. join waits for the thread to end, so verdict() is read only once the check is
    // over.
    UpdateCheckThread check;
    check.check(snapshotOf(ControllerState::instance()));
    check.join();
    return check.verdict();
}

class ServerRequestTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        resetWorld();
        resetReplyScanner();
        // The server's list of received requests outlives each test, so it is cleared here; counts
        // such as received.size() == 1 rely on it.
        testServer().clearReceived();
        // Stalling, status and the VERSION reply are restored because tests change them. Against
        // attachKvm's usual 1.5, the 1.6 reply makes an unaltered check end as StatusNewFirmware.
        testServer().setStalling(false);
        testServer().setStatus(200);
        testServer().setReply("VERSION", R"({"ver":"1.6"})");
    }
};

struct BodyCase {
    const char *name;
    std::string customer;
    std::map<std::string, std::string> account;
    std::string body;
};

class RequestBodyTest : public ServerRequestTest, public ::testing::WithParamInterface<BodyCase> {};

TEST_P(RequestBodyTest, ServerReceivesTheFieldsInOrderUnescaped)
{
    auto settings = trustedSettings();
    // std::map::insert keeps keys already present. The account cases only add FW_SERVER_USER and
    // FW_SERVER_PASSWORD, which trustedSettings lacks.
    settings.insert(GetParam().account.begin(), GetParam().account.end());
    ServerSettingsScope scope(settings);
    attachKvm(1, 5);
    ControllerState::instance().customer = GetParam().customer;

    // The body is compared only after a complete exchange; the server's 1.6 against the
    // controller's 1.5 gives StatusNewFirmware.
    EXPECT_EQ(runCheck(), StatusNewFirmware);

    const auto received = testServer().received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].path, kPath);
    // The bare "text/plain" entry is not a header; the form type stays.
    EXPECT_EQ(received[0].contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(received[0].body, GetParam().body);
}

// The body is comma-separated NAME:value pairs in a fixed order. A customer name joins the
// firmware name with an underscore, giving KVMR1_SHOP. A password holding ',' and ':' arrives
// exactly as written, with no escaping.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RequestBodyTest,
    ::testing::Values(
        BodyCase{"DefaultAccount", "", {},
                 "USERNAME:kvfmdownload,PASSWORD:Hn1eSkc4SqPa8CbJ,REQ:VERSION,PRODUCTLINE:KVM,"
                 "PRODUCTRELEASE:R1,FIRMWARENAME:KVMR1,PCBID:ffff"},
        BodyCase{"WithCustomer", "SHOP", {},
                 "USERNAME:kvfmdownload,PASSWORD:Hn1eSkc4SqPa8CbJ,REQ:VERSION,PRODUCTLINE:KVM,"
                 "PRODUCTRELEASE:R1,FIRMWARENAME:KVMR1_SHOP,PCBID:ffff"},
        BodyCase{"OwnAccountAsWritten",
                 "",
                 {{"FW_SERVER_USER", "site7"}, {"FW_SERVER_PASSWORD", "p,w:x"}},
                 "USERNAME:site7,PASSWORD:p,w:x,REQ:VERSION,PRODUCTLINE:KVM,"
                 "PRODUCTRELEASE:R1,FIRMWARENAME:KVMR1,PCBID:ffff"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ServerRequestTest, BodyOverItsLimitIsRefusedNotCut)
{
    // The whole body with an empty password; the loop pads the password so the body is exactly
    // length characters long.
    const std::string fixed = "USERNAME:kvfmdownload,PASSWORD:,REQ:VERSION,PRODUCTLINE:KVM,"
                              "PRODUCTRELEASE:R1,FIRMWARENAME:KVMR1,PCBID:ffff";
    ControllerState &state = ControllerState::instance();
    for (std::size_t length : {std::size_t(999), std::size_t(1000), std::size_t(5000)}) {
        testServer().clearReceived();
        // For length 999 the password is 999 minus fixed.size() characters, so the body is 999
        // long; 1000 and 5000 overrun the limit.
        const std::string password(length - fixed.size(), 'k');
        auto settings = trustedSettings();
        settings["FW_SERVER_PASSWORD"] = password;
        ServerSettingsScope scope(settings);
        // Called directly, without the check thread, so only the body size decides the outcome; 0
        // means the request was sent and answered.
        const int result = serverRequest(state, "VERSION", "KVM", "R1", "KVMR1");
        const auto received = testServer().received();
        // 999 is the longest body sent. From 1000 on, the call fails before anything reaches the
        // server rather than sending a shortened body.
        if (length <= 999) {
            EXPECT_EQ(result, 0);
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0].body.size(), length);
        } else {
            EXPECT_NE(result, 0) << length;
            EXPECT_TRUE(received.empty()) << length;
        }
    }
}

struct VerdictCase {
    const char *name;
    const char *reply;
    int httpStatus;
    int fwMajor;
    int fwMinor;
    int verdict;
};

class CheckVerdictTest : public ServerRequestTest,
                         public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(CheckVerdictTest, ServerVersionAgainstController)
{
    ServerSettingsScope scope(trustedSettings());
    testServer().setReply("VERSION", GetParam().reply);
    testServer().setStatus(GetParam().httpStatus);
    attachKvm(GetParam().fwMajor, GetParam().fwMinor);
    EXPECT_EQ(runCheck(), GetParam().verdict);
}

// The server version is compared with fwMajor.fwMinor. Equality gives StatusUpToDate, and any
// difference, a lower version too, gives StatusNewFirmware. "2.05" reads as 2.5 and "3" as 3.3, so
// both match their controllers. A major of 0 counts as no version, as does a reply without a ver
// key; both end as a network error.
INSTANTIATE_TEST_SUITE_P(
    Verdicts, CheckVerdictTest,
    ::testing::Values(VerdictCase{"Equal", R"({"ver":"2.05"})", 200, 2, 5, StatusUpToDate},
                      VerdictCase{"EqualWithoutPoint", R"({"ver":"3"})", 200, 3, 3, StatusUpToDate},
                      VerdictCase{"Newer", R"({"ver":"1.6"})", 200, 1, 5, StatusNewFirmware},
                      VerdictCase{"Lower", R"({"ver":"1.4"})", 200, 1, 5, StatusNewFirmware},
                      VerdictCase{"MajorZero", R"({"ver":"0.9"})", 200, 0, 9, StatusNetworkError},
                      VerdictCase{"NoVersion", R"({"error":"unknown product"})", 200, 1, 5,
                                  StatusNetworkError},
                      // An HTTP error is no transport failure: its body is read.
                      VerdictCase{"HttpErrorBodyRead", R"({"ver":"1.5"})", 500, 1, 5,
                                  StatusUpToDate}),
    [](const auto &info) { return std::string(info.param.name); });

// A TCP listener that never answers: the TLS handshake cannot finish.
class SilentListener {
public:
    SilentListener()
    {
        // Binding port 0 on loopback lets the system choose a free port, which getsockname reads
        // back. port_ stays 0 if any of the three calls fails, and NoHandshake asserts against
        // that.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        // With listen called, the kernel completes TCP connections into the backlog, but nothing
        // accepts or writes. The client therefore waits for a TLS reply that never comes.
        if (::bind(fd_, reinterpret_cast<sockaddr *>(&address), size) == 0 && ::listen(fd_, 4) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// Each value breaks one step: no listener, a CA that did not sign the server, no CA file given,
// the server reached by its address instead of its name, a server that stops sending, and a peer
// that takes TCP but never speaks TLS.
enum class Failure { Unreachable, UntrustedAuthority, SystemStore, WrongHostName, Stall, NoHandshake };

class FailedCheckTest : public ServerRequestTest, public ::testing::WithParamInterface<Failure> {};

TEST_P(FailedCheckTest, EndsAsNetworkError)
{
    // Built for every case, though only NoHandshake uses its port.
    SilentListener silent;
    auto settings = trustedSettings();
    switch (GetParam()) {
    case Failure::Unreachable:
        // Nothing is expected to listen on loopback port 1, so the connection is refused at once.
        settings["FW_SERVER_HOST"] = "127.0.0.1:1";
        break;
    case Failure::UntrustedAuthority:
        settings["FW_SERVER_CA_FILE"] = testServer().otherCaFile();
        break;
    case Failure::SystemStore:
        settings.erase("FW_SERVER_CA_FILE");
        break;
    case Failure::WrongHostName:
        settings["FW_SERVER_HOST"] = testServer().hostByAddress();
        break;
    case Failure::Stall:
        testServer().setStalling(true);
        break;
    case Failure::NoHandshake:
        ASSERT_GT(silent.port(), 0);
        settings["FW_SERVER_HOST"] = "127.0.0.1:" + std::to_string(silent.port());
        break;
    }
    ServerSettingsScope scope(settings);
    // The server would say "newer" to anyone who got through.
    attachKvm(1, 5);
    EXPECT_EQ(runCheck(), StatusNetworkError);
    // At most 0 shows that no version was taken from any reply, whether serverMajor stayed -1 or
    // ended as 0.
    EXPECT_LE(ControllerState::instance().serverMajor, 0);
    testServer().setStalling(false);
}

INSTANTIATE_TEST_SUITE_P(Transport, FailedCheckTest,
                         ::testing::Values(Failure::Unreachable, Failure::UntrustedAuthority,
                                           Failure::SystemStore, Failure::WrongHostName,
                                           Failure::Stall, Failure::NoHandshake));

// A server that keeps sending just fast enough to pass the low-speed limit
// still has the check end at its overall limit, as a network error.
TEST_F(ServerRequestTest, TricklingServerEndsTheCheckAtItsLimit)
{
    ServerSettingsScope scope(trustedSettings());
    StallLimits limits = stallLimits();
    // Only the version check's overall limit is shortened. The low-speed limits stay as they are,
    // and the trickle stays above them.
    limits.versionCheckLimitMs = 1000; // the image's limit stays long
    setStallLimits(limits);
    // 101 bytes at 20 a second: five seconds, the version last.
    testServer().setReply("VERSION", std::string(88, ' ') + R"({"ver":"1.6"})");
    testServer().setTrickling(20);
    attachKvm(1, 5);
    EXPECT_EQ(runCheck(), StatusNetworkError);
    EXPECT_LE(ControllerState::instance().serverMajor, 0);
    testServer().setStalling(false);
}

TEST_F(ServerRequestTest, CheckNeedsAKnownProductOrALoader)
{
    ServerSettingsScope scope(trustedSettings());
    ControllerState &state = ControllerState::instance();

    attachKvm(1, 5);
    // A check needs a nonzero productCode and connected set. Both refused checks here end before
    // any request is sent.
    state.productCode = 0;
    EXPECT_EQ(runCheck(), StatusNoProduct);
    attachKvm(1, 5);
    state.connected = 0;
    EXPECT_EQ(runCheck(), StatusNoProduct);
    EXPECT_TRUE(testServer().received().empty());

    // A loader is checked whatever the product code says.
    for (std::uint8_t loader : {std::uint8_t(MainKindLoader), std::uint8_t(MainKindLoaderFixed)}) {
        attachKvm(1, 5);
        state.productCode = 0;
        state.connected = 0;
        state.kind = loader;
        EXPECT_EQ(runCheck(), StatusNewFirmware);
    }
    // One request for each loader kind, and none from the two refused checks.
    EXPECT_EQ(testServer().received().size(), 2u);
}

// Nobody set a server up: no request leaves the program, whatever asks.
TEST_F(ServerRequestTest, WithoutAServerNothingIsSent)
{
    // The key missing, and the key present with nothing after "=".
    for (const bool keyPresent : {false, true}) {
        // The CA file alone, with no host. Both the check thread's verdict and a direct
        // serverRequest must refuse.
        std::map<std::string, std::string> settings{{"FW_SERVER_CA_FILE", testServer().caFile()}};
        if (keyPresent)
            settings["FW_SERVER_HOST"] = "";
        ServerSettingsScope scope(settings);
        attachKvm(1, 5);
        EXPECT_EQ(runCheck(), StatusServerNotSetUp) << keyPresent;
        EXPECT_NE(serverRequest(ControllerState::instance(), "VERSION", "KVM", "R1", "KVMR1"), 0);
    }
    EXPECT_TRUE(testServer().received().empty());
}

TEST_F(ServerRequestTest, VerdictOfALostConnectionIsDropped)
{
    ServerSettingsScope scope(trustedSettings());
    testServer().setStalling(true);
    attachKvm(1, 5);
    UpdateCheckThread check;
    check.check(snapshotOf(ControllerState::instance()));
    // Let the request reach the server before the controller goes away.
    for (int i = 0; i < 200 && testServer().received().empty(); ++i)
        QThread::msleep(20);
    // The request is held by the stalling server, so connectionLost lands while the transfer is
    // still open.
    check.connectionLost();
    check.join();
    testServer().setStalling(false);
    // The verdict of a lost connection is marked dropped rather than applied. The same thread
    // object then runs a fresh check, which counts again and clears the flag.
    EXPECT_TRUE(check.verdictDropped());

    // The next connection's check counts again.
    attachKvm(1, 5);
    check.check(snapshotOf(ControllerState::instance()));
    check.join();
    EXPECT_EQ(check.verdict(), StatusNewFirmware);
    EXPECT_FALSE(check.verdictDropped());
}

// Abandoning ends the transfer through libcurl's progress callback, and a
// thread's next check is not abandoned with the last one.
TEST_F(ServerRequestTest, AbandonedRequestEndsAndTheNextCheckRuns)
{
    ServerSettingsScope scope(trustedSettings());
    ControllerState &state = ControllerState::instance();
    const std::atomic<bool> abandoned{true};
    // serverRequest returns libcurl's own result code, so a flag set before the call shows as
    // CURLE_ABORTED_BY_CALLBACK rather than as a generic failure.
    EXPECT_EQ(serverRequest(state, "VERSION", "KVM", "R1", "KVMR1", &abandoned),
              CURLE_ABORTED_BY_CALLBACK);

    testServer().setStalling(true);
    attachKvm(1, 5);
    UpdateCheckThread check;
    check.check(snapshotOf(state));
    for (int i = 0; i < 200 && testServer().received().empty(); ++i)
        QThread::msleep(20);
    // Abandoning a stalled check still yields a verdict, StatusNetworkError, unlike
    // connectionLost, whose verdict is dropped.
    check.abandon();
    check.join();
    testServer().setStalling(false);
    EXPECT_EQ(check.verdict(), StatusNetworkError);

    // The abandonment does not stay with the thread object: this check reaches the server and
    // reads 1.6.
    attachKvm(1, 5);
    check.check(snapshotOf(state));
    check.join();
    EXPECT_EQ(check.verdict(), StatusNewFirmware);
}

} // namespace
