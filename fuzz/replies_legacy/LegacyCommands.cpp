#include "fuzz/support/ReplyCommands.h"

#include "link/StatusCommands.h"

namespace {
// A loader without a version text is known by its serial identification.
void readSerial() { ReadSerial(); }
} // namespace

const std::vector<ReplyCommand> &replyCommands()
{
    static const std::vector<ReplyCommand> commands = [] {
        std::vector<ReplyCommand> list = sharedReplyCommands();
        list.push_back({"ReadSerial", readSerial});
        return list;
    }();
    return commands;
}
