// The OBJ, MTL and binary PLY writers. Both keep polygons of any side count
// and store each distinct vertex once: OBJ numbers positions, texture
// coordinates and normals apart, PLY numbers each distinct (position,
// normal, texture coordinate). Every face carries its own normal, so the
// surfaces are shaded faceted as the records describe them.
#include "output.h"
#include "text_out.h"
#include "vertex_index.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace output {

namespace {

// Polygons without a material that follow one with a material use this
// one, since OBJ keeps the last usemtl in force.
const char *const NO_MATERIAL = "no_material";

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

std::string material_token(const MATERIAL *material)
{
    return token_name(std::string(material->name, strnlen(material->name, sizeof material->name)));
}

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

// The faces of the scene with their corners numbered: for each written
// face its group, material, normal number and corners (position and
// texture coordinate numbers, the latter only for faces with them).
struct NumberedFaces {
    struct Face {
        uint32_t group;
        uint32_t first; // into corners
        uint32_t count;
        uint32_t normal;
        bool uv;
        const MATERIAL *material;
    };
    std::vector<Face> faces;
    std::vector<std::array<uint32_t, 2>> corners; // position, texture coordinate
};

} // namespace

std::string obj_file(const Scene &scene, const std::string &mtl_name, size_t *degenerate)
{
    VertexIndex<3> positions;
    VertexIndex<2> uvs;
    VertexIndex<3> normals;
    NumberedFaces numbered;
    WrittenFace face;
    for (size_t g = 0; g < scene.groups.size(); ++g) {
        for (POLYGON *polygon : scene.groups[g].polygons) {
            if (!written_face(polygon, &face)) {
                if (degenerate != nullptr) ++*degenerate;
                continue;
            }
            bool uv = !face.uvs.empty();
            numbered.faces.push_back({static_cast<uint32_t>(g), static_cast<uint32_t>(numbered.corners.size()),
                                      static_cast<uint32_t>(face.positions.size()), normals.add(face.normal), uv,
                                      polygon->material});
            for (size_t i = 0; i < face.positions.size(); ++i)
                numbered.corners.push_back({positions.add(face.positions[i]), uv ? uvs.add(face.uvs[i]) : 0});
        }
    }

    std::string text = "# written by polymesh: right-handed, Y up\n";
    text.reserve(positions.size() * 30 + numbered.corners.size() * 18 + numbered.faces.size() * 8);
    TextOut out(text);
    out.put("mtllib ").put(mtl_name).put('\n');
    const std::vector<float> &p = positions.values();
    for (size_t i = 0; i < positions.size(); ++i)
        out.put("v ").put(p[i * 3]).put(' ').put(p[i * 3 + 1]).put(' ').put(p[i * 3 + 2]).put('\n');
    const std::vector<float> &t = uvs.values();
    for (size_t i = 0; i < uvs.size(); ++i) out.put("vt ").put(t[i * 2]).put(' ').put(t[i * 2 + 1]).put('\n');
    const std::vector<float> &n = normals.values();
    for (size_t i = 0; i < normals.size(); ++i)
        out.put("vn ").put(n[i * 3]).put(' ').put(n[i * 3 + 1]).put(' ').put(n[i * 3 + 2]).put('\n');

    const MATERIAL *current = nullptr;
    size_t next_face = 0;
    for (size_t g = 0; g < scene.groups.size(); ++g) {
        std::string name = token_name(scene.groups[g].name);
        out.put("o ").put(name).put("\ng ").put(name).put('\n');
        for (; next_face < numbered.faces.size() && numbered.faces[next_face].group == g; ++next_face) {
            const NumberedFaces::Face &f = numbered.faces[next_face];
            if (f.material != current) {
                current = f.material;
                out.put("usemtl ")
                    .put(current != nullptr ? material_token(current) : std::string(NO_MATERIAL))
                    .put('\n');
            }
            out.put('f');
            const uint64_t normal = f.normal + 1ull;
            for (uint32_t c = f.first; c < f.first + f.count; ++c) {
                out.put(' ').put(static_cast<uint64_t>(numbered.corners[c][0]) + 1).put('/');
                if (f.uv) out.put(static_cast<uint64_t>(numbered.corners[c][1]) + 1);
                out.put('/').put(normal);
            }
            out.put('\n');
        }
    }
    return text;
}

std::string mtl_file(const Scene &scene, const Textures *textures)
{
    std::string text = "# written by polymesh\n";
    for (const MATERIAL *material : scene.materials) {
        text += "\nnewmtl " + material_token(material) + "\n";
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
    if (needs_no_material(scene)) text += std::string("\nnewmtl ") + NO_MATERIAL + "\nd 1\n";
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
