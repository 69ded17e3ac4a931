#pragma once

#include <cstddef>

class ControllerState;

// The firmware server's reply is read by its quoted strings alone, as it
// streams in: the first "data" or "ver" key decides how every later string
// is taken. Nothing of the raw body is kept.
constexpr int kReplyTokenSize = 10000;
// Long "data" strings are handed over in pieces cut at a space past this.
constexpr int kReplyTokenCut = 9900;

// libcurl's write callback; `context` is the ControllerState. Consumes all.
std::size_t collectServerReply(char *bytes, std::size_t size, std::size_t count, void *context);

// Feeds bytes to the scanner.
void scanServerReply(ControllerState &state, const char *bytes, std::size_t count);

// A new request: serverText, the reply state and the open string start
// again.
void startServerReply(ControllerState &state);

// True when the reply of the current request held more image text than
// serverText can keep; the surplus was dropped.
bool serverTextOverflowed();

// Back to a fresh process (tests).
void resetReplyScanner();
