// What the subcommands of the polymesh tool share: the command table and
// console (polymesh_commands.h, polymesh_console.h) and the scenes they work on.
#pragma once

#include "polymesh.h"
#include "frame/command_line.h"
#include "frame/console.h"

#include <cstdint>
#include <string>
#include <vector>

// A scene the tool holds: a mesh and its material list, released together
// when the holder goes.
class Scene {
public:
    Scene() = default;
    ~Scene();
    Scene(Scene &&other) noexcept;
    Scene &operator=(Scene &&other) noexcept;
    Scene(const Scene &) = delete;
    Scene &operator=(const Scene &) = delete;

    MESH *mesh = nullptr;
    DLLIST *materials = nullptr;
    // What the scene was read from, for the results: the file's name, or
    // "the demo scene (4 boxes)".
    std::string source;
    bool is_demo = false;

private:
    void release();
};

// What a file holds, told by its first bytes.
enum class SceneFormat { binary_3ds, ascii_asc, material_library, other };

// The first bytes of `path` read and recognised; false, with the system's
// reason on standard error, when the file cannot be read.
bool tool_identify_file(const char *path, SceneFormat *format);

// Loads the .3DS or .ASC scene file at `path` (recognised by its content,
// the extension only a hint) into `scene` with orientation 0: all objects,
// or only the one named by object_name when it is not null. False, after
// saying why on standard error, when it is no scene file or cannot be read.
bool tool_load_scene(const char *path, const char *object_name, Scene *scene, SceneFormat *format = nullptr);

// The demo scene for "demo", else the scene file; either way with its
// polygon normals computed. False as tool_load_scene.
bool tool_open_scene(const char *argument, Scene *scene);

// The demo scene: overlapping boxes, their face normals computed.
void tool_demo_scene(Scene *scene);

// The number of polygons the mesh lists.
int32_t tool_polygon_count(MESH *mesh);

// The help text of a scene argument that may also be "demo".
extern const char TOOL_SCENE_HELP[];

// The settings of the conditioning pipeline, with the defaults of polymesh
// condition.
struct ConditionSettings {
    uint32_t sides = 8;
    double angle = 0.5;
    double distance = 1e-6;
    int32_t corner_rule = 0;
};

// The options that set them; as steps of another command (export, render)
// each help text starts "with --condition: ".
std::vector<ToolOption> tool_condition_options(bool as_step);

// Reads the options into *settings; false after refusing one (TOOL_USAGE).
bool tool_read_condition_settings(const ToolCall &call, ConditionSettings *settings);

// Told after each step of the pipeline: its name and the polygon counts
// before and after it.
using ConditionReport = void (*)(const char *step, int32_t before, int32_t after);

// Runs the conditioning pipeline over the mesh: normals, linking, the three
// unlinkings, repeated corners, straight edges, convex consolidation and the
// split, each step a library call shown by its name; report, when not null,
// hears of each step as it ends.
void tool_condition_mesh(MESH *mesh, const ConditionSettings &settings, ConditionReport report);

// A polygon lying in a grid plane goes to the cell above it only: the
// grid's default face flags.
constexpr int32_t TOOL_GRID_FACE_FLAGS = FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z;
// More grid cells than this would only flood the memory.
constexpr double TOOL_MOST_GRID_CELLS = 1e6;

// The number of grid boxes of this spacing over the mesh's bounding box, at
// most one more per axis than the box's extent divided by the spacing.
double tool_grid_cell_estimate(MESH *mesh, double spacing);
