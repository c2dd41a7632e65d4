// polymesh info: loads a scene of any format the tool reads, optionally completes its
// materials from a material library, and prints what it holds: a table of
// its objects with the scene's totals, then the materials with their colours
// and texture maps. Uses only the exported interface.
#include "commands/commands.h"
#include "frame/console.h"
#include "polymesh.h"
#include "output/records.h"
#include "scene/figures.h"
#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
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

// An object's or the scene's figures as the table and the document show them.
struct Figures {
    std::string name; // as the table shows it: quoted, or "total"
    const ObjectFigures *figures = nullptr;

    const char *texture() const
    {
        const ObjectFigures &f = *figures;
        return f.textured_corners == 0 ? "no" : f.textured_corners == f.corners ? "yes" : "partly";
    }

    ToolJson json() const
    {
        const ObjectFigures &f = *figures;
        ToolJson document = {{"faces", f.faces},
                             {"positions", f.positions},
                             {"corners", f.corners},
                             {"materials", f.materials.size()},
                             {"texture_coordinates", texture()}};
        document["bounds"] = f.boxed ? tool_box_json(f.low, f.high) : ToolJson();
        return document;
    }

    std::vector<std::string> row() const
    {
        const ObjectFigures &f = *figures;
        std::string box = "none";
        if (f.boxed) {
            char text[160];
            std::snprintf(text, sizeof text, "(%g, %g, %g) to (%g, %g, %g)", f.low[0], f.low[1], f.low[2], f.high[0],
                          f.high[1], f.high[2]);
            box = text;
        }
        return {name,
                std::to_string(f.faces),
                std::to_string(f.positions),
                std::to_string(f.corners),
                std::to_string(f.materials.size()),
                texture(),
                box};
    }
};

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
    // The figures' walk looks at the coordinates too, before anything else
    // is done with the scene: one walk over the records instead of two.
    if (!tool_load_scene(path, object_name, &scene, &format, RangeCheck::by_caller)) return TOOL_FAILED;

    // The library's loaders name their objects; other formats' names come with the scene.
    std::vector<std::string> names = format == SceneFormat::other ? scene.object_names : object_names(path, format);
    if (object_name != nullptr) {
        if (std::find(names.begin(), names.end(), object_name) == names.end()) {
            tool_error("polymesh info: %s holds no triangle-mesh object named \"%s\"\n", path, object_name);
            return TOOL_FAILED;
        }
        names.assign(1, object_name);
    }

    SceneFigures figures;
    {
        LibraryCall counting("counting the objects");
        figures = tool_scene_figures(scene.mesh, names);
    }
    if (figures.out_of_range != nullptr) {
        tool_refuse_out_of_range(scene, figures.out_of_range);
        return TOOL_FAILED;
    }
    // The library completes the materials' attributes; the figures count
    // the materials themselves.
    if (library != nullptr) tool_apply_material_library(&scene, library);
    std::vector<Figures> objects;
    for (const ObjectFigures &object : figures.objects)
        objects.push_back({"\"" + output::visible_text(object.name) + "\"", &object});
    const Figures totals = {"total", &figures.total};
    const long without_material = figures.total.faces - figures.faces_with_material;
    if (call.flag("json")) {
        ToolJson document = {
            {"command", "info"},
            {"scene", output::utf8_text(path)},
            {"format", output::utf8_text(scene.reader)},
            {"material_library", library != nullptr ? ToolJson(output::utf8_text(library)) : ToolJson()}};
        ToolJson list = ToolJson::array();
        for (const Figures &object : objects) {
            ToolJson entry = {{"name", output::utf8_text(object.figures->name)}};
            entry.update(object.json());
            list.push_back(entry);
        }
        document["objects"] = list;
        document["total"] = totals.json();
        document["materials"] = materials_json(scene.materials);
        document["faces_without_material"] = without_material;
        tool_print_json(document);
        tool_keep_until_exit(&scene);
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
    tool_keep_until_exit(&scene);
    return TOOL_DONE;
}
