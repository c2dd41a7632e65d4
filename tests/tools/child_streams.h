// Reading what a child process writes on two descriptors at once, for the
// tests that run the tool with its streams on pipes or a pseudo-terminal.
#pragma once

#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <unistd.h>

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
