#pragma once

#include <atomic>
#include <mutex>
#include <string>

class ControllerState;

// The longest body the firmware server takes; a longer one (only a very
// long customer name or password can make it) is refused, never cut.
constexpr std::size_t kMaxRequestBodyLength = 999;

// One HTTPS POST to the firmware server. The reply is scanned as it arrives
// into `state` (serverText, serverMajor, serverMinor). Returns libcurl's
// result: 0 for a completed transfer, whatever the HTTP status; anything
// else is a failed request (certificate problems, stalls, a request over
// its time limit and an oversized body included). Once `abandon` is set,
// the transfer ends within about a second (libcurl asks at least that
// often whether to go on), with CURLE_ABORTED_BY_CALLBACK.
int serverRequest(ControllerState &state, const std::string &request,
                  const std::string &productLine, const std::string &productRelease,
                  const std::string &firmwareName,
                  const std::atomic<bool> *abandon = nullptr);

// The reply is scanned into fields of the one state record, which the
// version check and the firmware download share from different threads:
// each holds this lock from its request until it has read what the scan
// left there.
std::mutex &serverExchangeMutex();
