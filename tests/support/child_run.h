// Runs a piece of code in a child process and reports how it ended: its exit
// status (or the signal that killed it), everything it wrote to standard
// output, and the text the code returned when it came back. Standard input
// is /dev/null, so the fatal path never waits for a key. In the sanitizer
// build a child whose code came back is checked for leaks before it exits.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern "C" int __lsan_do_recoverable_leak_check() __attribute__((weak));

struct child_outcome {
    bool exited = false; // ended by exit, not by a signal
    int status = -1;     // exit status, or the signal number
    std::string output;  // standard output, byte for byte
    std::string result;  // what the code returned, when it came back

    // The message of the fatal report, when the output ends with one.
    std::string fatal_message() const
    {
        const std::string head = "\n\n   ERROR: ";
        const std::string tail = "\n\n   exiting program...\n";
        size_t at = output.rfind(head);
        if (at == std::string::npos || output.size() < tail.size() ||
            output.compare(output.size() - tail.size(), tail.size(), tail) != 0)
            return "";
        size_t from = at + head.size();
        return output.substr(from, output.size() - tail.size() - from);
    }
};

// Exit status of a child whose code came back but which leaked memory.
constexpr int CHILD_LEAKED = 97;

inline std::string child_read_all(std::FILE *file)
{
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    std::fclose(file);
    return text;
}

template <class Body>
child_outcome run_in_child(Body body, bool check_leaks = true)
{
    std::fflush(nullptr);
    std::FILE *output = std::tmpfile();
    std::FILE *result = std::tmpfile();
    child_outcome outcome;
    if (output == nullptr || result == nullptr) std::abort();
    pid_t pid = fork();
    if (pid < 0) std::abort();
    if (pid == 0) {
        dup2(fileno(output), STDOUT_FILENO);
        int null_input = open("/dev/null", O_RDONLY);
        if (null_input >= 0) dup2(null_input, STDIN_FILENO);
        std::string text = body();
        std::fflush(stdout);
        (void)!write(fileno(result), text.data(), text.size());
        int status = 0;
        if (check_leaks && __lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0)
            status = CHILD_LEAKED;
        _exit(status);
    }
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0) {
    }
    outcome.exited = WIFEXITED(wait_status);
    outcome.status = outcome.exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
    outcome.output = child_read_all(output);
    outcome.result = child_read_all(result);
    return outcome;
}
