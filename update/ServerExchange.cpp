#include "update/ServerRequest.h"

// Apart from the request itself, so that a stand-in for the request (the
// reply fuzzer's) still shares the real lock.
std::mutex &serverExchangeMutex()
{
    static std::mutex m;
    return m;
}
