#include "cli/HistoryCommand.h"

#include "cli/ExitStatus.h"
#include "cli/HistoryPushCommand.h"
#include "history/HistoryEntry.h"
#include "history/HistoryJson.h"
#include "history/HistoryPlace.h"
#include "history/HistoryStore.h"

int runHistory(const CliRequest &request, const CliContext &context)
{
    if (request.push)
        return runHistoryPush(request, context);
    if (request.server)
        return runHistoryServer(request, context);
    const HistoryStore store(historyPath());
    std::vector<HistoryEntry> entries;
    std::string error;
    if (!store.read(entries, request.device, error))
        return context.fail(ExitFailed, "history: " + store.path() + ": " + error);
    context.out << (request.json ? historyJson(entries) : historyLines(entries));
    return ExitSuccess;
}

void recordInHistory(const CliContext &context, HistoryEntry entry)
{
    entry.program = context.program;
    std::string error;
    if (!appendToHistory(std::move(entry), error))
        context.fail(0, error);
}
