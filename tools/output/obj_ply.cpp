// The OBJ, MTL and binary PLY writers. Both keep polygons of any side count
// and store each distinct vertex once: OBJ numbers positions, texture
// coordinates and normals apart, PLY numbers each distinct (position,
// normal, texture coordinate). Every face carries its own normal, so the
// surfaces are shaded faceted as the records describe them.
#include "output.h"
#include "text_out.h"
#include "parallel.h"
#include "vertex_index.h"

#include <algorithm>
#include <array>
#include <tuple>
#include <type_traits>
#include <cstdio>
#include <cstring>
#include <map>

namespace output {

namespace {

// Polygons without a material that follow one with a material use this
// one, since OBJ keeps the last usemtl in force.
const char *const NO_MATERIAL = "no_material";

// Nine significant digits need at most 16 characters a number, so a line of three stays far below
// the 128-byte buffer. The format must consume exactly three doubles.
void append(std::string &text, const char *format, double a, double b, double c)
{
    char line[128];
    std::snprintf(line, sizeof line, format, a, b, c);
    text += line;
}

std::string number_text(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// The written name of each material and of "no material" (null), unique
// among them.
using MaterialNames = std::map<const MATERIAL *, std::string>;

MaterialNames material_names(const Scene &scene)
{
    std::vector<std::string> names;
    for (const MATERIAL *material : scene.materials)
        names.push_back(line_name(field_text(material->name, sizeof material->name), true));
    names.push_back(NO_MATERIAL);
    names = unique_names(names);
    MaterialNames written;
    for (size_t i = 0; i < scene.materials.size(); ++i) written[scene.materials[i]] = names[i];
    written[nullptr] = names.back();
    return written;
}

// A material a polygon uses that the scene's list lacks is written under
// "no material"'s name too: the library keeps no such material.
const std::string &name_of(const MaterialNames &names, const MATERIAL *material)
{
    auto found = names.find(material);
    return found != names.end() ? found->second : names.at(nullptr);
}

// Walks the polygons in the order obj_file writes them. Materials none, A, none give true, since
// the third polygon must switch away from A; none, none, A give false, since no usemtl has been
// written before A.
bool needs_no_material(const Scene &scene)
{
    bool seen_material = false;
    for (const Group &group : scene.groups) {
        for (const POLYGON *polygon : group.polygons) {
            if (polygon->material != nullptr)
                seen_material = true;
            else if (seen_material)
                return true;
        }
    }
    return false;
}

void put_u32(std::string &bytes, uint32_t value)
{
    char raw[4];
    for (int i = 0; i < 4; ++i) raw[i] = static_cast<char>((value >> (8 * i)) & 0xff);
    bytes.append(raw, 4);
}

void put_f32(std::string &bytes, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    put_u32(bytes, bits);
}

// A run of the scene's polygons numbered on its own: its distinct
// positions, texture coordinates and normals in the order they first
// appear, and its faces with their corners' numbers among them.
struct NumberedRun {
    struct Face {
        uint32_t first; // into corners
        uint32_t count;
        uint32_t normal;
        bool uv;
        const MATERIAL *material;
    };
    VertexIndex<3> positions;
    VertexIndex<2> uvs;
    VertexIndex<3> normals;
    std::vector<Face> faces;
    std::vector<uint32_t> polygon_faces; // the number of written faces before each polygon of the run, and in all
    std::vector<std::array<uint32_t, 2>> corners; // position, texture coordinate
    size_t degenerate = 0;
    // Numbers of the run's values among the whole file's.
    std::vector<uint32_t> position_number, uv_number, normal_number;
};

// Polygons per run: large enough that a run's own numbering pays off.
constexpr size_t RUN_POLYGONS = 1 << 15;

// Significant digits of a normal's components in the text.
constexpr int NORMAL_DIGITS = 6;

// The lines "KEY a b c" of the values from `from` to `to`, each value in
// the fewest digits that read back as the same float, or in at most
// `digits` significant ones when that is not 0.
template <size_t N>
std::string value_lines(const char *key, const VertexIndex<N> &values, size_t from, size_t to, int digits)
{
    std::string text;
    text.reserve((to - from) * (4 + 16 * N));
    {
        TextOut out(text);
        const std::vector<float> &v = values.values();
        for (size_t i = from; i < to; ++i) {
            out.put(key);
            for (size_t k = 0; k < N; ++k) {
                out.put(' ');
                if (digits > 0)
                    out.put(v[i * N + k], digits);
                else
                    out.put(v[i * N + k]);
            }
            out.put('\n');
        }
    }
    return text;
}

template <size_t N>
void append_value_lines(std::vector<std::string> &parts, const char *key, const VertexIndex<N> &values, int digits = 0)
{
    constexpr size_t LINES = 1 << 16;
    size_t count = (values.size() + LINES - 1) / LINES;
    std::vector<std::string> blocks(count);
    for_each_part(count, 1, [&](size_t i) {
        blocks[i] = value_lines(key, values, i * LINES, std::min(values.size(), (i + 1) * LINES), digits);
    });
    for (std::string &block : blocks) parts.push_back(std::move(block));
}

// The parts one after the other, copied on several threads (the copy's
// pages are faulted in where they are written).
std::string joined(const std::vector<std::string> &parts)
{
    std::vector<size_t> at(parts.size() + 1, 0);
    for (size_t i = 0; i < parts.size(); ++i) at[i + 1] = at[i] + parts[i].size();
    std::string text(at.back(), '\0');
    for_each_part(parts.size(), 4, [&](size_t i) {
        if (!parts[i].empty()) std::memcpy(&text[at[i]], parts[i].data(), parts[i].size());
    });
    return text;
}

} // namespace

bool referable_file_name(const std::string &name)
{
    if (name.empty() || name.front() == ' ' || name.back() == ' ' || name.front() == '\t' || name.back() == '\t')
        return false;
    for (unsigned char c : name) {
        if (c < ' ' && c != '\t') return false;
        if (c == 0x7f) return false;
    }
    return true;
}

std::string obj_file(const Scene &scene, const std::string &mtl_name, size_t *degenerate)
{
    MaterialNames materials = material_names(scene);
    // An object's name is the rest of its line; a group line lists names
    // separated by spaces, so there a space becomes '_'.
    std::vector<std::string> objects, groups;
    for (const Group &group : scene.groups) {
        objects.push_back(line_name(group.name, true));
        groups.push_back(line_name(group.name, false));
    }
    objects = unique_names(objects);
    groups = unique_names(groups);

    // The polygons in file order, with where each group starts among them.
    std::vector<POLYGON *> polygons;
    std::vector<size_t> group_start;
    for (const Group &group : scene.groups) {
        group_start.push_back(polygons.size());
        polygons.insert(polygons.end(), group.polygons.begin(), group.polygons.end());
    }
    group_start.push_back(polygons.size());

    // Each run numbers its own values (on several threads); the whole
    // file's numbers then follow run by run, in the order values first
    // appear, as one pass over the polygons would give them.
    const size_t run_count = std::max<size_t>(1, (polygons.size() + RUN_POLYGONS - 1) / RUN_POLYGONS);
    std::vector<NumberedRun> runs(run_count);
    for_each_part(run_count, 1, [&](size_t r) {
        NumberedRun &run = runs[r];
        WrittenFace face;
        size_t end = std::min(polygons.size(), (r + 1) * RUN_POLYGONS);
        for (size_t p = r * RUN_POLYGONS; p < end; ++p) {
            run.polygon_faces.push_back(static_cast<uint32_t>(run.faces.size()));
            if (!written_face(polygons[p], &face)) {
                ++run.degenerate;
                continue;
            }
            bool uv = !face.uvs.empty();
            run.faces.push_back({static_cast<uint32_t>(run.corners.size()),
                                 static_cast<uint32_t>(face.positions.size()), run.normals.add(face.normal), uv,
                                 polygons[p]->material});
            for (size_t i = 0; i < face.positions.size(); ++i)
                run.corners.push_back({run.positions.add(face.positions[i]), uv ? run.uvs.add(face.uvs[i]) : 0});
        }
        run.polygon_faces.push_back(static_cast<uint32_t>(run.faces.size()));
    });
    VertexIndex<3> positions;
    VertexIndex<2> uvs;
    VertexIndex<3> normals;
    auto renumber = [](auto &whole, const auto &own, std::vector<uint32_t> &number) {
        const auto &values = own.values();
        constexpr size_t N = std::tuple_size<typename std::decay_t<decltype(own)>::Key>::value;
        number.resize(own.size());
        typename std::decay_t<decltype(own)>::Key key;
        for (size_t i = 0; i < own.size(); ++i) {
            std::copy(values.begin() + static_cast<std::ptrdiff_t>(i * N),
                      values.begin() + static_cast<std::ptrdiff_t>((i + 1) * N), key.begin());
            number[i] = whole.add(key);
        }
    };
    for (NumberedRun &run : runs) {
        renumber(positions, run.positions, run.position_number);
        renumber(uvs, run.uvs, run.uv_number);
        renumber(normals, run.normals, run.normal_number);
        if (degenerate != nullptr) *degenerate += run.degenerate;
    }

    // The faces of each run as text, with the group lines of the groups that
    // start in it and a usemtl line wherever the material changes.
    std::vector<const MATERIAL *> material_before(run_count, nullptr);
    for (size_t r = 1; r < run_count; ++r)
        material_before[r] = runs[r - 1].faces.empty() ? material_before[r - 1] : runs[r - 1].faces.back().material;
    std::vector<std::string> face_text(run_count);
    for_each_part(run_count, 1, [&](size_t r) {
        const NumberedRun &run = runs[r];
        std::string &text = face_text[r];
        text.reserve(run.corners.size() * 20 + run.faces.size() * 4);
        TextOut out(text);
        const MATERIAL *current = material_before[r];
        size_t first = r * RUN_POLYGONS;
        size_t end = first + run.polygon_faces.size() - 1;
        auto group_lines = [&](size_t g) { out.put("o ").put(objects[g]).put("\ng ").put(groups[g]).put('\n'); };
        size_t group = static_cast<size_t>(std::lower_bound(group_start.begin(), group_start.end() - 1, first) -
                                           group_start.begin());
        for (size_t p = first; p < end; ++p) {
            for (; group < scene.groups.size() && group_start[group] == p; ++group) group_lines(group);
            for (uint32_t k = run.polygon_faces[p - first]; k < run.polygon_faces[p - first + 1]; ++k) {
                const NumberedRun::Face &f = run.faces[k];
                if (f.material != current) {
                    current = f.material;
                    out.put("usemtl ").put(name_of(materials, current)).put('\n');
                }
                out.put('f');
                const uint64_t normal = run.normal_number[f.normal] + 1ull;
                for (uint32_t c = f.first; c < f.first + f.count; ++c) {
                    out.put(' ').put(static_cast<uint64_t>(run.position_number[run.corners[c][0]]) + 1).put('/');
                    if (f.uv) out.put(static_cast<uint64_t>(run.uv_number[run.corners[c][1]]) + 1);
                    out.put('/').put(normal);
                }
                out.put('\n');
            }
        }
        if (r + 1 == run_count)
            for (; group < scene.groups.size(); ++group) group_lines(group);
    });

    std::vector<std::string> parts;
    // Readers take the rest of the line as the library's file name.
    parts.push_back("# written by polymesh: right-handed, Y up\nmtllib " + mtl_name + "\n");
    append_value_lines(parts, "v", positions);
    append_value_lines(parts, "vt", uvs);
    append_value_lines(parts, "vn", normals, NORMAL_DIGITS);
    for (std::string &part : face_text) parts.push_back(std::move(part));
    return joined(parts);
}

std::string mtl_file(const Scene &scene, const Textures *textures)
{
    std::string text = "# written by polymesh\n";
    MaterialNames names = material_names(scene);
    for (const MATERIAL *material : scene.materials) {
        text += "\nnewmtl " + names.at(material) + "\n";
        std::array<double, 3> color;
        if (surface_color(scene, material, &color)) append(text, "Kd %.6g %.6g %.6g\n", color[0], color[1], color[2]);
        // Opaque unless the source says how clear the surface is (the
        // records' alpha byte is 0 from every loader).
        const Appearance *look = appearance_of(scene, material);
        if (look != nullptr && look->has_specular)
            append(text, "Ks %.6g %.6g %.6g\n", look->specular[0], look->specular[1], look->specular[2]);
        // Ns is a highlight exponent, up to 1000 in the usual readers.
        if (look != nullptr && look->has_shininess) text += "Ns " + number_text(look->shininess * 1000.0) + "\n";
        text += "d " + number_text(look != nullptr ? 1.0 - look->transparency : 1.0) + "\n";
        const TextureImage *image = textures != nullptr ? textures->find(material) : nullptr;
        if (image != nullptr) text += "map_Kd " + image->name + "\n";
    }
    if (needs_no_material(scene)) text += "\nnewmtl " + names.at(nullptr) + "\nd 1\n";
    return text;
}

std::string ply_file(const Scene &scene, const Textures *textures, size_t *degenerate)
{
    // A vertex is its position, normal and texture coordinate (0, 0 for a
    // face without them where others have them).
    VertexIndex<8> vertices;
    std::vector<uint32_t> counts;
    std::vector<uint32_t> indices;
    size_t most_sides = 0;
    bool uv = false;
    WrittenFace face;
    for (const Group &group : scene.groups) {
        for (POLYGON *polygon : group.polygons) {
            if (!written_face(polygon, &face)) {
                if (degenerate != nullptr) ++*degenerate;
                continue;
            }
            uv = uv || !face.uvs.empty();
            counts.push_back(static_cast<uint32_t>(face.positions.size()));
            if (face.positions.size() > most_sides) most_sides = face.positions.size();
            for (size_t i = 0; i < face.positions.size(); ++i) {
                const auto &p = face.positions[i];
                std::array<float, 2> t = face.uvs.empty() ? std::array<float, 2>{0.0f, 0.0f} : face.uvs[i];
                indices.push_back(
                    vertices.add({p[0], p[1], p[2], face.normal[0], face.normal[1], face.normal[2], t[0], t[1]}));
            }
        }
    }
    // The side count takes a byte while it fits one.
    bool byte_counts = most_sides <= 255;
    std::string bytes = "ply\nformat binary_little_endian 1.0\ncomment written by polymesh: right-handed, Y up\n";
    // The image of the first textured material, for the readers that take
    // one texture file per model.
    if (uv && textures != nullptr) {
        for (const MATERIAL *material : scene.materials) {
            const TextureImage *image = textures->find(material);
            if (image == nullptr) continue;
            bytes += "comment TextureFile " + image->name + "\n";
            break;
        }
    }
    bytes += "element vertex " + std::to_string(vertices.size()) + "\n";
    bytes += "property float x\nproperty float y\nproperty float z\n";
    bytes += "property float nx\nproperty float ny\nproperty float nz\n";
    if (uv) bytes += "property float u\nproperty float v\n";
    bytes += "element face " + std::to_string(counts.size()) + "\n";
    bytes += std::string("property list ") + (byte_counts ? "uchar" : "uint") + " uint vertex_indices\n";
    bytes += "end_header\n";
    const size_t floats = uv ? 8 : 6;
    bytes.reserve(bytes.size() + vertices.size() * floats * 4 + counts.size() * 4 + indices.size() * 4);
    const std::vector<float> &values = vertices.values();
    for (size_t i = 0; i < vertices.size(); ++i) {
        for (size_t k = 0; k < floats; ++k) put_f32(bytes, values[i * 8 + k]);
    }
    size_t next = 0;
    for (uint32_t sides : counts) {
        if (byte_counts)
            bytes += static_cast<char>(sides);
        else
            put_u32(bytes, sides);
        for (uint32_t i = 0; i < sides; ++i) put_u32(bytes, indices[next++]);
    }
    return bytes;
}

} // namespace output
