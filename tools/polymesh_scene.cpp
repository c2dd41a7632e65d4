// The demo scene and the argument parsing shared by the subcommands, using
// only the exported interface.
#include "polymesh.h"
#include "polymesh_tool.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

struct BoxCorners {
    double min[3];
    double max[3];
};

// Overlapping boxes of different sizes, so that faces of one cut through
// faces of another, and one box apart from the rest.
const BoxCorners demo_boxes[] = {
    {{0.0, 0.0, 0.0}, {2.0, 2.0, 2.0}},
    {{1.0, 1.0, 1.0}, {3.0, 3.0, 3.0}},
    {{-1.0, 0.5, 0.5}, {0.5, 1.5, 1.5}},
    {{4.0, 0.0, 0.0}, {5.0, 1.0, 1.0}},
};

} // namespace

int tool_demo_box_count()
{
    return static_cast<int>(sizeof demo_boxes / sizeof demo_boxes[0]);
}

MESH *tool_demo_scene()
{
    MESH *mesh = DLL_MESH_construct();
    for (const BoxCorners &box : demo_boxes) {
        VECTOR min, max;
        DLL_VECTOR_initialize(&min, box.min[0], box.min[1], box.min[2]);
        DLL_VECTOR_initialize(&max, box.max[0], box.max[1], box.max[2]);
        DLL_MESH_add_box(mesh, &min, &max, 0);
    }
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        DLL_POLYGON_calculate_normal(static_cast<POLYGON *>(node->entry));
    }
    return mesh;
}

MESH *tool_open_scene(const char *argument, DLLIST **materials)
{
    if (std::strcmp(argument, "demo") == 0) return tool_demo_scene();
    MESH *mesh = tool_load_scene(argument, materials, nullptr);
    if (mesh == nullptr) return nullptr;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        DLL_POLYGON_calculate_normal(static_cast<POLYGON *>(node->entry));
    }
    return mesh;
}

int32_t tool_polygon_count(MESH *mesh)
{
    return DLL_DLLIST_length(mesh->polygons);
}

bool tool_parse_number(const char *text, double *out)
{
    errno = 0;
    char *end = nullptr;
    double value = std::strtod(text, &end);
    if (text[0] == '\0' || errno != 0 || *end != '\0' || !std::isfinite(value)) return false;
    *out = value;
    return true;
}
