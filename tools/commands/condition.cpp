// polymesh condition: runs the usual conditioning pipeline over a scene and
// prints the polygon count before and after each step, using only the
// exported interface. The pipeline itself serves export and render too.
#include "polymesh.h"
#include "scene/scene.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

// Normals and texture coordinates that agree this closely per component
// count as equal: coplanar neighbours, continuous texture seams, unique normals.
constexpr double COMPONENT_TOLERANCE = 1e-4;
constexpr uint32_t FEWEST_SIDES = 3;
constexpr uint32_t MOST_SIDES = 1000000;
constexpr int32_t STRAIGHT_CORNERS_BLOCK = 2;
// Unique vertices match on position and texture coordinates.
constexpr int32_t UNIQUE_FIELDS = VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z | VERTEX_FIELD_U | VERTEX_FIELD_V;

// The options of polymesh condition; the defaults are those of
// ConditionSettings. A constant array, ready before the command table that
// is built from it at start-up.
constexpr ToolOption condition_options[] = {
    {"sides", "N", "most sides a polygon keeps, from 3 to 1000000", "8"},
    {"angle", "DEGREES", "corners this close to straight count as straight, from 0 to 90", "0.5"},
    {"distance", "D", "positions this close per coordinate are one point, at least 0", "1e-06"},
    {"corner-rule", "0|2", "0 keeps straight corners in merged polygons, 2 lets them block the merge", "0"},
};

// One line per step: its name and the polygon counts before and after it.
void report_step(const char *step, int32_t before, int32_t after, const char *more)
{
    tool_print("%s: %d -> %d polygons%s\n", step, static_cast<int>(before), static_cast<int>(after), more);
    std::fflush(tool_output());
}

void report_pipeline_step(const char *step, int32_t before, int32_t after)
{
    report_step(step, before, after, "");
}

template <class Step>
void run_step(MESH *mesh, const char *name, ConditionReport report, Step step)
{
    int32_t before = report != nullptr ? tool_polygon_count(mesh) : 0;
    {
        LibraryCall library(name);
        step();
    }
    if (report != nullptr) report(name, before, tool_polygon_count(mesh));
}

// Builds the three unique lists, reports their lengths and releases them
// again (the vertex and normal entries belong to the mesh; the averaged
// normals are one block, held by the entry of index 0).
void build_unique_lists(MESH *mesh, double distance, double component)
{
    int32_t polygons = tool_polygon_count(mesh);
    DLLIST *vertices = nullptr;
    DLLIST *normals = nullptr;
    DLLIST *vertex_normals = nullptr;
    {
        LibraryCall library("unique lists");
        vertices = DLL_MESH_build_unique_vertex_list(mesh, UNIQUE_FIELDS, distance);
        normals = DLL_MESH_build_unique_normal_list(mesh, component);
        // An empty mesh has no unique vertices to average normals for.
        if (vertices != nullptr) vertex_normals = DLL_MESH_build_unique_vertex_normal_list(mesh, vertices);
    }
    // Reported once the progress display of the step is gone.
    char more[160];
    std::snprintf(more, sizeof more, "; %d unique vertices, %d unique normals, %d vertex normals",
                  static_cast<int>(DLL_DLLIST_length(vertices)), static_cast<int>(DLL_DLLIST_length(normals)),
                  static_cast<int>(DLL_DLLIST_length(vertex_normals)));
    report_step("unique lists", polygons, tool_polygon_count(mesh), more);

    LibraryCall library("releasing the lists");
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

std::vector<ToolOption> tool_condition_options(bool as_step)
{
    std::vector<ToolOption> options(std::begin(condition_options), std::end(condition_options));
    if (!as_step) return options;
    // The texts live as long as the command table that points at them.
    static std::vector<std::string> step_help;
    if (step_help.empty())
        for (const ToolOption &option : options) step_help.push_back(std::string("with --condition: ") + option.help);
    for (size_t i = 0; i < options.size(); ++i) options[i].help = step_help[i].c_str();
    return options;
}

bool tool_read_condition_settings(const ToolCall &call, ConditionSettings *settings)
{
    long long sides = settings->sides;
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

void tool_condition_mesh(MESH *mesh, const ConditionSettings &settings, ConditionReport report)
{
    run_step(mesh, "normals", report, [&] { DLL_MESH_calculate_polygon_normals(mesh); });
    run_step(mesh, "link", report, [&] { DLL_MESH_link_all_adjacent_polygons(mesh, settings.distance); });
    run_step(mesh, "unlink non-coplanar", report,
             [&] { DLL_MESH_unlink_non_coplanar_polygons(mesh, COMPONENT_TOLERANCE); });
    run_step(mesh, "unlink different materials", report,
             [&] { DLL_MESH_unlink_polygons_with_different_materials(mesh); });
    run_step(mesh, "unlink texture seams", report,
             [&] { DLL_MESH_unlink_polygons_with_discontinuous_texture_coordinates(mesh, COMPONENT_TOLERANCE); });
    run_step(mesh, "repeated corners", report,
             [&] { DLL_MESH_remove_coinstant_polygon_vertices(mesh, settings.distance); });
    run_step(mesh, "straight edges", report,
             [&] { DLL_MESH_consolidate_collinear_polygon_edges(mesh, settings.angle); });
    run_step(mesh, "consolidate", report,
             [&] { DLL_MESH_consolidate_into_convex_polygons(mesh, settings.angle, settings.corner_rule); });
    run_step(mesh, "split", report, [&] { DLL_MESH_split_polygons_exceeding_max_sides(mesh, settings.sides); });
}

int tool_condition(const ToolCall &call)
{
    ConditionSettings settings;
    if (!tool_read_condition_settings(call, &settings)) return TOOL_USAGE;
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

    tool_condition_mesh(mesh, settings, report_pipeline_step);
    build_unique_lists(mesh, settings.distance, COMPONENT_TOLERANCE);
    return TOOL_DONE;
}
