#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The input files of the commands are regular files. A FIFO, a terminal or
// a device would hold the program in open() or read() where no signal gets
// it out; they are refused before anything is read.
struct RegularFile {
    std::vector<std::uint8_t> bytes;
    std::uintmax_t size = 0; // the whole file's
    std::string error;       // why it was not read; empty when it was
};

// Opened without blocking and looked at before a byte is read: "" when
// `path` is a regular file this user may read, otherwise why not.
std::string regularFileProblem(const std::string &path);

// At most `limit` bytes of it, in pieces; `stop` is asked between them and
// ends the reading ("reading stopped").
RegularFile readRegularFile(const std::string &path, std::size_t limit,
                            const std::function<bool()> &stop = {});
