// The scenes the subcommands work on: the holder, the demo scene, and the
// scene files, recognised by their content and loaded through the exported
// interface.
#include "polymesh.h"
#include "scene/scene.h"

#include "frame/console.h"
#include "output/records.h"
#include "scene/assimp_reader.h"
#include "scene/list_parts.h"
#include "scene/material_looks.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

const char TOOL_SCENE_HELP[] =
    "a scene file (told by its content; polymesh --version lists the\n"
    "formats), or demo for the demo scene of four overlapping boxes";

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

// How much of a file is looked at to tell what it holds.
constexpr size_t SNIFF_SIZE = 64 * 1024;
// The main chunk of a 3DS file and the top chunk of a material library,
// as their little-endian identifiers' bytes.
constexpr unsigned char MAIN_CHUNK[2] = {0x4D, 0x4D};
constexpr unsigned char LIBRARY_CHUNK[2] = {0xAA, 0x3D};
const char ASC_OBJECT_LINE[] = "Named object:";

using output::lower_case;

// The extension after the last dot of the file name part of path, without
// the dot and in lower case; empty when the name has no dot.
std::string extension_of(const char *path)
{
    const char *name = path;
    for (const char *p = path; *p != '\0'; ++p)
        if (*p == '/' || *p == '\\') name = p + 1;
    const char *dot = std::strrchr(name, '.');
    return dot == nullptr ? std::string() : lower_case(dot + 1);
}

bool has_asc_object_line(const std::vector<unsigned char> &head)
{
    const size_t mark = sizeof ASC_OBJECT_LINE - 1;
    for (size_t at = 0; at + mark <= head.size(); ++at) {
        if ((at == 0 || head[at - 1] == '\n') && std::memcmp(&head[at], ASC_OBJECT_LINE, mark) == 0) return true;
    }
    return false;
}

SceneFormat classify(const std::vector<unsigned char> &head)
{
    if (head.size() >= 6 && std::memcmp(head.data(), MAIN_CHUNK, 2) == 0) return SceneFormat::binary_3ds;
    if (head.size() >= 6 && std::memcmp(head.data(), LIBRARY_CHUNK, 2) == 0) return SceneFormat::material_library;
    for (unsigned char byte : head)
        if (byte == 0) return SceneFormat::other;
    return has_asc_object_line(head) ? SceneFormat::ascii_asc : SceneFormat::other;
}

// A reason as one line: line breaks as spaces, no trailing blanks.
std::string one_line(std::string text)
{
    for (char &c : text)
        if (c == '\n' || c == '\r') c = ' ';
    while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
    return text;
}

void compute_normals(MESH *mesh)
{
    LibraryCall library("computing normals");
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        DLL_POLYGON_calculate_normal(static_cast<POLYGON *>(node->entry));
}

// The name of the record's coordinate in the source's frame, and its value
// there.
struct SourceCoordinate {
    const char *name;
    double value;
};

SourceCoordinate source_coordinate(const Scene &scene, int axis, double value)
{
    bool exchanged = scene.format == SceneFormat::binary_3ds || scene.format == SceneFormat::ascii_asc;
    switch (axis) {
    case 0:
        return {"X", value};
    case 1:
        return {exchanged ? "Z" : "Y", value};
    case 2:
        return exchanged ? SourceCoordinate{"Y", value} : SourceCoordinate{"Z", -value};
    case 3:
        return {"U", value};
    default:
        return {"V", value};
    }
}

// Refuses, in one line naming the file, the object, the face and the
// coordinate, the first position or texture coordinate out of range.
bool coordinates_in_range(const Scene &scene)
{
    const POLYGON *polygon = tool_first_polygon_out_of_range(scene.mesh);
    return polygon == nullptr || tool_refuse_out_of_range(scene, polygon);
}

// Gives the scene's materials the looks of the blocks that made them: for a
// scene file block by block, the list holding one material per block in the
// reverse of file order; for a library by name, a later block over an
// earlier one.
void attach_looks(Scene *scene, const std::vector<MaterialLook> &looks, bool block_by_block)
{
    std::vector<MATERIAL *> records;
    for (DLLIST *node = scene->materials; node != nullptr; node = node->next)
        records.push_back(static_cast<MATERIAL *>(node->entry));
    std::reverse(records.begin(), records.end());
    auto name_of = [](const MATERIAL *material) {
        return std::string(material->name, strnlen(material->name, sizeof material->name));
    };
    if (block_by_block && records.size() == looks.size()) {
        for (size_t i = 0; i < records.size(); ++i)
            if (name_of(records[i]) == looks[i].name) scene->appearances[records[i]] = looks[i].look;
        return;
    }
    for (const MaterialLook &look : looks)
        for (MATERIAL *record : records)
            if (name_of(record) == look.name) scene->appearances[record] = look.look;
}

// A file of another format, through assimp.
bool load_other_format(const char *path, const char *object_name, Scene *scene, RangeCheck check)
{
    Scene loaded;
    std::string reason;
    switch (tool_read_other_format(path, object_name, &loaded, &reason)) {
    case OtherFormatRead::unrecognised:
        tool_error("polymesh: %s is not a scene file\n", path);
        return false;
    case OtherFormatRead::rejected:
        tool_error("polymesh: cannot read %s: %s\n", path, one_line(reason).c_str());
        return false;
    case OtherFormatRead::read:
        break;
    }
    if (check == RangeCheck::on_load && !coordinates_in_range(loaded)) return false;
    *scene = std::move(loaded);
    return true;
}

} // namespace

bool tool_refuse_out_of_range(const Scene &scene, const POLYGON *polygon)
{
    int field = 0;
    const VERTEX *vertex = tool_corner_out_of_range(polygon, &field);
    if (vertex == nullptr) return false;
    const double values[5] = {vertex->position.x, vertex->position.y, vertex->position.z, vertex->u, vertex->v};
    SourceCoordinate coordinate = source_coordinate(scene, field, values[field]);
    std::string object(polygon->object_name, strnlen(polygon->object_name, sizeof polygon->object_name));
    // Not a number has no sign worth showing.
    char value[32];
    if (std::isnan(coordinate.value))
        std::snprintf(value, sizeof value, "nan");
    else
        std::snprintf(value, sizeof value, "%g", coordinate.value);
    tool_error("polymesh: %s: object \"%s\", face %d: %s coordinate %s %s\n", scene.source.c_str(), object.c_str(),
               static_cast<int>(polygon->face_number), coordinate.name, value,
               std::isfinite(values[field]) ? "is beyond single precision" : "is not a finite number");
    return false;
}

// Polygons a thread of the check is given at least.
constexpr size_t CHECKED_PER_THREAD = 64 * 1024;

// Each part of the list is walked up to its first polygon out of range; the
// first such part in list order holds the answer.
const POLYGON *tool_first_polygon_out_of_range(const MESH *mesh, unsigned threads)
{
    const std::vector<list_parts::Part> parts = list_parts::cut(mesh->polygons, threads, CHECKED_PER_THREAD);
    std::vector<const POLYGON *> refused(parts.size(), nullptr);
    const size_t polygon_bytes = offsetof(POLYGON, vertices) + sizeof(POLYGON::vertices);
    const size_t vertex_bytes = offsetof(VERTEX, v) + sizeof(VERTEX::v);
    list_parts::run(parts.size(), [&](size_t i) {
        list_parts::walk(parts[i], polygon_bytes, vertex_bytes, [&](size_t, const POLYGON *polygon) {
            int field = 0;
            if (tool_corner_out_of_range(polygon, &field) == nullptr) return true;
            refused[i] = polygon;
            return false;
        });
    });
    for (const POLYGON *polygon : refused)
        if (polygon != nullptr) return polygon;
    return nullptr;
}

Scene::~Scene()
{
    release();
}

Scene::Scene(Scene &&other) noexcept
{
    *this = std::move(other);
}

Scene &Scene::operator=(Scene &&other) noexcept
{
    if (this != &other) {
        release();
        mesh = std::exchange(other.mesh, nullptr);
        materials = std::exchange(other.materials, nullptr);
        source = std::move(other.source);
        is_demo = other.is_demo;
        has_normals = other.has_normals;
        format = other.format;
        reader = std::move(other.reader);
        object_names = std::move(other.object_names);
        appearances = std::move(other.appearances);
        other.appearances.clear();
    }
    return *this;
}

void Scene::release()
{
    if (mesh == nullptr && materials == nullptr) return;
    LibraryCall library("releasing the scene");
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    mesh = nullptr;
    materials = nullptr;
}

bool tool_identify_file(const char *path, SceneFormat *format)
{
    // A folder opens for reading on some systems; its reason is the same everywhere.
    struct stat status {};
    if (stat(path, &status) == 0 && S_ISDIR(status.st_mode)) {
        tool_error("polymesh: cannot read %s: %s\n", path, std::strerror(EISDIR));
        return false;
    }
    // A pipe or a device gives its bytes once: what is looked at here would
    // be lost to the loader, which also seeks.
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode)) {
        tool_error("polymesh: cannot read %s: it is no regular file (a pipe or a device); name the file itself\n",
                   path);
        return false;
    }
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        tool_error("polymesh: cannot open %s: %s\n", path, std::strerror(errno));
        return false;
    }
    std::vector<unsigned char> head(SNIFF_SIZE);
    size_t count = std::fread(head.data(), 1, head.size(), file);
    int failure = std::ferror(file) != 0 ? errno : 0;
    std::fclose(file);
    if (failure != 0) {
        tool_error("polymesh: cannot read %s: %s\n", path, std::strerror(failure));
        return false;
    }
    head.resize(count);
    *format = classify(head);
    return true;
}

bool tool_load_scene(const char *path, const char *object_name, Scene *scene, SceneFormat *format, RangeCheck check)
{
    SceneFormat found = SceneFormat::other;
    if (!tool_identify_file(path, &found)) return false;
    if (format != nullptr) *format = found;
    std::string extension = extension_of(path);
    switch (found) {
    case SceneFormat::binary_3ds:
        if (extension == "asc") tool_error("polymesh: %s is a binary 3DS file; reading it as one\n", path);
        break;
    case SceneFormat::ascii_asc:
        if (extension == "3ds") tool_error("polymesh: %s is an ASC text file; reading it as one\n", path);
        break;
    case SceneFormat::material_library:
        tool_error("polymesh: %s is a material library, not a scene file\n", path);
        return false;
    case SceneFormat::other:
        return load_other_format(path, object_name, scene, check);
    }

    Scene loaded;
    loaded.source = path;
    loaded.format = found;
    loaded.reader = found == SceneFormat::binary_3ds ? "3DS" : "ASC";
    {
        std::string step = std::string("loading ") + path;
        LibraryCall library(step.c_str(), path);
        loaded.mesh = DLL_MESH_construct();
        if (found == SceneFormat::binary_3ds)
            DLL__3DS_load_mesh(loaded.mesh, &loaded.materials, path, object_name, 0);
        else
            DLL_ASC_load_mesh(loaded.mesh, &loaded.materials, path, object_name, 0);
    }
    if (found == SceneFormat::binary_3ds) attach_looks(&loaded, tool_read_material_looks(path), true);
    if (check == RangeCheck::on_load && !coordinates_in_range(loaded)) return false;
    *scene = std::move(loaded);
    return true;
}

void tool_apply_material_library(Scene *scene, const char *path)
{
    {
        LibraryCall reading("reading the material library", path);
        DLL_MLI_get_material_attributes(scene->materials, path);
    }
    attach_looks(scene, tool_read_material_looks(path), false);
}

std::string tool_readable_formats()
{
    std::string formats = "reads 3DS and ASC scenes and MLI material libraries\n";
    std::string others = tool_other_formats();
    if (!others.empty()) formats += "reads through " + others + "\n";
    return formats;
}

void tool_demo_scene(Scene *scene)
{
    Scene demo;
    demo.is_demo = true;
    char source[64];
    std::snprintf(source, sizeof source, "the demo scene (%d boxes)",
                  static_cast<int>(sizeof demo_boxes / sizeof demo_boxes[0]));
    demo.source = source;
    {
        LibraryCall library("building the demo scene");
        demo.mesh = DLL_MESH_construct();
        for (const BoxCorners &box : demo_boxes) {
            VECTOR min, max;
            DLL_VECTOR_initialize(&min, box.min[0], box.min[1], box.min[2]);
            DLL_VECTOR_initialize(&max, box.max[0], box.max[1], box.max[2]);
            DLL_MESH_add_box(demo.mesh, &min, &max, 0);
        }
    }
    compute_normals(demo.mesh);
    demo.has_normals = true;
    *scene = std::move(demo);
}

bool tool_open_scene(const char *argument, Scene *scene)
{
    if (std::strcmp(argument, "demo") == 0) {
        tool_demo_scene(scene);
        return true;
    }
    if (!tool_load_scene(argument, nullptr, scene)) return false;
    compute_normals(scene->mesh);
    scene->has_normals = true;
    return true;
}

void tool_keep_until_exit(Scene *scene)
{
    // Still reachable from here at exit (a pointer no destructor clears), so
    // leak checkers count it as kept.
    static std::vector<Scene *> *kept = new std::vector<Scene *>;
    // Room first: running out of memory then leaves the scene where it was.
    kept->reserve(kept->size() + 1);
    kept->push_back(new Scene(std::move(*scene)));
}

int32_t tool_polygon_count(MESH *mesh)
{
    return DLL_DLLIST_length(mesh->polygons);
}
