// Captures what a piece of code writes to standard output, byte for byte.
#pragma once

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>

template <class Body>
std::string capture_stdout(Body body)
{
    std::fflush(stdout);
    std::FILE *sink = std::tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::string text;
    std::rewind(sink);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, sink)) > 0) text.append(buffer, got);
    std::fclose(sink);
    return text;
}

// Runs the body with standard output sent to /dev/null: whatever it prints is
// still formatted, written and flushed, but goes nowhere.
template <class Body>
void discard_stdout(Body body)
{
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int sink = open("/dev/null", O_WRONLY);
    dup2(sink, STDOUT_FILENO);
    close(sink);
    body();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}
