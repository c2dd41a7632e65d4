// Shared parts of the loader fuzz targets: the input as a file the loaders
// can open, standard output sent away, and a run that returns from the
// fatal-error path and then gives back what the abandoned load held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

// Thrown by the fuzz build's process-ending step instead of leaving.
struct FuzzFatal {
    int status;
};

// The loaders print progress for every vertex and face; none of it matters
// here, and the fuzzer reports on standard error.
void fuzz_silence_stdout();

// One in-memory file, rewritten with each input and opened by name through
// /proc, so the loaders read it exactly like a file on disk.
class FuzzFile {
public:
    FuzzFile();
    const char *write(const uint8_t *data, size_t size);

private:
    int fd_ = -1;
    std::string path_;
};

// Between these two calls every heap block and every stream the code opens
// is recorded until it is released again.
void fuzz_track_begin();
void fuzz_track_end();
// Closes the recorded streams and frees the recorded blocks still held: the
// records and scratch arrays a load abandoned when a fatal error cut it off.
void fuzz_release_leftovers();

template <class Body>
bool fuzz_ends_fatally(Body &body)
{
    try {
        body();
        return false;
    } catch (const FuzzFatal &) {
        return true;
    }
}

// Runs body, which loads from the file and releases everything it made. A
// load cut off by a fatal error leaves its records and its open file behind
// by design; they are given back here, so that the leak checker and the
// descriptor table see only what a load forgets on its normal path.
template <class Body>
void fuzz_run(Body body)
{
    fuzz_track_begin();
    if (fuzz_ends_fatally(body)) fuzz_release_leftovers();
    fuzz_track_end();
}
