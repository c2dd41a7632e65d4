// The command line of the polymesh tool: what a command table holds and what
// a subcommand's handler is given. The table itself, and how a subcommand
// joins it, is in commands/commands.h.
//
// The table drives dispatch, the usage lines, `--help` and the refusal of
// unknown options and extra arguments; the handler only reads its values
// (call.argument, call.option, call.flag, call.integer, call.number) and
// returns the exit status: TOOL_DONE, TOOL_FAILED or TOOL_USAGE.
// Results go to tool_output() (frame/console.h), messages to tool_error();
// every library call that may print runs inside a LibraryCall.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Exit statuses of the tool and of every subcommand.
constexpr int TOOL_DONE = 0;
constexpr int TOOL_FAILED = 1;
constexpr int TOOL_USAGE = 2;

// A positional argument. `fallback` is the value used when the argument is
// left out and is shown as its default; null makes the argument required; ""
// makes it optional without a value (the handler asks call.given()).
struct ToolArgument {
    const char *name;
    const char *help;
    const char *fallback;
};

// An option `--name VALUE` / `--name=VALUE`, or a flag `--name` when
// value_name is null. `fallback` is shown as the default when not null or empty.
//
// An option with `takes` has a value that may be left out: `--name`,
// `--name VALUE` or `--name=VALUE`. The word after `--name` is its value only
// when takes(word) is true; any other word is read on as an argument or an
// option, so `--name IN -o OUT` keeps IN as an argument. Left out, the value
// is empty (call.given() is true, call.option() gives "").
struct ToolOption {
    const char *name;
    const char *value_name;
    const char *help;
    const char *fallback;
    char letter = 0;                           // a one-letter alias -letter, or 0 for none
    bool (*takes)(const char *word) = nullptr; // whether a word is the value of an option whose value may be left out
    bool required = false;                     // the command cannot run without it
};

// Whether a word reads as a number (the test of an optional numeric value).
bool tool_is_number(const char *word);

class ToolCall;

struct ToolCommand {
    const char *name;
    const char *summary;
    const char *description;
    std::vector<ToolArgument> arguments;
    std::vector<ToolOption> options;
    int (*handler)(const ToolCall &call);
};

// The parsed command line of one subcommand.
class ToolCall {
public:
    ToolCall(const ToolCommand &command, std::vector<std::string> positionals,
             std::vector<std::pair<std::string, std::string>> options);

    const ToolCommand &command() const { return *command_; }

    // The positional argument's value, its fallback when left out, or null
    // for an optional argument without one.
    const char *argument(const char *name) const;
    // Whether the argument or option was given on the command line (an
    // option whose value may be left out: with or without one).
    bool given(const char *name) const;
    // The option's value, or its fallback (null when it has none).
    const char *option(const char *name) const;
    // Whether the flag was given.
    bool flag(const char *name) const;

    // The argument's or option's value read as a whole number (decimal, or
    // hexadecimal after 0x) from low to high, or as a finite number from low
    // to high. False, with the refusal and the usage on standard error, when
    // it is not; a value neither given nor defaulted leaves *out untouched.
    bool integer(const char *name, long long low, long long high, long long *out) const;
    bool number(const char *name, double low, double high, double *out) const;

    // Writes "polymesh NAME: " + the message, then the subcommand's usage, to
    // standard error; returns TOOL_USAGE.
    int refuse(const char *format, ...) const
#if defined(__GNUC__)
        __attribute__((format(printf, 2, 3)))
#endif
        ;

private:
    const char *value(const char *name) const;

    const ToolCommand *command_;
    std::vector<std::string> positionals_;
    std::vector<std::pair<std::string, std::string>> options_;
};

// Parses and runs a whole command line (argv[0] is the program) with the
// subcommands of the table, in the order the help lists them; --version
// prints the version and then what `formats` gives, what the tool reads
// (asked only then, inside the run's guard against running out of memory). The exit status.
int tool_main(int argc, char **argv, const std::vector<ToolCommand> &commands, std::string (*formats)() = nullptr);

// Reads a whole text as a whole number or a finite number; false (and *out
// untouched) when it is empty, has other text around it or is out of range.
bool tool_parse_integer(const char *text, long long low, long long high, long long *out);
bool tool_parse_number(const char *text, double *out);
