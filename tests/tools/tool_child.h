// For the tests that run the tool as a child process with its streams on
// pipes or a pseudo-terminal: reading what it writes on two descriptors at
// once, and a scene whose loading takes the library a while and makes it
// print much.
#pragma once

#include <cerrno>
#include <chrono>
#include <fstream>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <vector>

// The argument vector for exec: program, then the arguments (kept in
// *arguments, which must outlive it), then null.
inline std::vector<char *> exec_arguments(const char *program, std::vector<std::string> *arguments)
{
    arguments->insert(arguments->begin(), program);
    std::vector<char *> argv;
    for (std::string &argument : *arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

// Appends what `first` and `second` deliver to the two texts until both
// have ended or the deadline has passed; true when both ended (a terminal's
// side reports EIO once the child has closed it, which counts as its end).
inline bool read_both(int first, int second, std::string *first_text, std::string *second_text,
                      std::chrono::steady_clock::time_point deadline)
{
    pollfd streams[2] = {{first, POLLIN, 0}, {second, POLLIN, 0}};
    std::string *texts[2] = {first_text, second_text};
    int open_streams = 2;
    while (open_streams > 0 && std::chrono::steady_clock::now() < deadline) {
        if (poll(streams, 2, 100) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (streams[i].fd < 0 || (streams[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            char buffer[4096];
            ssize_t count = read(streams[i].fd, buffer, sizeof buffer);
            if (count > 0) {
                texts[i]->append(buffer, static_cast<size_t>(count));
            } else {
                streams[i].fd = -1;
                --open_streams;
            }
        }
    }
    return open_streams == 0;
}

// Writes an ASC scene of one sheet of 2 x n x n triangles to path; n = 100
// makes the library print some 250 KB while loading it.
inline void write_sheet_scene(const std::string &path, int n)
{
    std::ofstream file(path);
    file << "Named object: \"Sheet\"\nTri-mesh, Vertices: " << (n + 1) * (n + 1) << "     Faces: " << 2 * n * n
         << "\nVertex list:\n";
    for (int j = 0, k = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i, ++k) file << "Vertex " << k << ":  X:" << i << " Y:" << j << " Z:0\n";
    file << "Face list:\n";
    for (int j = 0, f = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            int a = j * (n + 1) + i;
            file << "Face " << f++ << ":    A:" << a << " B:" << a + 1 << " C:" << a + n + 2 << " AB:1 BC:1 CA:0\n";
            file << "Face " << f++ << ":    A:" << a << " B:" << a + n + 2 << " C:" << a + n + 1 << " AB:1 BC:1 CA:0\n";
        }
    }
}
