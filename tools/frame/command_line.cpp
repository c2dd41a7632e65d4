// The command line of the polymesh tool: the dispatch through the command
// table, each command's words parsed by CLI11 against its table, the usage
// and help texts made from the same table, and the number parsers.
#include "polymesh.h"
#include "frame/command_line.h"
#include "frame/console.h"
#include "frame/platform.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

// The library's version, from its header where it names one.
#ifndef POLYMESH_VERSION
#define POLYMESH_VERSION "0.1"
#endif

namespace {

// The options every subcommand takes besides its own.
const std::vector<ToolOption> common_options = {
    {"verbose", nullptr, "pass the library's own console text to standard error", nullptr},
    {"quiet", nullptr, "no progress display on the terminal", nullptr},
};

const char EXIT_STATUSES[] =
    "exit status: 0 done; 1 failed (unreadable input, a refused file, a library\n"
    "fatal report, an unwritable output); 2 usage\n";

const ToolOption *find_option(const std::vector<ToolOption> &options, const std::string &name)
{
    for (const ToolOption &option : options)
        if (name == option.name) return &option;
    return nullptr;
}

// How an option is written: "-o OUT" for a required one with a letter,
// "[--name VALUE]", "[--name [VALUE]]" or "[--name]".
std::string option_synopsis(const ToolOption &option)
{
    std::string text =
        option.required && option.letter != 0 ? std::string("-") + option.letter : std::string("--") + option.name;
    if (option.value_name != nullptr)
        text += option.takes != nullptr ? std::string(" [") + option.value_name + "]"
                                        : std::string(" ") + option.value_name;
    return option.required ? text : "[" + text + "]";
}

// The usage of a command as it follows "usage: " (or a lead as wide),
// broken between its items so that no line passes the 80-column terminal's
// last column; a continued line starts under the first argument.
std::string synopsis(const ToolCommand &command)
{
    constexpr size_t LEAD = 7;
    constexpr size_t WIDTH = 79;
    std::vector<std::string> items;
    for (const ToolArgument &argument : command.arguments)
        items.push_back(argument.fallback != nullptr ? std::string("[") + argument.name + "]" : argument.name);
    for (const ToolOption &option : command.options) items.push_back(option_synopsis(option));
    std::string text = std::string("polymesh ") + command.name;
    const size_t head = LEAD + text.size();
    size_t column = head;
    for (const std::string &item : items) {
        if (column > head && column + 1 + item.size() > WIDTH) {
            text += "\n" + std::string(head + 1, ' ');
            column = head + 1;
        } else {
            text += " ";
            column += 1;
        }
        text += item;
        column += item.size();
    }
    return text;
}

void print_usage(std::FILE *stream, const ToolCommand &command)
{
    std::fprintf(stream, "usage: %s\n", synopsis(command).c_str());
}

// The help's texts are filled into lines of at most this many columns.
constexpr size_t HELP_WIDTH = 79;

// The words of text (its line breaks are spaces too) filled into lines
// of at most `width` columns starting at column `column`; the lines after
// the first are indented by `indent` spaces. A word longer than a line
// stands alone.
std::string fill(const std::string &text, size_t column, size_t indent, size_t width)
{
    std::string filled;
    size_t at = 0;
    bool first = true;
    while (at < text.size()) {
        if (text[at] == ' ' || text[at] == '\n') {
            ++at;
            continue;
        }
        size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos) end = text.size();
        std::string word = text.substr(at, end - at);
        at = end;
        if (!first && column + 1 + word.size() > width) {
            filled += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (!first) {
            filled += " ";
            ++column;
        }
        filled += word;
        column += word.size();
        first = false;
    }
    return filled;
}

void print_entries(std::FILE *stream, const std::vector<std::pair<std::string, std::string>> &entries)
{
    size_t width = 0;
    for (const auto &entry : entries) width = entry.first.size() > width ? entry.first.size() : width;
    // A help text of several lines goes on in the column it started in.
    for (const auto &entry : entries) {
        std::string help = fill(entry.second, width + 4, width + 4, HELP_WIDTH);
        std::fprintf(stream, "  %-*s  %s\n", static_cast<int>(width), entry.first.c_str(), help.c_str());
    }
}

std::string with_default(const char *help, const char *fallback)
{
    std::string text = help;
    if (fallback != nullptr && fallback[0] != '\0') text += std::string(" (default ") + fallback + ")";
    return text;
}

void print_command_help(const ToolCommand &command)
{
    std::FILE *stream = tool_output();
    print_usage(stream, command);
    std::fprintf(stream, "\n%s\n", fill(command.description, 0, 0, HELP_WIDTH).c_str());
    if (!command.arguments.empty()) {
        std::fprintf(stream, "\narguments:\n");
        std::vector<std::pair<std::string, std::string>> entries;
        for (const ToolArgument &argument : command.arguments)
            entries.push_back({argument.name, with_default(argument.help, argument.fallback)});
        print_entries(stream, entries);
    }
    std::fprintf(stream, "\noptions:\n");
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<ToolOption> all = command.options;
    all.insert(all.end(), common_options.begin(), common_options.end());
    for (const ToolOption &option : all) {
        std::string name = std::string("--") + option.name;
        if (option.letter != 0) name = std::string("-") + option.letter + ", " + name;
        if (option.value_name != nullptr)
            name += option.takes != nullptr ? std::string(" [") + option.value_name + "]"
                                            : std::string(" ") + option.value_name;
        entries.push_back({name, with_default(option.help, option.fallback)});
    }
    entries.push_back({"-h, --help", "show this help"});
    print_entries(stream, entries);
    std::fprintf(stream, "\n%s", EXIT_STATUSES);
}

void print_tool_usage(std::FILE *stream, const std::vector<ToolCommand> &commands)
{
    const char *lead = "usage: ";
    for (const ToolCommand &command : commands) {
        std::fprintf(stream, "%s%s\n", lead, synopsis(command).c_str());
        lead = "       ";
    }
    std::fprintf(stream, "%spolymesh --help | --version\n", lead);
}

void print_tool_help(const std::vector<ToolCommand> &commands)
{
    std::FILE *stream = tool_output();
    std::fprintf(stream, "polymesh %s: loads, conditions and partitions polygon-mesh scenes\n\n", POLYMESH_VERSION);
    print_tool_usage(stream, commands);
    std::fprintf(stream, "\ncommands:\n");
    std::vector<std::pair<std::string, std::string>> entries;
    for (const ToolCommand &command : commands) entries.push_back({command.name, command.summary});
    print_entries(stream, entries);
    std::fprintf(stream,
                 "\nEvery command takes --verbose (the library's own console text to standard\n"
                 "error), --quiet (no progress display) and -h / --help. Results go to standard\n"
                 "output, messages and progress to standard error.\n"
                 "Run \"polymesh COMMAND --help\" for a command's arguments and options.\n\n%s",
                 EXIT_STATUSES);
}

int refuse_command(const ToolCommand &command, const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;

int refuse_command_with(const ToolCommand &command, const char *format, va_list args)
{
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    tool_error("polymesh %s: %s\nusage: %s\nRun \"polymesh %s --help\" for more.\n", command.name, message,
               synopsis(command).c_str(), command.name);
    return TOOL_USAGE;
}

int refuse_command(const ToolCommand &command, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int status = refuse_command_with(command, format, args);
    va_end(args);
    return status;
}

const ToolCommand *find_command(const std::vector<ToolCommand> &commands, const char *name)
{
    for (const ToolCommand &command : commands)
        if (std::strcmp(command.name, name) == 0) return &command;
    return nullptr;
}

// A flag given without "=VALUE" holds this text, so that a value given
// to it can be told apart and refused.
const char BARE[] = "\x01";

// The words CLI11 would read differently from the tool's rules, handled
// before it parses: `--NAME WORD` of an option whose value may be left out
// becomes `--NAME=WORD` when WORD is its value (CLI11 would always take the
// next word), and `--NAME=` with nothing after the = is refused for flags
// and such options (CLI11 would read it as the bare flag). TOOL_DONE, or
// TOOL_USAGE after the refusal.
int prepare_words(const ToolCommand &command, int argc, char **argv, std::vector<std::string> *words)
{
    for (int i = 0; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--") {
            words->insert(words->end(), argv + i, argv + argc);
            break;
        }
        if (word.size() > 2 && word.compare(0, 2, "--") == 0 && word.back() == '=') {
            std::string name = word.substr(2, word.size() - 3);
            const ToolOption *option = find_option(command.options, name);
            if (option == nullptr) option = find_option(common_options, name);
            if (option != nullptr && option->value_name == nullptr)
                return refuse_command(command, "--%s takes no value", name.c_str());
            if (option != nullptr && option->takes != nullptr)
                return refuse_command(command, "--%s= has no %s after the =", name.c_str(), option->value_name);
        }
        const ToolOption *option =
            word.compare(0, 2, "--") == 0 ? find_option(command.options, word.substr(2)) : nullptr;
        if (option != nullptr && option->takes != nullptr && i + 1 < argc && option->takes(argv[i + 1]))
            word += std::string("=") + argv[++i];
        words->push_back(word);
    }
    return TOOL_DONE;
}

// The option's name as CLI11 is given it: "-o,--output" or "--name".
std::string cli_name(const ToolOption &option)
{
    std::string name = std::string("--") + option.name;
    return option.letter != 0 ? std::string("-") + option.letter + "," + name : name;
}

// Whether a word CLI11 left over was meant as an option.
bool option_like(const std::string &word)
{
    return word.size() > 1 && word[0] == '-';
}

// Parses the command's words with CLI11 against its table, then applies the
// rules CLI11 leaves to the tool: an option's value given once, no value for
// a flag, no unknown option or extra argument, every required argument and
// option present. Runs the handler, or refuses (TOOL_USAGE).
int run_command(const ToolCommand &command, int argc, char **argv)
{
    std::vector<std::string> words;
    if (prepare_words(command, argc, argv, &words) != TOOL_DONE) return TOOL_USAGE;

    CLI::App app;
    app.set_help_flag("-h,--help");
    // What CLI11 does not know stays over for the tool to name in its refusal.
    app.allow_extras();
    std::vector<std::string> positionals(command.arguments.size());
    std::vector<CLI::Option *> argument_slots;
    for (size_t i = 0; i < command.arguments.size(); ++i)
        argument_slots.push_back(app.add_option(command.arguments[i].name, positionals[i]));
    std::vector<ToolOption> all = command.options;
    all.insert(all.end(), common_options.begin(), common_options.end());
    std::vector<std::vector<std::string>> values(all.size());
    std::vector<CLI::Option *> slots;
    for (size_t i = 0; i < all.size(); ++i) {
        const ToolOption &option = all[i];
        CLI::Option *slot = option.value_name == nullptr || option.takes != nullptr
                                ? app.add_flag(cli_name(option) + "{" + BARE + "}", values[i])
                                : app.add_option(cli_name(option), values[i])->allow_extra_args(false);
        slot->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
        slots.push_back(slot);
    }
    try {
        std::reverse(words.begin(), words.end());
        app.parse(words);
    } catch (const CLI::CallForHelp &) {
        print_command_help(command);
        return TOOL_DONE;
    } catch (const CLI::ArgumentMismatch &error) {
        // An option at the end of the line without its value: CLI11 names
        // the option before the first colon.
        std::string what = error.what();
        std::string name = what.substr(0, what.find(':'));
        for (const ToolOption &option : all)
            if (name == std::string("--") + option.name)
                return refuse_command(command, "--%s needs a value (%s)", option.name, option.value_name);
        return refuse_command(command, "%s", what.c_str());
    } catch (const CLI::ParseError &error) {
        return refuse_command(command, "%s", error.what());
    }

    // Words after "--" are arguments, whatever they look like.
    std::vector<std::string> extra;
    bool after_mark = false;
    for (const std::string &word : app.remaining()) {
        if (word == "--" && !after_mark) {
            after_mark = true;
            continue;
        }
        if (!after_mark && option_like(word))
            return refuse_command(command, "unknown option %s", word.substr(0, word.find('=')).c_str());
        extra.push_back(word);
    }
    std::vector<std::pair<std::string, std::string>> options;
    for (size_t i = 0; i < all.size(); ++i) {
        const ToolOption &option = all[i];
        if (slots[i]->count() == 0) continue;
        bool flag = option.value_name == nullptr;
        for (const std::string &value : values[i])
            if (flag && value != BARE) return refuse_command(command, "--%s takes no value", option.name);
        if (!flag && values[i].size() > 1) return refuse_command(command, "--%s is given twice", option.name);
        if (std::strcmp(option.name, "verbose") == 0) tool_settings().verbose = true;
        if (std::strcmp(option.name, "quiet") == 0) tool_settings().quiet = true;
        if (i >= command.options.size()) continue;
        std::string value = flag || values[i].front() == BARE ? std::string() : values[i].front();
        options.push_back({option.name, value});
    }
    if (!extra.empty()) return refuse_command(command, "unexpected argument %s", extra.front().c_str());
    size_t given = 0;
    while (given < argument_slots.size() && argument_slots[given]->count() > 0) ++given;
    positionals.resize(given);
    for (size_t i = given; i < command.arguments.size(); ++i)
        if (command.arguments[i].fallback == nullptr)
            return refuse_command(command, "missing %s", command.arguments[i].name);
    for (const ToolOption &option : command.options) {
        bool found = false;
        for (const auto &seen : options) found = found || seen.first == option.name;
        if (option.required && !found) {
            if (option.letter != 0) return refuse_command(command, "missing -%c %s", option.letter, option.value_name);
            return refuse_command(command, "missing --%s %s", option.name, option.value_name);
        }
    }
    ToolCall call(command, std::move(positionals), std::move(options));
    return command.handler(call);
}

} // namespace

ToolCall::ToolCall(const ToolCommand &command, std::vector<std::string> positionals,
                   std::vector<std::pair<std::string, std::string>> options)
    : command_(&command), positionals_(std::move(positionals)), options_(std::move(options))
{
}

const char *ToolCall::argument(const char *name) const
{
    for (size_t i = 0; i < command_->arguments.size(); ++i) {
        if (std::strcmp(command_->arguments[i].name, name) != 0) continue;
        if (i < positionals_.size()) return positionals_[i].c_str();
        const char *fallback = command_->arguments[i].fallback;
        return fallback != nullptr && fallback[0] != '\0' ? fallback : nullptr;
    }
    return nullptr;
}

bool ToolCall::given(const char *name) const
{
    for (size_t i = 0; i < command_->arguments.size() && i < positionals_.size(); ++i)
        if (std::strcmp(command_->arguments[i].name, name) == 0) return true;
    for (const auto &option : options_)
        if (option.first == name) return true;
    return false;
}

const char *ToolCall::option(const char *name) const
{
    for (const auto &option : options_)
        if (option.first == name) return option.second.c_str();
    const ToolOption *known = find_option(command_->options, name);
    if (known == nullptr || known->fallback == nullptr || known->fallback[0] == '\0') return nullptr;
    return known->fallback;
}

bool ToolCall::flag(const char *name) const
{
    return given(name);
}

const char *ToolCall::value(const char *name) const
{
    const char *text = argument(name);
    return text != nullptr ? text : option(name);
}

// An argument is named as it is in the usage; an option with its dashes.
static std::string shown_name(const ToolCommand &command, const char *name)
{
    return find_option(command.options, name) != nullptr ? std::string("--") + name : std::string(name);
}

bool ToolCall::integer(const char *name, long long low, long long high, long long *out) const
{
    const char *text = value(name);
    if (text == nullptr) return true;
    if (tool_parse_integer(text, low, high, out)) return true;
    refuse("%s must be a whole number from %lld to %lld: %s", shown_name(*command_, name).c_str(), low, high, text);
    return false;
}

bool ToolCall::number(const char *name, double low, double high, double *out) const
{
    const char *text = value(name);
    if (text == nullptr) return true;
    double number = 0.0;
    if (tool_parse_number(text, &number) && number >= low && number <= high) {
        *out = number;
        return true;
    }
    if (std::isinf(high))
        refuse("%s must be a number of at least %g: %s", shown_name(*command_, name).c_str(), low, text);
    else
        refuse("%s must be a number from %g to %g: %s", shown_name(*command_, name).c_str(), low, high, text);
    return false;
}

int ToolCall::refuse(const char *format, ...) const
{
    va_list args;
    va_start(args, format);
    int status = refuse_command_with(*command_, format, args);
    va_end(args);
    return status;
}

bool tool_parse_integer(const char *text, long long low, long long high, long long *out)
{
    const char *digits = text;
    bool negative = *digits == '-';
    if (negative) ++digits;
    int base = 10;
    if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits += 2;
    }
    // strtoll would also take leading blanks and a sign of its own.
    if (!std::isxdigit(static_cast<unsigned char>(digits[0]))) return false;
    errno = 0;
    char *end = nullptr;
    long long value = std::strtoll(digits, &end, base);
    if (errno != 0 || *end != '\0') return false;
    if (negative) value = -value;
    if (value < low || value > high) return false;
    *out = value;
    return true;
}

bool tool_is_number(const char *word)
{
    double value = 0.0;
    return tool_parse_number(word, &value);
}

bool tool_parse_number(const char *text, double *out)
{
    if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    char *end = nullptr;
    double value = std::strtod(text, &end);
    if (errno != 0 || *end != '\0' || !std::isfinite(value)) return false;
    *out = value;
    return true;
}

namespace {

// Ends a run that an exception cut short with one line naming the cause;
// the line is written plainly when even saying it needs memory there is not.
int end_on_exception(const char *command, const char *cause)
{
    try {
        tool_error("polymesh%s%s: %s\n", command[0] != '\0' ? " " : "", command, cause);
    } catch (...) {
        const char text[] = "polymesh: out of memory\n";
        tool_platform::write_error(text, sizeof text - 1);
    }
    return TOOL_FAILED;
}

// The command's run, with every exception ended as a failure of the command
// that met it: none leaves the tool.
int run_guarded(const ToolCommand &command, int argc, char **argv)
{
    try {
        return run_command(command, argc, argv);
    } catch (const std::bad_alloc &) {
        return end_on_exception(command.name, "out of memory");
    } catch (const std::exception &failure) {
        return end_on_exception(command.name, (std::string("internal error: ") + failure.what()).c_str());
    } catch (...) {
        return end_on_exception(command.name, "internal error");
    }
}

int run_tool(int argc, char **argv, const std::vector<ToolCommand> &commands, std::string (*formats)())
{
    int first = 1;
    for (; first < argc; ++first) {
        const char *word = argv[first];
        if (std::strcmp(word, "--verbose") == 0) {
            tool_settings().verbose = true;
        } else if (std::strcmp(word, "--quiet") == 0) {
            tool_settings().quiet = true;
        } else {
            break;
        }
    }
    if (first >= argc) {
        print_tool_usage(stderr, commands);
        return TOOL_USAGE;
    }
    const char *name = argv[first];
    const int rest = argc - first - 1;
    bool help = std::strcmp(name, "--help") == 0 || std::strcmp(name, "-h") == 0 || std::strcmp(name, "help") == 0;
    // "polymesh help COMMAND" is "polymesh COMMAND --help".
    const ToolCommand *found = find_command(commands, help && rest == 1 ? argv[first + 1] : name);
    int status = TOOL_USAGE;
    if (help && rest == 1 && found != nullptr) {
        print_command_help(*found);
        status = TOOL_DONE;
    } else if (help || std::strcmp(name, "--version") == 0) {
        if (rest > 0) {
            if (help && rest == 1)
                tool_error("polymesh: unknown command %s\n", argv[first + 1]);
            else
                tool_error("polymesh: unexpected argument %s after %s\n", argv[first + 1], name);
            print_tool_usage(stderr, commands);
            return TOOL_USAGE;
        }
        if (help)
            print_tool_help(commands);
        else
            tool_print("polymesh %s\n%s", POLYMESH_VERSION, formats != nullptr ? formats().c_str() : "");
        status = TOOL_DONE;
    } else if (found == nullptr) {
        tool_error(name[0] == '-' ? "polymesh: unknown option %s\n" : "polymesh: unknown command %s\n", name);
        print_tool_usage(stderr, commands);
        return TOOL_USAGE;
    } else {
        status = run_guarded(*found, rest, argv + first + 1);
    }
    if (!tool_finish_output() && status == TOOL_DONE) status = TOOL_FAILED;
    return status;
}

} // namespace

namespace {

// Memory kept back for the way out. When an allocation first fails, it is
// given back and the allocation fails as it would have, so that releasing
// what the command holds (which may itself allocate) and saying why have
// room.
constexpr size_t RESERVE_BYTES = 4u << 20;
void *reserve = nullptr;

void give_back_reserve()
{
    std::free(reserve);
    reserve = nullptr;
    std::set_new_handler(nullptr);
    throw std::bad_alloc();
}

} // namespace

int tool_main(int argc, char **argv, const std::vector<ToolCommand> &commands, std::string (*formats)())
{
    reserve = std::malloc(RESERVE_BYTES);
    if (reserve != nullptr) std::set_new_handler(give_back_reserve);
    tool_console_start();
    try {
        return run_tool(argc, argv, commands, formats);
    } catch (const std::bad_alloc &) {
        return end_on_exception("", "out of memory");
    } catch (...) {
        return end_on_exception("", "internal error");
    }
}
