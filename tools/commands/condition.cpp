// polymesh condition: runs the usual conditioning pipeline over a scene and
// prints the polygon count before and after each step, then the lengths of
// the unique lists, using only the exported interface.
#include "commands/commands.h"
#include "frame/console.h"
#include "polymesh.h"
#include "scene/condition.h"
#include "output/records.h"
#include "scene/scene.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Unique vertices match on position and texture coordinates.
constexpr int32_t UNIQUE_FIELDS = VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z | VERTEX_FIELD_U | VERTEX_FIELD_V;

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

// Builds the three unique lists, reports their lengths (a line, or into
// *json when it is not null) and releases them again (the vertex and normal
// entries belong to the mesh; the averaged normals are one block, held by
// the entry of index 0).
void build_unique_lists(MESH *mesh, double distance, double component, ToolJson *json)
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
    if (json != nullptr) {
        *json = {{"polygons_before", polygons},
                 {"polygons_after", tool_polygon_count(mesh)},
                 {"vertices", DLL_DLLIST_length(vertices)},
                 {"normals", DLL_DLLIST_length(normals)},
                 {"vertex_normals", DLL_DLLIST_length(vertex_normals)}};
    } else {
        char more[160];
        std::snprintf(more, sizeof more, "; %d unique vertices, %d unique normals, %d vertex normals",
                      static_cast<int>(DLL_DLLIST_length(vertices)), static_cast<int>(DLL_DLLIST_length(normals)),
                      static_cast<int>(DLL_DLLIST_length(vertex_normals)));
        report_step("unique lists", polygons, tool_polygon_count(mesh), more);
    }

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

    if (call.flag("json")) {
        ToolJson steps = ToolJson::array();
        tool_condition_mesh(&scene, settings, [&](const char *step, int32_t before, int32_t after) {
            steps.push_back({{"step", step}, {"polygons_before", before}, {"polygons_after", after}});
        });
        ToolJson unique;
        build_unique_lists(mesh, settings.distance, TOOL_COMPONENT_TOLERANCE, &unique);
        tool_print_json({{"command", "condition"},
                         {"scene", output::utf8_text(scene.source)},
                         {"settings",
                          {{"sides", settings.sides},
                           {"angle", settings.angle},
                           {"distance", settings.distance},
                           {"corner_rule", settings.corner_rule}}},
                         {"steps", steps},
                         {"unique", unique}});
        tool_keep_until_exit(&scene);
        return TOOL_DONE;
    }
    tool_print("Conditioning %s\n", scene.source.c_str());
    tool_print("  side limit %u, angle %g degrees, distance %g, corner rule %d\n", settings.sides, settings.angle,
               settings.distance, static_cast<int>(settings.corner_rule));
    std::fflush(tool_output());

    tool_condition_mesh(&scene, settings, report_pipeline_step);
    build_unique_lists(mesh, settings.distance, TOOL_COMPONENT_TOLERANCE, nullptr);
    // The process ends next: releasing the records one by one would only
    // delay that.
    tool_keep_until_exit(&scene);
    return TOOL_DONE;
}
