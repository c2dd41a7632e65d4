// The layered scene as a .3DS file: 40 grid objects of 180 x 180 vertices,
// two triangles per grid square (64,082 faces per object, 2,563,280 in all);
// larger scenes stack more objects the same way (160 give 10,253,120 faces).
// Vertex (i, j) of object k lies at x = i, y = j,
// z = k + 0.001 * ((7i + 13j) mod 17), with mapping coordinates
// (i / 179, j / 179); one material covers every face. The file stores the
// library's y and z exchanged, as 3DS files do.
#pragma once

#include "fixtures/chunk_builder.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace layered {

constexpr int OBJECTS = 40;
constexpr int SIDE = 180; // vertices along each edge of an object
constexpr int FACES_PER_OBJECT = 2 * (SIDE - 1) * (SIDE - 1);
constexpr int FACES = OBJECTS * FACES_PER_OBJECT;
constexpr int CORNERS = 3 * FACES;

inline std::vector<uint8_t> scene_bytes(int objects = OBJECTS)
{
    using namespace chunk3ds;
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    const uint8_t rgb[3] = {180, 160, 120};
    material_block(b, "LAYER", rgb, "layer.tga");
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> mapping;
    std::vector<Face> faces;
    std::vector<uint16_t> all_faces;
    for (int f = 0; f < FACES_PER_OBJECT; ++f) all_faces.push_back(static_cast<uint16_t>(f));
    for (int k = 0; k < objects; ++k) {
        points.clear();
        mapping.clear();
        faces.clear();
        for (int j = 0; j < SIDE; ++j) {
            for (int i = 0; i < SIDE; ++i) {
                const double z = k + 0.001 * ((7 * i + 13 * j) % 17);
                // File X, Y, Z = library x, z, y.
                points.push_back({static_cast<float>(i), static_cast<float>(z), static_cast<float>(j)});
                mapping.push_back({static_cast<float>(i) / (SIDE - 1), static_cast<float>(j) / (SIDE - 1)});
            }
        }
        auto corner = [](int i, int j) { return static_cast<uint16_t>(j * SIDE + i); };
        for (int j = 0; j + 1 < SIDE; ++j) {
            for (int i = 0; i + 1 < SIDE; ++i) {
                const uint16_t p = corner(i, j), q = corner(i + 1, j), r = corner(i + 1, j + 1), s = corner(i, j + 1);
                // The grid square's sides are visible, its diagonal is not.
                faces.push_back({p, q, r, 6});
                faces.push_back({p, r, s, 3});
            }
        }
        b.begin(OBJECT).str("Layer" + std::to_string(k)).begin(TRIANGLE_MESH);
        point_list(b, points);
        mapping_list(b, mapping);
        begin_face_list(b, faces);
        face_material(b, "LAYER", all_faces);
        b.end();
        b.end().end();
    }
    b.end().end();
    return b.bytes();
}

// Writes the scene to the path; false when the file cannot be written.
inline bool write_scene(const std::string &path, int objects = OBJECTS)
{
    const std::vector<uint8_t> bytes = scene_bytes(objects);
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

} // namespace layered
