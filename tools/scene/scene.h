// The scene room: what the subcommands work on and the steps between reading
// a file and writing one. A scene is opened once, from a file recognised by
// its content or as the demo scene, with its normals computed once
// (scene.h); the conditioning pipeline (condition.h) and the grid and BSP
// steps (grid.h, steps.h) run over it through the exported interface, and
// steps.h groups the result for the output room. Built as the static
// library polymesh_scene, which uses the frame below it.
#pragma once

#include "polymesh.h"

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
    // Whether its polygon normals are computed, so that no step computes
    // them again.
    bool has_normals = false;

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

// Leaves the scene's records to the end of the process, which gives all
// their memory back at once, instead of releasing them record by record: for
// a command whose last use of the scene is behind it.
void tool_keep_until_exit(Scene *scene);

// The number of polygons the mesh lists.
int32_t tool_polygon_count(MESH *mesh);

// The help text of a scene argument that may also be "demo".
extern const char TOOL_SCENE_HELP[];
