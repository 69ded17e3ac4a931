#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The fuzz input as a file, for the readers that only take a path: an
// in-memory file, rewritten for every input and named through /proc, so
// fuzzing never waits on a disk.
class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // Replaces the file's content; returns its path.
    const std::string &write(const std::uint8_t *data, std::size_t size);

private:
    int fd_ = -1;
    std::string path_;
};
