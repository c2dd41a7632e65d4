// Shared parts of the loader fuzz targets: the input as a file the loaders
// can open, standard output sent away, and a run that returns from the
// fatal-error path and then gives back what the abandoned load held.
#pragma once

#include "base/base.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

// The input as a file the loaders open by name, written anew for each input.
// The first call also sends standard output away.
const char *fuzz_input_path(const uint8_t *data, size_t size);

// Counts and names the scene's objects with the reader's two companions, as
// a host does before loading, and releases the names. Gives the first name
// when a filter is wanted and there is one, else the empty text.
template <class Count, class Names>
std::string fuzz_object_filter(const char *path, Count count_objects, Names get_names, bool wanted)
{
    int32_t count = count_objects(path);
    std::vector<char *> names(static_cast<size_t>(count > 0 ? count : 0), nullptr);
    if (count > 0) get_names(path, names.data());
    std::string filter;
    if (wanted && count > 0 && names[0] != nullptr) filter.assign(names[0], strnlen(names[0], 31));
    for (char *name : names) MEM_free(name);
    return filter;
}
