#include "update/ReplyScanner.h"

#include "link/ControllerState.h"

#include <climits>
#include <cstring>

namespace {

enum ReplyState : int { ReplyNoKey = 0, ReplyData = 1, ReplyVersion = 2 };

// A version string longer than this is not a version.
constexpr int kMaxVersionLength = 9;

// Process-wide, like the transfer it serves: only one request runs at a time.
bool insideQuotes = false;
char replyToken[kReplyTokenSize];
int replyTokenLength = 0;
// The open string has been handed over in pieces: it is longer than any
// key or version, so no piece of it, the last one included, can be one.
bool replyTokenCut = false;
bool textOverflowed = false;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Leading white space, an optional sign, digits; 0 without digits. Clamped
// instead of overflowing: the text comes from the server.
int leadingNumber(const char *text, int length)
{
    int i = 0;
    while (i < length && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < length && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<long long>(INT_MAX) + 1)
            value = static_cast<long long>(INT_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return static_cast<int>(value);
}

void appendText(ControllerState &state, char c)
{
    if (state.serverTextLength >= kServerTextSize) {
        textOverflowed = true;
        return;
    }
    state.serverText[state.serverTextLength++] = c;
}

bool isImageCharacter(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || c == ' ';
}

void takeVersion(ControllerState &state, const char *token, int length)
{
    if (length > kMaxVersionLength)
        return;
    for (int i = 0; i < length; ++i)
        appendText(state, token[i]);
    state.serverMajor = leadingNumber(state.serverText, state.serverTextLength);
    const char *dot = nullptr;
    for (int i = length - 1; i >= 0; --i) {
        if (token[i] == '.') {
            dot = token + i;
            break;
        }
    }
    // Without a point the minor repeats the major: "3" reads as 3.3.
    state.serverMinor = dot ? leadingNumber(dot + 1, static_cast<int>(token + length - dot - 1))
                            : state.serverMajor;
}

void handleToken(ControllerState &state)
{
    const int length = replyTokenLength;
    switch (state.serverReplyState) {
    case ReplyNoKey:
        if (replyTokenCut)
            break;
        if (length == 4 && std::memcmp(replyToken, "data", 4) == 0)
            state.serverReplyState = ReplyData;
        else if (length == 3 && std::memcmp(replyToken, "ver", 3) == 0)
            state.serverReplyState = ReplyVersion;
        break;
    case ReplyData:
        for (int i = 0; i < length; ++i) {
            if (isImageCharacter(replyToken[i]))
                appendText(state, replyToken[i]);
        }
        break;
    case ReplyVersion:
        if (!replyTokenCut)
            takeVersion(state, replyToken, length);
        break;
    default:
        break;
    }
}

} // namespace

void scanServerReply(ControllerState &state, const char *bytes, std::size_t count)
{
    for (std::size_t n = 0; n < count; ++n) {
        const char b = bytes[n];
        if (b == '"') {
            insideQuotes = !insideQuotes;
            if (insideQuotes) {
                replyTokenLength = 0;
                replyTokenCut = false;
            } else {
                handleToken(state);
            }
            continue;
        }
        if (!insideQuotes)
            continue;
        // A string with no space to cut at is handed over in full pieces
        // rather than written past the token.
        if (replyTokenLength == kReplyTokenSize) {
            replyTokenCut = true;
            handleToken(state);
            replyTokenLength = 0;
        }
        replyToken[replyTokenLength++] = b;
        if (replyTokenLength > kReplyTokenCut && b == ' ') {
            replyTokenCut = true;
            handleToken(state);
            replyTokenLength = 0;
        }
    }
}

std::size_t collectServerReply(char *bytes, std::size_t size, std::size_t count, void *context)
{
    const std::size_t total = size * count;
    scanServerReply(*static_cast<ControllerState *>(context), bytes, total);
    return total;
}

void startServerReply(ControllerState &state)
{
    state.serverTextLength = 0;
    state.serverReplyState = ReplyNoKey;
    textOverflowed = false;
    // A reply cut off inside a string (a stall, a dropped connection) must
    // not leave the next reply to be read inside out.
    insideQuotes = false;
    replyTokenLength = 0;
    replyTokenCut = false;
}

bool serverTextOverflowed() { return textOverflowed; }

void resetReplyScanner()
{
    insideQuotes = false;
    replyTokenLength = 0;
    replyTokenCut = false;
    textOverflowed = false;
}
