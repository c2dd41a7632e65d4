// A small scene built from bytes, for the fuzz target of the writers and the
// test that reads their output back: materials with names, colours and
// texture maps, and polygons of 3 to 6 corners with positions, texture
// coordinates, object names and materials, all taken from the bytes in
// turn (zeros once they run out). Uses only the exported interface, as
// the tool does.
#pragma once

#include "polymesh.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace writer_case {

// Reads the bytes in turn; zero once they run out.
class Bytes {
public:
    Bytes(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
    bool done() const { return at_ >= size_; }

    // A coordinate: mostly small grid values, sometimes a raw float (any
    // value the format can hold, no number and infinity included).
    double coordinate()
    {
        uint8_t kind = next();
        if (kind < 224) return (static_cast<int>(kind % 16) - 8) * 0.5 + next() / 256.0;
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(next()) << (8 * i);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // A name of up to 40 bytes, any bytes but the terminating zero.
    std::string name()
    {
        size_t length = next() % 41;
        std::string text;
        for (size_t i = 0; i < length; ++i) {
            uint8_t c = next();
            text += static_cast<char>(c == 0 ? 'z' : c);
        }
        return text;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t at_ = 0;
};

// The scene: a mesh and its material list, released together.
struct Built {
    MESH *mesh = nullptr;
    DLLIST *materials = nullptr;

    Built() = default;
    Built(const Built &) = delete;
    Built &operator=(const Built &) = delete;
    ~Built()
    {
        DLL_MESH_destroy(mesh);
        DLL_MATERIAL_destroy_list(materials);
    }
};

constexpr int MOST_POLYGONS = 64;

inline void build(const uint8_t *data, size_t size, Built *built)
{
    Bytes bytes(data, size);
    built->mesh = DLL_MESH_construct();
    std::vector<MATERIAL *> materials;
    int material_count = bytes.next() % 4;
    for (int m = 0; m < material_count; ++m) {
        std::string name = bytes.name();
        MATERIAL *material = DLL_MATERIAL_add_to_list(&built->materials, name.c_str());
        uint8_t flags = bytes.next();
        if (flags & 1) {
            const uint8_t colour[4] = {0, bytes.next(), bytes.next(), bytes.next()};
            DLL_MATERIAL_assign_color(material, colour);
        }
        if (flags & 2) DLL_MATERIAL_assign_texture_map(material, bytes.name().c_str());
        materials.push_back(material);
    }
    std::string object = "object";
    // A mesh holds polygons of one orientation: the first polygon's.
    int orientation = -1;
    for (int p = 0; p < MOST_POLYGONS && !bytes.done(); ++p) {
        uint8_t shape = bytes.next();
        if (shape & 0x80) object = bytes.name();
        int corners = 3 + shape % 4;
        bool mapped = (shape & 0x10) != 0;
        POLYGON *polygon = DLL_POLYGON_construct();
        for (int c = 0; c < corners; ++c) {
            VECTOR position;
            double x = bytes.coordinate(), y = bytes.coordinate(), z = bytes.coordinate();
            DLL_VECTOR_initialize(&position, x, y, z);
            VERTEX *vertex = DLL_VERTEX_construct(&position);
            if (mapped) DLL_VERTEX_assign_texture_coordinates(vertex, bytes.coordinate(), bytes.coordinate());
            DLL_VERTEX_assign_visibility(vertex, (shape >> 5) & 1);
            DLL_POLYGON_add_vertex(polygon, vertex, polygon->vertices);
        }
        std::snprintf(polygon->object_name, sizeof polygon->object_name, "%s", object.c_str());
        if (orientation < 0) orientation = (shape >> 6) & 1;
        if (orientation == 1) polygon->flags |= POLYGON_FLAG_ORIENTATION;
        if (!materials.empty() && (shape & 0x08)) DLL_POLYGON_assign_material(polygon, materials[p % materials.size()]);
        DLL_MESH_add_polygon(built->mesh, polygon);
    }
}

// Hand-made inputs, the seeds of the fuzz target: a textured material
// named with a space and a quote over two objects, odd names with control
// bytes and Latin-1, and a concave hexagon.
inline std::vector<std::vector<uint8_t>> seeds()
{
    auto bytes = [](std::initializer_list<int> values) {
        std::vector<uint8_t> out;
        for (int v : values) out.push_back(static_cast<uint8_t>(v));
        return out;
    };
    return {
        // one material "a b" coloured with map "w\"d.png"; two triangles
        bytes({1,    3, 'a', ' ',         'b', 3,   200,  100, 50, 7,  'w', '"', 'd', '.', 'p', 'n', 'g',
               0x88, 2, 'A', 'x',         0,   0,   0,    0,   0,  0,  2,   0,   0,   0,   0,   0,   0,
               2,    0, 0,   0x88 | 0x10, 3,   'B', '\n', 'c', 8,  0,  8,   0,   8,   0,   1,   1,   10,
               0,    8, 0,   8,           0,   1,   1,    8,   0,  10, 0,   8,   0,   1,   1}),
        // two materials whose names differ by a space and an underscore,
        // an object name with ESC and BEL and one in Latin-1
        bytes({2,   3, 'm', ' ', 'n', 0, 3, 'm', '_', 'n', 0, 0x88, 4, 'o', 27, 7,           0xe9, 0,
               0,   0, 0,   0,   0,   4, 0, 0,   0,   0,   0, 0,    4, 0,   0,  0x88 | 0x40, 2,    'o',
               'k', 0, 0,   0,   0,   0, 0, 0,   0,   0,   4, 0,    0, 4,   0,  4,           0}),
        // a hexagon without material
        bytes({0, 3, 0,  0, 0,  0, 0, 0, 12, 0, 0, 0, 0, 0, 12, 0, 12, 0,
               0, 0, 10, 0, 10, 0, 0, 0, 10, 0, 0, 0, 0, 0, 12, 0, 0,  0}),
    };
}

} // namespace writer_case
