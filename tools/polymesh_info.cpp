// Placeholder: scene information is not built yet.
#include "polymesh_tool.h"

#include <cstdio>

int tool_info(int, char **)
{
    std::fprintf(stderr, "polymesh info: not built yet\n");
    return 2;
}

MESH *tool_load_scene(const char *path, DLLIST **, const char *)
{
    std::fprintf(stderr, "polymesh: reading scene files is not available yet: %s\n", path);
    return nullptr;
}
