// Putting finished output files in place, all of them or none.
//
// Each file is first written whole as a new file of its own beside its final
// name (created exclusively, never through a link, under a short name, so
// that any valid output name works). Then each is renamed into place in
// turn; an old file of that name is first renamed aside, so that when a
// later one cannot be put in place every earlier output is put back as it
// was. A symbolic link at a final name is refused rather than replaced or
// written through: the user names the file it points to to write there.
// An interrupt that comes while the files are written takes the temporary
// files away; while they are renamed it waits until all are in place or
// all taken back.
#pragma once

#include <string>
#include <utility>
#include <vector>

// (path, bytes) pairs.
using ToolFiles = std::vector<std::pair<std::string, std::string>>;

// Writes every file; all or none. On failure, false and *error says which
// file and why ("cannot write PATH: REASON"); nothing of this call is left.
// A large file is copied in on up to `threads` threads.
bool tool_save_files(const ToolFiles &files, std::string *error, unsigned threads = 1);
