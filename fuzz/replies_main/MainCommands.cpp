/*
 * The main program's reply commands: the shared table alone, built once.
 */
#include "fuzz/support/ReplyCommands.h"

const std::vector<ReplyCommand> &replyCommands()
{
    static const std::vector<ReplyCommand> commands = sharedReplyCommands();
    return commands;
}
