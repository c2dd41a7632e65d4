// The --json option of the commands that print tables, and the printing
// of their documents.
#include "commands/commands.h"
#include "frame/console.h"

std::vector<ToolOption> tool_with_json(std::vector<ToolOption> options)
{
    options.push_back(TOOL_JSON_OPTION);
    return options;
}

void tool_print_json(const ToolJson &document)
{
    tool_print("%s\n", document.dump().c_str());
}

ToolJson tool_box_json(const double low[3], const double high[3])
{
    return {{"min", {low[0], low[1], low[2]}}, {"max", {high[0], high[1], high[2]}}};
}
