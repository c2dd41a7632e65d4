// polymesh info: loads a scene of any format the tool reads, optionally completes its
// materials from a material library, and prints what it holds: a table of
// its objects with the scene's totals, then the materials with their colours
// and texture maps. Uses only the exported interface.
#include "commands/commands.h"
#include "frame/console.h"
#include "polymesh.h"
#include "output/records.h"
#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using output::field_text;

// A name block of the object name lists holds as many bytes as a record's
// name field.
constexpr size_t NAME_BLOCK = sizeof(POLYGON::object_name);

// The names of the scene's triangle-mesh objects in file order.
std::vector<std::string> object_names(const char *path, SceneFormat format)
{
    LibraryCall library("reading the object names", path);
    int32_t count =
        format == SceneFormat::binary_3ds ? DLL__3DS_count_mesh_objects(path) : DLL_ASC_count_mesh_objects(path);
    std::vector<std::string> names;
    if (count <= 0) return names;
    std::vector<char *> blocks(static_cast<size_t>(count), nullptr);
    if (format == SceneFormat::binary_3ds)
        DLL__3DS_get_mesh_object_names(path, blocks.data());
    else
        DLL_ASC_get_mesh_object_names(path, blocks.data());
    for (char *block : blocks) {
        if (block != nullptr) names.push_back(field_text(block, NAME_BLOCK));
        DLL_MEM_free(block);
    }
    return names;
}

// A vertex position as a sortable key: the coordinates' bits, with -0 as 0.
using PositionKey = std::array<uint64_t, 3>;

PositionKey position_key(const VERTEX *vertex)
{
    PositionKey key{};
    const double coordinates[3] = {vertex->position.x + 0.0, vertex->position.y + 0.0, vertex->position.z + 0.0};
    for (int axis = 0; axis < 3; ++axis) std::memcpy(&key[static_cast<size_t>(axis)], &coordinates[axis], 8);
    return key;
}

size_t distinct(std::vector<PositionKey> *keys)
{
    std::sort(keys->begin(), keys->end());
    keys->erase(std::unique(keys->begin(), keys->end()), keys->end());
    return keys->size();
}

struct Figures {
    std::string name; // as the table shows it: quoted, or "total"
    std::string raw_name;
    long faces = 0;
    long corners = 0;
    long textured_corners = 0;
    std::vector<PositionKey> positions;
    size_t position_count = 0;
    std::set<const MATERIAL *> materials;
    bool boxed = false;
    double low[3] = {0.0, 0.0, 0.0};
    double high[3] = {0.0, 0.0, 0.0};

    void add(const POLYGON *polygon)
    {
        faces += 1;
        if (polygon->material != nullptr) materials.insert(polygon->material);
        output::walk_ring(polygon, [&](const VERTEX *vertex) {
            corners += 1;
            if ((vertex->attributes & VERTEX_ATTR_UV) != 0) textured_corners += 1;
            positions.push_back(position_key(vertex));
            const double at[3] = {vertex->position.x, vertex->position.y, vertex->position.z};
            for (int axis = 0; axis < 3; ++axis) {
                if (!boxed || at[axis] < low[axis]) low[axis] = at[axis];
                if (!boxed || at[axis] > high[axis]) high[axis] = at[axis];
            }
            boxed = true;
        });
    }

    // Folds another object's figures into these totals.
    void add(const Figures &object)
    {
        faces += object.faces;
        corners += object.corners;
        textured_corners += object.textured_corners;
        positions.insert(positions.end(), object.positions.begin(), object.positions.end());
        materials.insert(object.materials.begin(), object.materials.end());
        for (int axis = 0; axis < 3 && object.boxed; ++axis) {
            if (!boxed || object.low[axis] < low[axis]) low[axis] = object.low[axis];
            if (!boxed || object.high[axis] > high[axis]) high[axis] = object.high[axis];
        }
        boxed = boxed || object.boxed;
    }

    const char *texture() const
    {
        return textured_corners == 0 ? "no" : textured_corners == corners ? "yes" : "partly";
    }

    ToolJson json() const
    {
        ToolJson figures = {{"faces", faces},
                            {"positions", position_count},
                            {"corners", corners},
                            {"materials", materials.size()},
                            {"texture_coordinates", texture()}};
        figures["bounds"] = boxed ? tool_box_json(low, high) : ToolJson();
        return figures;
    }

    std::vector<std::string> row() const
    {
        std::string box = "none";
        if (boxed) {
            char text[160];
            std::snprintf(text, sizeof text, "(%g, %g, %g) to (%g, %g, %g)", low[0], low[1], low[2], high[0], high[1],
                          high[2]);
            box = text;
        }
        return {name,
                std::to_string(faces),
                std::to_string(position_count),
                std::to_string(corners),
                std::to_string(materials.size()),
                texture(),
                box};
    }
};

// The figures per object, in file order with each name once (a name seen
// only in the mesh comes last), and the scene's totals.
std::vector<Figures> count_objects(MESH *mesh, const std::vector<std::string> &names, Figures *totals)
{
    std::vector<Figures> objects;
    std::map<std::string, size_t> slot;
    auto object_of = [&](const std::string &name) -> Figures & {
        auto found = slot.find(name);
        if (found == slot.end()) {
            found = slot.emplace(name, objects.size()).first;
            objects.emplace_back();
            objects.back().name = "\"" + output::visible_text(name) + "\"";
            objects.back().raw_name = name;
        }
        return objects[found->second];
    };
    for (const std::string &name : names) object_of(name);
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        const POLYGON *polygon = static_cast<const POLYGON *>(node->entry);
        object_of(field_text(polygon->object_name, sizeof polygon->object_name)).add(polygon);
    }
    totals->name = "total";
    for (Figures &object : objects) {
        object.position_count = distinct(&object.positions);
        totals->add(object);
        object.positions = {};
    }
    totals->position_count = distinct(&totals->positions);
    return objects;
}

// Prints rows in columns: the first and the last left-aligned, the counts
// between them right-aligned.
void print_table(const std::vector<std::vector<std::string>> &rows)
{
    std::vector<size_t> width(rows.front().size(), 0);
    for (const auto &row : rows)
        for (size_t column = 0; column < row.size(); ++column)
            width[column] = std::max(width[column], row[column].size());
    for (const auto &row : rows) {
        std::string line;
        for (size_t column = 0; column < row.size(); ++column) {
            const std::string &cell = row[column];
            std::string pad(width[column] - cell.size(), ' ');
            bool left = column == 0 || column + 2 >= row.size();
            if (column != 0) line += "  ";
            line += left ? cell + (column + 1 < row.size() ? pad : "") : pad + cell;
        }
        tool_print("%s\n", line.c_str());
    }
}

// Each material with the colour and opacity exports write for it (the
// diffuse colour where the file has one, else the record's; the records'
// alpha byte says nothing of opacity).
void print_materials(const Scene &scene)
{
    DLLIST *materials = scene.materials;
    tool_print("materials: %d\n", static_cast<int>(DLL_DLLIST_length(materials)));
    for (DLLIST *node = materials; node != nullptr; node = node->next) {
        MATERIAL *material = static_cast<MATERIAL *>(node->entry);
        tool_print("  \"%s\": %d polygons",
                   output::visible_text(field_text(material->name, sizeof material->name)).c_str(),
                   static_cast<int>(DLL_DLLIST_length(material->polygons)));
        std::array<double, 3> color;
        if (output::shown_color(scene.appearances, material, &color))
            tool_print(", colour (r g b) %ld %ld %ld", std::lround(color[0] * 255), std::lround(color[1] * 255),
                       std::lround(color[2] * 255));
        else
            tool_print(", no colour");
        auto look = scene.appearances.find(material);
        tool_print(", opacity %g", look != scene.appearances.end() ? 1.0 - look->second.transparency : 1.0);
        if ((material->flags & MATERIAL_FLAG_TEXTURE_MAP) != 0)
            tool_print(", texture map \"%s\"\n",
                       output::visible_text(field_text(material->texture_map, sizeof material->texture_map)).c_str());
        else
            tool_print(", no texture map\n");
    }
}

ToolJson materials_json(DLLIST *materials)
{
    ToolJson list = ToolJson::array();
    for (DLLIST *node = materials; node != nullptr; node = node->next) {
        MATERIAL *material = static_cast<MATERIAL *>(node->entry);
        ToolJson entry = {{"name", output::utf8_text(field_text(material->name, sizeof material->name))},
                          {"polygons", DLL_DLLIST_length(material->polygons)}};
        entry["colour"] = (material->flags & MATERIAL_FLAG_COLOR) != 0
                              ? ToolJson{material->color[0], material->color[1], material->color[2], material->color[3]}
                              : ToolJson();
        entry["texture_map"] =
            (material->flags & MATERIAL_FLAG_TEXTURE_MAP) != 0
                ? ToolJson(output::utf8_text(field_text(material->texture_map, sizeof material->texture_map)))
                : ToolJson();
        list.push_back(entry);
    }
    return list;
}

long count_with_material(MESH *mesh)
{
    long count = 0;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        if (static_cast<POLYGON *>(node->entry)->material != nullptr) ++count;
    return count;
}

} // namespace

int tool_info(const ToolCall &call)
{
    const char *path = call.argument("FILE");
    const char *library = call.option("mli");
    const char *object_name = call.option("object");
    if (library != nullptr) {
        SceneFormat format = SceneFormat::other;
        if (!tool_identify_file(library, &format)) return TOOL_FAILED;
        if (format != SceneFormat::material_library) {
            tool_error("polymesh info: %s is not a material library\n", library);
            return TOOL_FAILED;
        }
    }

    Scene scene;
    SceneFormat format = SceneFormat::other;
    if (!tool_load_scene(path, object_name, &scene, &format)) return TOOL_FAILED;

    // The library's loaders name their objects; other formats' names come with the scene.
    std::vector<std::string> names = format == SceneFormat::other ? scene.object_names : object_names(path, format);
    if (object_name != nullptr) {
        if (std::find(names.begin(), names.end(), object_name) == names.end()) {
            tool_error("polymesh info: %s holds no triangle-mesh object named \"%s\"\n", path, object_name);
            return TOOL_FAILED;
        }
        names.assign(1, object_name);
    }
    if (library != nullptr) tool_apply_material_library(&scene, library);

    Figures totals;
    std::vector<Figures> objects;
    {
        LibraryCall counting("counting the objects");
        objects = count_objects(scene.mesh, names, &totals);
    }
    long without_material = totals.faces - count_with_material(scene.mesh);
    if (call.flag("json")) {
        ToolJson document = {
            {"command", "info"},
            {"scene", output::utf8_text(path)},
            {"format", output::utf8_text(scene.reader)},
            {"material_library", library != nullptr ? ToolJson(output::utf8_text(library)) : ToolJson()}};
        ToolJson list = ToolJson::array();
        for (const Figures &object : objects) {
            ToolJson entry = {{"name", output::utf8_text(object.raw_name)}};
            entry.update(object.json());
            list.push_back(entry);
        }
        document["objects"] = list;
        document["total"] = totals.json();
        document["materials"] = materials_json(scene.materials);
        document["faces_without_material"] = without_material;
        tool_print_json(document);
        return TOOL_DONE;
    }
    tool_print("scene: %s (%s)\n", path, scene.reader.c_str());
    if (library != nullptr) tool_print("material library: %s\n", library);
    std::vector<std::vector<std::string>> rows = {
        {"object", "faces", "positions", "corners", "materials", "texture coordinates", "bounding box"}};
    for (const Figures &object : objects) rows.push_back(object.row());
    rows.push_back(totals.row());
    print_table(rows);
    // The loaders exchange a 3DS or ASC file's Y and Z; assimp's scene is
    // mirrored in Z.
    bool exchanged = format == SceneFormat::binary_3ds || format == SceneFormat::ascii_asc;
    tool_print(
        "(positions: distinct vertex positions; corners: vertices of all faces;\n"
        " materials: distinct materials of the faces; bounding box: the records' x, y, z,\n"
        " which are the file's %s; exports write x, y, -z)\n",
        exchanged ? "X, Z, Y" : "X, Y, -Z");
    print_materials(scene);
    tool_print("faces without material: %ld\n", without_material);
    return TOOL_DONE;
}
