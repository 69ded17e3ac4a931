// A recording handed to --replay: someone else's file, read before the
// program starts and answered from to the end.
#include "fuzz/support/FuzzCheck.h"
#include "transport/HidRecording.h"
#include "transport/ReplayBackend.h"
#include "transport/Utf8.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// Walks the text one character at a time with utf8CharacterAt and fails at the first position
// where no character is read; an empty string passes.
bool isUtf8(const std::string &text)
{
    unsigned code = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8CharacterAt(text, i, text.size(), code);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    hidrec::Recording recording;
    std::string error;
    const std::string text(reinterpret_cast<const char *>(data), size);
    // A refused recording must give an error that begins with "line "; rfind at position 0 matches
    // only such a prefix.
    if (!hidrec::readRecording(text, recording, error)) {
        fuzzCheck(error.rfind("line ", 0) == 0, "a refusal names its line");
        return 0;
    }
    // Copies of the entries are kept so the replay loop below can make the same calls in the same
    // order.
    std::vector<hidrec::Entry> entries;
    for (std::size_t i = 0; i < recording.size(); ++i) {
        const hidrec::Entry e = recording.entry(i);
        entries.push_back(e);
        fuzzCheck(e.op == recording.op(i), "an entry read again is the entry read");
        fuzzCheck(recording.line(i) > (i == 0 ? 1 : recording.line(i - 1)), "every entry knows its line");
        fuzzCheck(e.bytes.size() <= hidrec::kMaxReportBytes, "a report fits its buffer");
        // Only a Get is bound by the buffer length it asked for; other ops carry bytes without
        // that limit.
        fuzzCheck(e.op != hidrec::Op::Get || e.bytes.size() <= e.length,
                  "a reply is no longer than the buffer asked for");
        fuzzCheck(e.interfaces.size() <= hidrec::kMaxInterfaces, "the list is bounded");
        for (const std::string *text : {&e.path, &e.cause})
            fuzzCheck(isUtf8(*text), "a string read is UTF-8");
        for (const HidInterfaceInfo &info : e.interfaces)
            fuzzCheck(isUtf8(info.path), "a listed path read is UTF-8");
        // What was read is written back as a line that reads the same.
        std::string again;
        // readEntry reports a refusal through `again`, so an empty string means the written line
        // was accepted.
        const hidrec::Entry reread = hidrec::readEntry(hidrec::entryLine(e), again);
        fuzzCheck(again.empty() && reread.op == e.op && reread.bytes == e.bytes && reread.path == e.path,
                  "an entry survives being written again");
    }

    // Asked exactly what it holds, the replay answers every call within the
    // program's 64-byte report.
    ReplayBackend replay(recording, "fuzz.rec");
    // The replay's reports go to a reporter that discards them.
    replay.setReporter([](const std::string &) {});
    for (const hidrec::Entry &e : entries) {
        // A fresh zeroed 64-byte report for each entry, so nothing from one call reaches the next.
        std::uint8_t report[64] = {};
        std::vector<HidInterfaceInfo> list;
        std::uint16_t a = 0, b = 0;
        switch (e.op) {
        case hidrec::Op::List: replay.listInterfaces(list); break;
        case hidrec::Op::OpenQuery: replay.openForQuery(e.path); break;
        case hidrec::Op::Attributes: replay.readAttributes(e.handle, a, b); break;
        case hidrec::Op::Usage: replay.readTopLevelUsage(e.handle, a, b); break;
        case hidrec::Op::Open: replay.openReadWrite(e.path); break;
        case hidrec::Op::Set:
            // The recorded bytes are copied into the report, and the size sent is the recorded
            // count.
            std::copy(e.bytes.begin(), e.bytes.end(), report);
            replay.setFeature(e.handle, report, e.bytes.size());
            break;
        case hidrec::Op::Get:
            // The leading byte carries the report ID the recording asked for.
            report[0] = e.reportId;
            // A recorded buffer longer than ours is refused, not written past.
            if (e.length <= sizeof report)
                fuzzCheck(replay.getFeature(e.handle, report, e.length) <= e.length,
                          "a reply stays in its buffer");
            break;
        case hidrec::Op::Close: replay.close(e.handle); break;
        case hidrec::Op::Unplug:
        // Unplug and Stop make no backend call here.
        case hidrec::Op::Stop: break;
        }
    }
    return 0;
}
