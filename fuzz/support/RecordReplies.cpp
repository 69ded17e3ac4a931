// Writes the seed corpus of a reply fuzz target: runs each seed's commands
// against the simulated controller and stores what it answered in the
// fuzz input's layout (ReplyCommands.h). The simulator encodes its replies
// from the device's side, so the seeds are what a controller sends.
//
//   fuzz_record_replies_<variant> <seed directory>
#include "fuzz/support/ReplyCommands.h"
#include "fuzz/support/ReplySeeds.h"
#include "link/ControllerLink.h"
#include "link/ControllerState.h"
#include "transport/Diagnostics.h"
#include "link/Wait.h"
#include "sim/SimController.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace {

// Prints the reason and exits with status 1; used for usage errors and for seeds that cannot be
// recorded.
[[noreturn]] void die(const std::string &why)
{
    std::fprintf(stderr, "fuzz_record_replies: %s\n", why.c_str());
    std::exit(1);
}

// The simulator, with every reply and the identity the link saw written
// down on the way.
class RecordingBackend final : public HidBackend {
public:
    // The simulated controller that every override forwards to.
    SimController sim;
    // The current command's replies: each successful getFeature appends its full len bytes.
    std::vector<std::uint8_t> replies;
    // The last identity readAttributes returned during the current command; empty if the command
    // read none.
    std::optional<UsbIdentity> seen;
    bool identityChanged = false;

    bool listInterfaces(std::vector<HidInterfaceInfo> &out) override { return sim.listInterfaces(out); }
    HidHandle openForQuery(const std::string &path) override { return sim.openForQuery(path); }
    bool readAttributes(HidHandle h, std::uint16_t &vendorId, std::uint16_t &productId) override
    {
        if (!sim.readAttributes(h, vendorId, productId))
            return false;
        // A later read that differs from the one before in vendor or product ID marks the command
        // as changing identity.
        if (seen && (seen->vendorId != vendorId || seen->productId != productId))
            identityChanged = true;
        seen = UsbIdentity{vendorId, productId};
        return true;
    }
    bool readTopLevelUsage(HidHandle h, std::uint16_t &usagePage, std::uint16_t &usage) override
    {
        return sim.readTopLevelUsage(h, usagePage, usage);
    }
    HidHandle openReadWrite(const std::string &path) override { return sim.openReadWrite(path); }
    bool setFeature(HidHandle h, const std::uint8_t *data, std::size_t len) override
    {
        return sim.setFeature(h, data, len);
    }
    std::size_t getFeature(HidHandle h, std::uint8_t *data, std::size_t len) override
    {
        const std::size_t received = sim.getFeature(h, data, len);
        // A failed read appends nothing, so the seed holds only the replies the simulator gave.
        if (received == 0)
            return 0;
        // The whole buffer is appended, not just `received` bytes, matching FuzzHid, which hands
        // out len bytes for each reply.
        replies.insert(replies.end(), data, data + len);
        return received;
    }
    void close(HidHandle h) override { sim.close(h); }
    int lastError() override { return sim.lastError(); }
};

RecordingBackend &recorder()
{
    // Heap-allocated and never freed, like fuzzHid(), so the backend stays alive at exit.
    static RecordingBackend *backend = new RecordingBackend();
    return *backend;
}

// A command's position in replyCommands() is the value its selector carries; an unknown name ends
// the program.
std::size_t commandIndex(const std::string &name)
{
    const std::vector<ReplyCommand> &commands = replyCommands();
    for (std::size_t i = 0; i < commands.size(); ++i)
        if (name == commands[i].name)
            return i;
    die("no command " + name);
}

// Returns an index from 0 to 3 into kFuzzIdentities, which fits the selector's top two bits; an
// identity outside the table ends the program.
std::uint8_t identityIndex(const UsbIdentity &identity)
{
    for (std::uint8_t i = 0; i < 4; ++i)
        if (kFuzzIdentities[i].vendorId == identity.vendorId
            && kFuzzIdentities[i].productId == identity.productId)
            return i;
    die("an identity the fuzz input cannot express");
}

std::vector<std::uint8_t> record(const ReplySeed &seed)
{
    RecordingBackend &backend = recorder();
    // The link is closed and the simulator and record are reset, so each seed starts the way a
    // fresh fuzz input does.
    ControllerLink::instance().close();
    backend.sim.reset(seed.device);
    ControllerState::instance().reset();
    std::vector<std::uint8_t> input;
    // The identity carries over: a command that never reads attributes keeps the previous index,
    // which starts at 0.
    std::uint8_t identity = 0;
    for (const std::string &name : seed.commands) {
        const std::size_t command = commandIndex(name);
        backend.replies.clear();
        backend.seen.reset();
        backend.identityChanged = false;
        replyCommands()[command].run();
        // The input gives each command one identity for all its
        // enumerations.
        if (backend.identityChanged)
            die(seed.file + ": the controller changed identity during " + name);
        if (backend.seen)
            identity = identityIndex(*backend.seen);
        // The selector puts the identity in the top two bits and the command in the low six.
        // Identity 1 with command 3 gives 1 << 6 | 3 = 67.
        input.push_back(static_cast<std::uint8_t>(identity << kCommandBits | command));
        input.insert(input.end(), backend.replies.begin(), backend.replies.end());
    }
    return input;
}

} // namespace

HidBackend &hidBackend() { return recorder(); }

int main(int argc, char **argv)
{
    if (argc != 2)
        die("usage: fuzz_record_replies_<variant> <seed directory>");
    // With the virtual clock, each wait advances the simulator's clock instead of sleeping.
    recorder().sim.useVirtualClock(true);
    setWaitFunction([](int ms) { recorder().sim.advanceClock(ms); });
    setDiagSink([](const std::string &) {});
    for (const ReplySeed &seed : replySeeds()) {
        const std::vector<std::uint8_t> input = record(seed);
        const std::string path = std::string(argv[1]) + "/" + seed.file;
        // The seed is written to seed.file inside the given directory, and an existing file is
        // overwritten.
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char *>(input.data()), static_cast<std::streamsize>(input.size()));
        if (!out)
            die("cannot write " + path);
        std::printf("%s: %zu bytes\n", path.c_str(), input.size());
    }
    return 0;
}
