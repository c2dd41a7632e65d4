// The subcommands of the polymesh tool: each is a thin handler that reads its
// values from the parsed command line, opens its scene through the scene room
// and prints its results; the table in commands/main.cpp lists them.
//
// Adding a subcommand NAME:
//   1. write `int tool_NAME(const ToolCall &call)` in a file of its own,
//      tools/commands/NAME.cpp (every tools/commands/*.cpp is built into the
//      tool), and declare it in the list of handlers below;
//   2. add one entry to `tool_commands` in tools/commands/main.cpp: name, one-line
//      summary, a longer description, its positional arguments and its options.
#pragma once

#include "frame/command_line.h"

#include <nlohmann/json.hpp>

#include <vector>

// The results of info, condition, bsp and grid for programs: with --json,
// one JSON document on one line of standard output instead of the table
// (docs/tool-json.schema.json describes them). Members keep their order.
using ToolJson = nlohmann::ordered_json;
inline constexpr ToolOption TOOL_JSON_OPTION = {"json", nullptr, "print the results as one JSON document on one line",
                                                nullptr};
// The options followed by --json.
std::vector<ToolOption> tool_with_json(std::vector<ToolOption> options);
// Prints the document on one line of the results.
void tool_print_json(const ToolJson &document);
// A bounding box as {"min": [x, y, z], "max": [x, y, z]}.
ToolJson tool_box_json(const double low[3], const double high[3]);

// The handlers, one per subcommand.
int tool_demo(const ToolCall &call);
int tool_info(const ToolCall &call);
int tool_condition(const ToolCall &call);
int tool_bsp(const ToolCall &call);
int tool_grid(const ToolCall &call);
int tool_export(const ToolCall &call);
int tool_render(const ToolCall &call);
// The options of export and render: the shared steps' and their own.
std::vector<ToolOption> tool_export_options();
std::vector<ToolOption> tool_render_options();

// The table, in the order the help lists it.
extern const std::vector<ToolCommand> tool_commands;
