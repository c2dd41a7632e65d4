// The scene room: what the subcommands (and other hosts of the room, such as
// the Python module) work on, and the steps between reading a file and
// writing one. Built as the static library polymesh_scene over the frame;
// it makes and changes records only through the exported interface.
//
//   Scene                    a mesh, its material list and the materials'
//                            appearances (output::Appearance: diffuse and
//                            specular colour, shininess, transparency,
//                            two-sidedness), released together
//   tool_identify_file       what a file holds, told by its first bytes
//   tool_load_scene          reads a scene file: 3DS and ASC by the library's
//                            loaders (the looks of 3DS materials by the
//                            walker of material_looks.h), every other format
//                            through assimp where built with it
//                            (assimp_reader.h); refuses coordinates that are
//                            not finite or beyond single precision
//   tool_open_scene          the same, or the demo scene for "demo", with its
//                            polygon normals computed once
//   tool_apply_material_library  a .MLI library completes the materials
//   tool_readable_formats    what this build reads, for --version
//   condition.h              the conditioning pipeline (convex.h: concave
//                            polygons cut into triangles before consolidation)
//   grid.h, steps.h          the grid and BSP steps, and the grouping of the
//                            result for the output room
//
// Frames. The records of a 3DS or ASC file hold (X, Z, Y) of the file's
// coordinates; those of any other format (X, Y, -Z) of assimp's scene; both
// are a mirror of the source in which y is up for the usual conventions
// (3DS Z up, glTF Y up), and the writers' (x, y, -z) give a right-handed,
// Y-up file with the source's winding.
#pragma once

#include "output/appearance.h"
#include "polymesh.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// What a file holds, told by its first bytes (other: any other file,
// which assimp may read).
enum class SceneFormat { binary_3ds, ascii_asc, material_library, other };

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
    // How it was read, and by which reader ("3DS", "ASC", or assimp's
    // reader for other formats).
    SceneFormat format = SceneFormat::other;
    std::string reader;
    // The objects read, in file order.
    std::vector<std::string> object_names;
    // The looks of the materials beyond their records, by record.
    output::Appearances appearances;

private:
    void release();
};

// The first bytes of `path` read and recognised; false, with the system's
// reason on standard error, when the file cannot be read.
bool tool_identify_file(const char *path, SceneFormat *format);

// Who looks at the coordinates of a loaded scene: the load itself, or the
// caller, which walks every polygon anyway (as info does) and refuses the
// first polygon out of range with tool_refuse_out_of_range before it does
// anything else with the scene.
enum class RangeCheck { on_load, by_caller };

// Loads the scene file at `path` (recognised by its content, the extension
// only a hint) into `scene` with orientation 0: all objects, or only the one
// named by object_name when it is not null. False, after saying why on
// standard error in one line naming the file, when it is no scene file,
// cannot be read, or (checked on load) holds a coordinate that is not finite
// or beyond single precision.
bool tool_load_scene(const char *path, const char *object_name, Scene *scene, SceneFormat *format = nullptr,
                     RangeCheck check = RangeCheck::on_load);

// A coordinate every writer can store: finite and within single precision
// (a larger one would also overflow the products of the geometry).
inline bool tool_coordinate_in_range(double value)
{
    return std::isfinite(value) && std::fabs(value) <= FLT_MAX;
}

// The first corner of the polygon with a position, or texture coordinate
// where the corner has them, out of range, and that coordinate's field (0
// to 2: x, y, z; 3 and 4: u and v); null when all are in range.
inline const VERTEX *tool_corner_out_of_range(const POLYGON *polygon, int *field)
{
    const VERTEX *first = polygon->vertices;
    const VERTEX *vertex = first;
    if (vertex == nullptr) return nullptr;
    do {
        const double values[5] = {vertex->position.x, vertex->position.y, vertex->position.z, vertex->u, vertex->v};
        const int used = (vertex->attributes & VERTEX_ATTR_UV) != 0 ? 5 : 3;
        for (int at = 0; at < used; ++at) {
            if (tool_coordinate_in_range(values[at])) continue;
            *field = at;
            return vertex;
        }
        vertex = vertex->next;
    } while (vertex != first);
    return nullptr;
}

// Says on standard error, in one line naming the file, the object, the face
// and the coordinate in the source's axes, why the scene is refused: the
// polygon holds a coordinate out of range. Returns false.
bool tool_refuse_out_of_range(const Scene &scene, const POLYGON *polygon);

// The first polygon in list order with a position or texture coordinate
// that is not finite or beyond single precision, or null. `threads` parts
// of the list are looked at side by side when given; 0 shares a large list
// out to the processors the tool may use. The answer is the same for any
// number of threads.
const POLYGON *tool_first_polygon_out_of_range(const MESH *mesh, unsigned threads = 0);

// The demo scene for "demo", else the scene file; either way with its
// polygon normals computed. False as tool_load_scene.
bool tool_open_scene(const char *argument, Scene *scene);

// The demo scene: overlapping boxes, their face normals computed.
void tool_demo_scene(Scene *scene);

// Completes the scene's materials from the material library at `path`: the
// library's colours and texture maps (DLL_MLI_get_material_attributes) and
// its looks, for the materials whose names match.
void tool_apply_material_library(Scene *scene, const char *path);

// What this build reads, one line each, for --version.
std::string tool_readable_formats();

// Leaves the scene's records to the end of the process, which gives all
// their memory back at once, instead of releasing them record by record: for
// a command whose last use of the scene is behind it.
void tool_keep_until_exit(Scene *scene);

// The number of polygons the mesh lists.
int32_t tool_polygon_count(MESH *mesh);

// The help text of a scene argument that may also be "demo".
extern const char TOOL_SCENE_HELP[];
