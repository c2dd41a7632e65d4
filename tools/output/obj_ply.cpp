// The OBJ, MTL and binary PLY writers. Both keep polygons of any side count;
// every corner of every polygon is its own vertex, as in the records.
#include "output.h"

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

bool all_have_uv(const std::vector<VERTEX *> &ring)
{
    for (const VERTEX *vertex : ring) {
        if ((vertex->attributes & VERTEX_ATTR_UV) == 0) return false;
    }
    return true;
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
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xff);
}

void put_f32(std::string &bytes, double value)
{
    float f = static_cast<float>(value);
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    put_u32(bytes, bits);
}

} // namespace

std::string obj_file(const Scene &scene, const std::string &mtl_name)
{
    std::string text = "# written by polymesh: right-handed, Y up\n";
    text += "mtllib " + mtl_name + "\n";
    size_t next_position = 1;
    size_t next_uv = 1;
    const MATERIAL *current = nullptr;
    for (const Group &group : scene.groups) {
        std::string name = token_name(group.name);
        text += "o " + name + "\ng " + name + "\n";
        for (POLYGON *polygon : group.polygons) {
            std::vector<VERTEX *> ring = written_ring(polygon);
            bool uv = all_have_uv(ring);
            for (const VERTEX *vertex : ring) {
                auto p = written_position(vertex);
                append(text, "v %.9g %.9g %.9g\n", p[0], p[1], p[2]);
            }
            if (uv) {
                for (const VERTEX *vertex : ring) {
                    char line[80];
                    std::snprintf(line, sizeof line, "vt %.9g %.9g\n", vertex->u, vertex->v);
                    text += line;
                }
            }
            if (polygon->material != current) {
                current = polygon->material;
                text += "usemtl " + (current != nullptr ? material_token(current) : std::string(NO_MATERIAL)) + "\n";
            }
            text += "f";
            for (size_t i = 0; i < ring.size(); ++i) {
                text += " " + std::to_string(next_position + i);
                if (uv) text += "/" + std::to_string(next_uv + i);
            }
            text += "\n";
            next_position += ring.size();
            if (uv) next_uv += ring.size();
        }
    }
    return text;
}

std::string mtl_file(const Scene &scene)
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
        if ((material->flags & MATERIAL_FLAG_TEXTURE_MAP) != 0) {
            text += "map_Kd " +
                    std::string(material->texture_map, strnlen(material->texture_map, sizeof material->texture_map)) +
                    "\n";
        }
    }
    if (needs_no_material(scene)) text += std::string("\nnewmtl ") + NO_MATERIAL + "\nd 1\n";
    return text;
}

std::string ply_file(const Scene &scene)
{
    size_t vertices = 0;
    size_t faces = 0;
    size_t most_sides = 0;
    bool uv = false;
    for (const Group &group : scene.groups) {
        for (POLYGON *polygon : group.polygons) {
            std::vector<VERTEX *> ring = written_ring(polygon);
            vertices += ring.size();
            ++faces;
            if (ring.size() > most_sides) most_sides = ring.size();
            for (const VERTEX *vertex : ring) uv = uv || (vertex->attributes & VERTEX_ATTR_UV) != 0;
        }
    }
    // The side count takes a byte while it fits one.
    bool byte_counts = most_sides <= 255;
    std::string bytes = "ply\nformat binary_little_endian 1.0\ncomment written by polymesh: right-handed, Y up\n";
    bytes += "element vertex " + std::to_string(vertices) + "\n";
    bytes += "property float x\nproperty float y\nproperty float z\n";
    if (uv) bytes += "property float u\nproperty float v\n";
    bytes += "element face " + std::to_string(faces) + "\n";
    bytes += std::string("property list ") + (byte_counts ? "uchar" : "uint") + " uint vertex_indices\n";
    bytes += "end_header\n";
    for (const Group &group : scene.groups) {
        for (POLYGON *polygon : group.polygons) {
            for (const VERTEX *vertex : written_ring(polygon)) {
                auto p = written_position(vertex);
                for (double c : p) put_f32(bytes, c);
                if (uv) {
                    bool has = (vertex->attributes & VERTEX_ATTR_UV) != 0;
                    put_f32(bytes, has ? vertex->u : 0.0);
                    put_f32(bytes, has ? vertex->v : 0.0);
                }
            }
        }
    }
    uint32_t next = 0;
    for (const Group &group : scene.groups) {
        for (POLYGON *polygon : group.polygons) {
            uint32_t sides = static_cast<uint32_t>(DLL_POLYGON_vertex_count(polygon));
            if (byte_counts)
                bytes += static_cast<char>(sides);
            else
                put_u32(bytes, sides);
            for (uint32_t i = 0; i < sides; ++i) put_u32(bytes, next + i);
            next += sides;
        }
    }
    return bytes;
}

} // namespace output
