// Every example file and fixture cut at every byte: each cut either loads
// exactly what the whole file loads, or loads part of it with a warning, or
// ends through the fatal path. Whatever a cut file loads is what the whole
// file holds: every face equals its face in the whole load in its corners
// and positions; only texture coordinates and materials may be missing
// where their chunk or line was cut.
#include "polymesh.h"
#include "support/child_run.h"
#include "support/describe.h"
#include "fixtures/example_scene.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One face of a load: its key (object and face number), its corners, and
// what may be lost with a cut chunk.
struct face_record {
    std::string corners;
    std::string mapping;
    std::string material;
};

// Each face as one line: key, corners, mapping, material, tab-separated.
std::string faces_of(const MESH *mesh)
{
    std::string text;
    for (const DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        auto *polygon = static_cast<const POLYGON *>(node->entry);
        char key[80];
        std::snprintf(key, sizeof key, "%.31s/%d", polygon->object_name, polygon->face_number);
        std::string corners, mapping;
        const VERTEX *vertex = polygon->vertices;
        do {
            char part[160];
            std::snprintf(part, sizeof part, "(%.9g %.9g %.9g #%d v%u)", vertex->position.x, vertex->position.y,
                          vertex->position.z, vertex->file_index, vertex->attributes & VERTEX_ATTR_VISIBLE);
            corners += part;
            std::snprintf(part, sizeof part, "(%u %.9g %.9g)", vertex->attributes & VERTEX_ATTR_UV, vertex->u,
                          vertex->v);
            mapping += part;
            vertex = vertex->next;
        } while (vertex != polygon->vertices);
        text += std::string(key) + "\t" + corners + "\t" + mapping + "\t" +
                (polygon->material != nullptr ? polygon->material->name : "") + "\n";
    }
    return text;
}

std::map<std::string, face_record> parse_faces(const std::string &text, std::string *duplicate)
{
    std::map<std::string, face_record> faces;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        std::string field;
        while (std::getline(parts, field, '\t')) fields.push_back(field);
        fields.resize(4);
        if (faces.count(fields[0]) != 0 && duplicate != nullptr) *duplicate = fields[0];
        faces[fields[0]] = face_record{fields[1], fields[2], fields[3]};
    }
    return faces;
}

// Whether the load holds only whole objects of the full load, each with
// every face exactly as there.
// A cut at a line's end (before or after its newline) leaves a text scene
// that is whole in itself, so the material line that would have followed
// the last face may be missing.
bool whole_objects(const std::string &text, const std::map<std::string, face_record> &full, bool at_line_end)
{
    std::map<std::string, face_record> faces = parse_faces(text, nullptr);
    for (const auto &[key, face] : full) {
        std::string object = key.substr(0, key.rfind('/'));
        bool object_loaded = false;
        for (const auto &[other, unused] : faces) object_loaded |= other.substr(0, other.rfind('/')) == object;
        if (!object_loaded) continue;
        auto found = faces.find(key);
        if (found == faces.end() || found->second.corners != face.corners || found->second.mapping != face.mapping ||
            (found->second.material != face.material && !(at_line_end && found->second.material.empty())))
            return false;
    }
    for (const auto &[key, unused] : faces) {
        if (full.count(key) == 0) return false;
    }
    return true;
}

struct truncation_case {
    const char *name;
    std::function<std::vector<uint8_t>()> bytes;
    // Loads the file at the path and returns faces_of the result.
    std::function<std::string(const char *)> load;
    // A text scene has no count of its objects: a cut between two objects
    // loads the whole objects before it without a warning.
    bool objects_end_at_lines;
};

void PrintTo(const truncation_case &c, std::ostream *out)
{
    *out << c.name;
}

std::string load_3ds(const char *path)
{
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    DLL__3DS_load_mesh(mesh, &materials, path, nullptr, 0);
    std::string text = faces_of(mesh);
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return text;
}

std::string load_asc(const char *path)
{
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    DLL_ASC_load_mesh(mesh, &materials, path, nullptr, 1);
    std::string text = faces_of(mesh);
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return text;
}

void discard_stdout_of_load(MESH *mesh, DLLIST **materials, const char *path)
{
    DLL_ASC_load_mesh(mesh, materials, path, nullptr, 0);
}

// The library applied to the text scene's materials: each material shows
// as a face-like line keyed by its name, its colour and map as "corners".
std::string apply_library(const char *path)
{
    static TempFile scene(example_scene::scene_asc());
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    discard_stdout_of_load(mesh, &materials, scene.c_str());
    DLL_MLI_get_material_attributes(materials, path);
    std::string text;
    for (DLLIST *node = materials; node != nullptr; node = node->next) {
        auto *material = static_cast<MATERIAL *>(node->entry);
        char line[200];
        if (material->flags == 0) continue; // not reached by the library
        std::snprintf(line, sizeof line, "%.31s\t%d %u %u %u %.31s\t\t\n", material->name, material->flags,
                      material->color[1], material->color[2], material->color[3], material->texture_map);
        text += line;
    }
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return text;
}

const truncation_case TRUNCATION_CASES[] = {
    {"Scene3ds", example_scene::scene_3ds, load_3ds, false},
    {"SceneAsc",
     [] {
         std::string t = example_scene::scene_asc();
         return std::vector<uint8_t>(t.begin(), t.end());
     },
     load_asc, true},
    {"MaterialLibrary", example_scene::materials_mli, apply_library, false},
};

class TruncationSweepTest : public ::testing::TestWithParam<truncation_case> {};

TEST_P(TruncationSweepTest, EveryCutLoadsWholeOrWarnsOrEndsAndInventsNothing)
{
    const truncation_case &c = GetParam();
    const std::vector<uint8_t> whole = c.bytes();
    std::string full_text;
    {
        TempFile file(whole);
        child_outcome full = run_in_child([&] { return c.load(file.c_str()); });
        ASSERT_TRUE(full.exited && full.status == 0) << full.output;
        ASSERT_EQ(full.output.find("WARNING"), std::string::npos) << full.output;
        full_text = full.result;
    }
    const std::map<std::string, face_record> full_faces = parse_faces(full_text, nullptr);
    ASSERT_FALSE(full_faces.empty());
    int reported = 0;
    for (size_t size = 0; size < whole.size() && reported < 5; ++size) {
        TempFile file(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(size)));
        child_outcome run = run_in_child([&] { return c.load(file.c_str()); });
        std::string problem;
        if (!run.exited) {
            problem = "killed by signal " + std::to_string(run.status);
        } else if (run.status == 1) {
            if (run.fatal_message().empty()) problem = "exit 1 without a fatal report";
        } else if (run.status != 0) {
            problem = "exit " + std::to_string(run.status);
        } else if (run.output.find("\nWARNING: ") == std::string::npos &&
                   (!c.objects_end_at_lines ||
                    !whole_objects(run.result, full_faces,
                                   size == 0 || whole[size - 1] == '\n' || whole[size] == '\n'))) {
            if (run.result != full_text) problem = "loaded part of the file without a warning";
        } else {
            std::string duplicate;
            for (const auto &[key, face] : parse_faces(run.result, &duplicate)) {
                auto found = full_faces.find(key);
                if (found == full_faces.end()) {
                    problem = "invented " + key;
                } else if (face.corners != found->second.corners) {
                    problem = "changed the corners of " + key + ": " + face.corners;
                } else if (face.mapping != found->second.mapping && face.mapping.find("(1") != std::string::npos) {
                    problem = "changed the mapping of " + key;
                } else if (face.material != found->second.material && !face.material.empty()) {
                    problem = "changed the material of " + key + " to " + face.material;
                }
            }
            if (!duplicate.empty()) problem = "loaded " + duplicate + " twice";
        }
        if (problem.empty()) continue;
        ++reported;
        ADD_FAILURE() << c.name << " cut to " << size << " of " << whole.size() << " bytes: " << problem
                      << "\noutput tail: " << run.output.substr(run.output.size() > 300 ? run.output.size() - 300 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, TruncationSweepTest, ::testing::ValuesIn(TRUNCATION_CASES),
                         [](const ::testing::TestParamInfo<truncation_case> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
