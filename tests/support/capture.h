// Captures what a piece of code writes to standard output, byte for byte.
#pragma once

#include <cstdio>
#include <string>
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
