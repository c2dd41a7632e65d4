// The conditioning pipeline that polymesh condition reports step by step
// and that export and render run with --condition: normals, linking, the
// three unlinkings, repeated corners, straight edges, convex consolidation
// and the split, each a library call shown by its name.
#include "scene/condition.h"

#include "frame/console.h"
#include "scene/convex.h"
#include "scene/scene.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

namespace {

constexpr uint32_t FEWEST_SIDES = 3;
constexpr uint32_t MOST_SIDES = 1000000;
constexpr int32_t STRAIGHT_CORNERS_BLOCK = 2;

// The options of polymesh condition; the defaults are those of
// ConditionSettings. A constant array, ready before the command table that
// is built from it at start-up.
constexpr ToolOption condition_options[] = {
    {"sides", "N", "most sides a polygon keeps, from 3 to 1000000", "8"},
    {"angle", "DEGREES", "corners this close to straight count as straight, from 0 to 90", "0.5"},
    {"distance", "D", "positions this close per coordinate are one point, at least 0", "1e-06"},
    {"corner-rule", "0|2", "0 keeps straight corners in merged polygons, 2 lets them block the merge", "0"},
};

template <class Step>
void run_step(MESH *mesh, const char *name, const ConditionReport &report, Step step)
{
    int32_t before = report != nullptr ? tool_polygon_count(mesh) : 0;
    {
        LibraryCall library(name);
        step();
    }
    if (report != nullptr) report(name, before, tool_polygon_count(mesh));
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

void tool_condition_mesh(Scene *scene, const ConditionSettings &settings, ConditionReport report)
{
    MESH *mesh = scene->mesh;
    run_step(mesh, "normals", report, [&] {
        if (!scene->has_normals) DLL_MESH_calculate_polygon_normals(mesh);
    });
    scene->has_normals = true;
    run_step(mesh, "link", report, [&] { DLL_MESH_link_all_adjacent_polygons(mesh, settings.distance); });
    run_step(mesh, "unlink non-coplanar", report,
             [&] { DLL_MESH_unlink_non_coplanar_polygons(mesh, TOOL_COMPONENT_TOLERANCE); });
    run_step(mesh, "unlink different materials", report,
             [&] { DLL_MESH_unlink_polygons_with_different_materials(mesh); });
    run_step(mesh, "unlink texture seams", report,
             [&] { DLL_MESH_unlink_polygons_with_discontinuous_texture_coordinates(mesh, TOOL_COMPONENT_TOLERANCE); });
    run_step(mesh, "repeated corners", report,
             [&] { DLL_MESH_remove_coinstant_polygon_vertices(mesh, settings.distance); });
    run_step(mesh, "straight edges", report,
             [&] { DLL_MESH_consolidate_collinear_polygon_edges(mesh, settings.angle); });
    // Other formats may give concave polygons, which consolidation refuses.
    std::vector<POLYGON *> concave = tool_blocking_polygons(mesh, settings.angle, settings.corner_rule);
    if (!concave.empty())
        run_step(mesh, "concave polygons into triangles", report, [&] { tool_split_into_triangles(mesh, concave); });
    run_step(mesh, "consolidate", report,
             [&] { DLL_MESH_consolidate_into_convex_polygons(mesh, settings.angle, settings.corner_rule); });
    run_step(mesh, "split", report, [&] { DLL_MESH_split_polygons_exceeding_max_sides(mesh, settings.sides); });
}
