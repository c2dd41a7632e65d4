// polymesh info: loads a .3DS or .ASC scene, optionally completes its
// materials from a .MLI library, and prints what it holds: the objects with
// their polygon and vertex counts, the totals, the materials with their
// colours and texture maps, and the bounding box. Uses only the exported
// interface. Also home of tool_load_scene, which the other subcommands share.
#include "polymesh.h"
#include "polymesh_tool.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace {

enum class SceneKind { unknown, binary_3ds, ascii_asc };

// A name field of a record or a name block: at most 32 bytes, terminated or not.
std::string field_text(const char *field)
{
    size_t length = 0;
    while (length < 32 && field[length] != '\0') ++length;
    return std::string(field, length);
}

std::string lower_case(std::string text)
{
    for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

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

SceneKind scene_kind(const char *path)
{
    std::string extension = extension_of(path);
    if (extension == "3ds") return SceneKind::binary_3ds;
    if (extension == "asc") return SceneKind::ascii_asc;
    return SceneKind::unknown;
}

// The library ends the process on a file it cannot open; checking first lets
// the tool say so in its own words. A folder opens on some systems but fails
// at the first read, so one byte is read as well.
bool readable(const char *path)
{
    std::FILE *file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    std::fgetc(file);
    bool read = std::ferror(file) == 0;
    std::fclose(file);
    return read;
}

// While a loader runs, its progress counters and any fatal report go to
// standard error, so standard output carries only the tool's own summary.
// Where the library keeps its own runtime (the Windows DLL), its output stays
// where it is.
class ConsoleToStandardError {
public:
    ConsoleToStandardError()
    {
#if !defined(_WIN32)
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        if (saved_ >= 0) dup2(STDERR_FILENO, STDOUT_FILENO);
#endif
    }
    ~ConsoleToStandardError()
    {
#if !defined(_WIN32)
        std::fflush(stdout);
        if (saved_ >= 0) {
            dup2(saved_, STDOUT_FILENO);
            close(saved_);
        }
        // The loaders end with the console line cleared; close that line.
        std::fputc('\n', stderr);
#endif
    }
    ConsoleToStandardError(const ConsoleToStandardError &) = delete;
    ConsoleToStandardError &operator=(const ConsoleToStandardError &) = delete;

private:
    int saved_ = -1;
};

// The names of the scene's triangle-mesh objects in file order.
std::vector<std::string> object_names(const char *path, SceneKind kind)
{
    int32_t count = kind == SceneKind::binary_3ds ? DLL__3DS_count_mesh_objects(path) : DLL_ASC_count_mesh_objects(path);
    std::vector<std::string> names;
    if (count <= 0) return names;
    std::vector<char *> blocks(static_cast<size_t>(count), nullptr);
    if (kind == SceneKind::binary_3ds)
        DLL__3DS_get_mesh_object_names(path, blocks.data());
    else
        DLL_ASC_get_mesh_object_names(path, blocks.data());
    for (char *block : blocks) {
        if (block != nullptr) names.push_back(field_text(block));
        DLL_MEM_free(block);
    }
    return names;
}

struct ObjectSummary {
    std::string name;
    long polygons = 0;
    long vertices = 0;
};

struct SceneSummary {
    std::vector<ObjectSummary> objects;
    long polygons = 0;
    long vertices = 0;
    long textured_vertices = 0;
    long without_material = 0;
};

// Counts the mesh's polygons and vertices per object. Objects are listed in
// file order, each name once; a name seen only in the mesh comes last.
SceneSummary summarize(MESH *mesh, const std::vector<std::string> &names)
{
    SceneSummary summary;
    std::map<std::string, size_t> slot;
    for (const std::string &name : names) {
        if (slot.count(name) != 0) continue;
        slot[name] = summary.objects.size();
        summary.objects.push_back({name, 0, 0});
    }
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        POLYGON *polygon = static_cast<POLYGON *>(node->entry);
        std::string name = field_text(polygon->object_name);
        auto found = slot.find(name);
        if (found == slot.end()) {
            found = slot.emplace(name, summary.objects.size()).first;
            summary.objects.push_back({name, 0, 0});
        }
        long ring = DLL_POLYGON_vertex_count(polygon);
        summary.objects[found->second].polygons += 1;
        summary.objects[found->second].vertices += ring;
        summary.polygons += 1;
        summary.vertices += ring;
        if (polygon->material == nullptr) summary.without_material += 1;
        VERTEX *first = polygon->vertices;
        if (first == nullptr) continue;
        VERTEX *vertex = first;
        do {
            if ((vertex->attributes & VERTEX_ATTR_UV) != 0) summary.textured_vertices += 1;
            vertex = vertex->next;
        } while (vertex != first);
    }
    return summary;
}

void print_materials(DLLIST *materials)
{
    std::printf("materials: %d\n", static_cast<int>(DLL_DLLIST_length(materials)));
    for (DLLIST *node = materials; node != nullptr; node = node->next) {
        MATERIAL *material = static_cast<MATERIAL *>(node->entry);
        std::printf("  \"%s\": %d polygons", field_text(material->name).c_str(),
                    static_cast<int>(DLL_DLLIST_length(material->polygons)));
        if ((material->flags & MATERIAL_FLAG_COLOR) != 0)
            std::printf(", colour (a r g b) %u %u %u %u", material->color[0], material->color[1], material->color[2],
                        material->color[3]);
        else
            std::printf(", no colour");
        if ((material->flags & MATERIAL_FLAG_TEXTURE_MAP) != 0)
            std::printf(", texture map \"%s\"\n", field_text(material->texture_map).c_str());
        else
            std::printf(", no texture map\n");
    }
}

void print_bounding_box(MESH *mesh)
{
    if (mesh->polygons == nullptr) {
        std::printf("bounding box: none\n");
        return;
    }
    VECTOR low, high;
    DLL_VECTOR_initialize(&low, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&high, 0.0, 0.0, 0.0);
    DLL_MESH_get_bounding_box(mesh, &low, &high);
    std::printf("bounding box: (%g, %g, %g) to (%g, %g, %g)\n", low.x, low.y, low.z, high.x, high.y, high.z);
}

void usage()
{
    std::fprintf(stderr, "usage: polymesh info FILE [--mli LIBRARY] [--object NAME]\n");
}

} // namespace

MESH *tool_load_scene(const char *path, DLLIST **materials, const char *object_name)
{
    SceneKind kind = scene_kind(path);
    if (kind == SceneKind::unknown) {
        std::fprintf(stderr, "polymesh: a scene file ends in .3ds or .asc: %s\n", path);
        return nullptr;
    }
    if (!readable(path)) {
        std::fprintf(stderr, "polymesh: cannot open %s\n", path);
        return nullptr;
    }
    MESH *mesh = DLL_MESH_construct();
    *materials = nullptr;
    {
        ConsoleToStandardError quiet;
        if (kind == SceneKind::binary_3ds)
            DLL__3DS_load_mesh(mesh, materials, path, object_name, 0);
        else
            DLL_ASC_load_mesh(mesh, materials, path, object_name, 0);
    }
    return mesh;
}

int tool_info(int argc, char **argv)
{
    const char *path = nullptr;
    const char *library = nullptr;
    const char *object_name = nullptr;
    for (int i = 1; i < argc; ++i) {
        bool has_value = i + 1 < argc;
        if (std::strcmp(argv[i], "--mli") == 0 && has_value && library == nullptr) {
            library = argv[++i];
        } else if (std::strcmp(argv[i], "--object") == 0 && has_value && object_name == nullptr) {
            object_name = argv[++i];
        } else if (argv[i][0] != '-' && path == nullptr) {
            path = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (path == nullptr) {
        usage();
        return 2;
    }
    if (library != nullptr && !readable(library)) {
        std::fprintf(stderr, "polymesh info: cannot open %s\n", library);
        return 2;
    }

    DLLIST *materials = nullptr;
    MESH *mesh = tool_load_scene(path, &materials, object_name);
    if (mesh == nullptr) return 2;

    std::vector<std::string> names = object_names(path, scene_kind(path));
    if (object_name != nullptr) {
        bool named = false;
        for (const std::string &name : names) named = named || name == object_name;
        if (!named) {
            std::fprintf(stderr, "polymesh info: %s holds no triangle-mesh object named \"%s\"\n", path, object_name);
            DLL_MESH_destroy(mesh);
            DLL_MATERIAL_destroy_list(materials);
            return 1;
        }
        names.assign(1, object_name);
    }
    if (library != nullptr) {
        ConsoleToStandardError quiet;
        DLL_MLI_get_material_attributes(materials, library);
    }

    SceneSummary summary = summarize(mesh, names);
    std::printf("scene: %s\n", path);
    if (library != nullptr) std::printf("material library: %s\n", library);
    std::printf("objects: %d\n", static_cast<int>(summary.objects.size()));
    for (const ObjectSummary &object : summary.objects)
        std::printf("  \"%s\": %ld polygons, %ld vertices\n", object.name.c_str(), object.polygons, object.vertices);
    std::printf("polygons: %ld\n", summary.polygons);
    std::printf("vertices: %ld (%ld with texture coordinates)\n", summary.vertices, summary.textured_vertices);
    print_materials(materials);
    std::printf("polygons without material: %ld\n", summary.without_material);
    print_bounding_box(mesh);

    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return 0;
}
