// polymesh condition: runs the usual conditioning pipeline over a scene and
// prints the polygon count before and after each step, using only the
// exported interface.
#include "polymesh.h"
#include "polymesh_tool.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// Positions that agree this closely per coordinate are the same point:
// shared edges, repeated corners and unique vertices.
constexpr double DEFAULT_DISTANCE = 1e-6;
// Normals and texture coordinates that agree this closely per component
// count as equal: coplanar neighbours, continuous texture seams, unique normals.
constexpr double DEFAULT_COMPONENT = 1e-4;
// Corners within this many degrees of straight count as straight.
constexpr double DEFAULT_ANGLE = 0.5;
constexpr uint32_t DEFAULT_SIDES = 8;
constexpr uint32_t FEWEST_SIDES = 3;
constexpr uint32_t MOST_SIDES = 1000000;
constexpr int32_t DEFAULT_CORNER_RULE = 0;
constexpr int32_t STRAIGHT_CORNERS_BLOCK = 2;
// Unique vertices match on position and texture coordinates.
constexpr int32_t UNIQUE_FIELDS = VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z | VERTEX_FIELD_U | VERTEX_FIELD_V;

struct Settings {
    uint32_t sides = DEFAULT_SIDES;
    double angle = DEFAULT_ANGLE;
    double distance = DEFAULT_DISTANCE;
    int32_t corner_rule = DEFAULT_CORNER_RULE;
};

// Reads the options; false after refusing one that is out of range.
bool read_settings(const ToolCall &call, Settings *settings)
{
    long long sides = DEFAULT_SIDES;
    if (!call.integer("sides", FEWEST_SIDES, MOST_SIDES, &sides)) return false;
    settings->sides = static_cast<uint32_t>(sides);
    if (!call.number("angle", 0.0, 90.0, &settings->angle)) return false;
    if (!call.number("distance", 0.0, HUGE_VAL, &settings->distance)) return false;
    const char *rule = call.option("corner-rule");
    if (std::strcmp(rule, "0") == 0) {
        settings->corner_rule = 0;
    } else if (std::strcmp(rule, "2") == 0) {
        settings->corner_rule = STRAIGHT_CORNERS_BLOCK;
    } else {
        call.refuse("--corner-rule must be 0 or 2: %s", rule);
        return false;
    }
    return true;
}

// One line per step: its name and the polygon counts before and after it.
void report_step(const char *step, int32_t before, int32_t after, const char *more = "")
{
    tool_print("%s: %d -> %d polygons%s\n", step, static_cast<int>(before), static_cast<int>(after), more);
    std::fflush(tool_output());
}

template <class Step>
void run_step(MESH *mesh, const char *name, Step step)
{
    int32_t before = tool_polygon_count(mesh);
    {
        LibraryCall library(name);
        step();
    }
    report_step(name, before, tool_polygon_count(mesh));
}

// Builds the three unique lists, reports their lengths and releases them
// again (the vertex and normal entries belong to the mesh; the averaged
// normals are one block, held by the entry of index 0).
void build_unique_lists(MESH *mesh, double distance, double component)
{
    int32_t polygons = tool_polygon_count(mesh);
    LibraryCall library("unique lists");
    DLLIST *vertices = DLL_MESH_build_unique_vertex_list(mesh, UNIQUE_FIELDS, distance);
    DLLIST *normals = DLL_MESH_build_unique_normal_list(mesh, component);
    // An empty mesh has no unique vertices to average normals for.
    DLLIST *vertex_normals = vertices != nullptr ? DLL_MESH_build_unique_vertex_normal_list(mesh, vertices) : nullptr;
    char more[160];
    std::snprintf(more, sizeof more, "; %d unique vertices, %d unique normals, %d vertex normals",
                  static_cast<int>(DLL_DLLIST_length(vertices)), static_cast<int>(DLL_DLLIST_length(normals)),
                  static_cast<int>(DLL_DLLIST_length(vertex_normals)));
    report_step("unique lists", polygons, tool_polygon_count(mesh), more);

    for (DLLIST *node = vertex_normals; node != nullptr; node = node->next) {
        auto *normal = static_cast<VECTOR *>(node->entry);
        if (normal->index == 0) {
            DLL_MEM_free(normal);
            break;
        }
    }
    DLL_DLLIST_destroy(vertex_normals);
    DLL_DLLIST_destroy(normals);
    DLL_DLLIST_destroy(vertices);
}

} // namespace

int tool_condition(const ToolCall &call)
{
    Settings settings;
    if (!read_settings(call, &settings)) return TOOL_USAGE;
    Scene scene;
    const char *argument = call.argument("SCENE");
    if (std::strcmp(argument, "demo") == 0) {
        tool_demo_scene(&scene);
    } else if (!tool_load_scene(argument, nullptr, &scene)) {
        return TOOL_FAILED;
    }
    MESH *mesh = scene.mesh;

    tool_print("Conditioning %s\n", scene.source.c_str());
    tool_print("  side limit %u, angle %g degrees, distance %g, corner rule %d\n", settings.sides, settings.angle,
               settings.distance, static_cast<int>(settings.corner_rule));
    std::fflush(tool_output());

    run_step(mesh, "normals", [&] { DLL_MESH_calculate_polygon_normals(mesh); });
    run_step(mesh, "link", [&] { DLL_MESH_link_all_adjacent_polygons(mesh, settings.distance); });
    run_step(mesh, "unlink non-coplanar",
             [&] { DLL_MESH_unlink_non_coplanar_polygons(mesh, DEFAULT_COMPONENT); });
    run_step(mesh, "unlink different materials", [&] { DLL_MESH_unlink_polygons_with_different_materials(mesh); });
    run_step(mesh, "unlink texture seams", [&] {
        DLL_MESH_unlink_polygons_with_discontinuous_texture_coordinates(mesh, DEFAULT_COMPONENT);
    });
    run_step(mesh, "repeated corners", [&] { DLL_MESH_remove_coinstant_polygon_vertices(mesh, settings.distance); });
    run_step(mesh, "straight edges", [&] { DLL_MESH_consolidate_collinear_polygon_edges(mesh, settings.angle); });
    run_step(mesh, "consolidate", [&] {
        DLL_MESH_consolidate_into_convex_polygons(mesh, settings.angle, settings.corner_rule);
    });
    run_step(mesh, "split", [&] { DLL_MESH_split_polygons_exceeding_max_sides(mesh, settings.sides); });
    build_unique_lists(mesh, settings.distance, DEFAULT_COMPONENT);
    return TOOL_DONE;
}
