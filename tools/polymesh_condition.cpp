// Placeholder: the conditioning pipeline is not built yet.
#include "polymesh_tool.h"

#include <cstdio>

int tool_condition(int, char **)
{
    std::fprintf(stderr, "polymesh condition: not built yet\n");
    return 2;
}
