// Helpers for tests of the fatal-error path. The process that reports runs
// as a GoogleTest death test child: its standard output is sent to standard
// error (where the death test matches it) and its standard input comes from
// /dev/null, so the key wait never blocks a test run from a terminal.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

inline void fatal_test_redirect()
{
    std::fflush(stdout);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    int null_input = open("/dev/null", O_RDONLY);
    if (null_input >= 0) {
        dup2(null_input, STDIN_FILENO);
        close(null_input);
    }
}

// Escapes a literal text for use as a death-test regular expression.
inline std::string fatal_test_pattern(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// The statement must end the process with status 1 after printing the
// library's fatal report with exactly this message.
#define EXPECT_FATAL(statement, message) \
    EXPECT_EXIT(                         \
        {                                \
            fatal_test_redirect();       \
            statement;                   \
        },                               \
        ::testing::ExitedWithCode(1),    \
        fatal_test_pattern(std::string("\n\n   ERROR: ") + (message) + "\n\n   exiting program...\n"))
