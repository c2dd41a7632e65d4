// The small example scene shipped in examples/: a textured box and a
// pyramid as a binary scene and as a text scene, and a material library that
// completes their materials. Written by make_examples; the fuzz seeds start
// from the same files.
//
// The box carries one face-material group over all its faces and has its
// mapping list before its faces; the pyramid has its mapping list after its
// faces and a group over four of its six faces, so two faces have no
// material. Around them sit chunks the loader passes over: a version chunk,
// a master scale, a camera object, a local axis matrix, a second colour form
// and a keyframer section.
#pragma once

#include "support/chunk_builder.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace example_scene {

// Positions in the files' own axes (Z up).
inline std::vector<std::array<float, 3>> box_points()
{
    return {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}};
}

inline std::vector<std::array<float, 2>> box_mapping()
{
    return {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}, {1, 0}, {1, 1}, {0, 1}};
}

// Two triangles per side, each quad p q r s cut along p-r into p q r and
// p r s; the flags hide that diagonal (edge c-a of the first triangle, a-b
// of the second).
inline std::vector<chunk3ds::Face> box_faces()
{
    return {{0, 3, 2, 6}, {0, 2, 1, 3}, {4, 5, 6, 6}, {4, 6, 7, 3}, {0, 1, 5, 6}, {0, 5, 4, 3},
            {1, 2, 6, 6}, {1, 6, 5, 3}, {2, 3, 7, 6}, {2, 7, 6, 3}, {3, 0, 4, 6}, {3, 4, 7, 3}};
}

inline std::vector<std::array<float, 3>> pyramid_points()
{
    return {{3, -1, 0}, {5, -1, 0}, {5, 1, 0}, {3, 1, 0}, {4, 0, 3}};
}

inline std::vector<std::array<float, 2>> pyramid_mapping()
{
    return {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0.5f, 0.5f}};
}

// Four sides, then the base as two triangles.
inline std::vector<chunk3ds::Face> pyramid_faces()
{
    return {{0, 1, 4, 7}, {1, 2, 4, 7}, {2, 3, 4, 7}, {3, 0, 4, 7}, {0, 3, 2, 6}, {0, 2, 1, 3}};
}

constexpr uint8_t WOOD_RGB[3] = {160, 110, 60};
constexpr uint8_t STEEL_RGB[3] = {180, 180, 190};
constexpr uint8_t GLASS_RGB[3] = {200, 230, 240};

// A material block with a float colour chunk beside the 24-bit one inside
// the ambient colour, and a shininess chunk after it, both passed over.
inline void wood_block(ChunkBuilder &b)
{
    using namespace chunk3ds;
    b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("WOOD").end();
    b.begin(AMBIENT)
        .begin(COLOR_FLOAT)
        .f32(160 / 255.0f)
        .f32(110 / 255.0f)
        .f32(60 / 255.0f)
        .end()
        .begin(COLOR_24)
        .u8(WOOD_RGB[0])
        .u8(WOOD_RGB[1])
        .u8(WOOD_RGB[2])
        .end()
        .end();
    b.begin(0xA040).begin(0x0030).u16(40).end().end();
    b.begin(TEXTURE_MAP).begin(0x0030).u16(100).end().begin(MAP_NAME).str("wood.tga").end().end();
    b.end();
}

inline std::vector<uint8_t> scene_3ds()
{
    using namespace chunk3ds;
    ChunkBuilder b;
    b.begin(MAIN);
    b.begin(VERSION).u32(3).end();
    b.begin(SCENE);
    b.begin(MESH_VERSION).u32(3).end();
    wood_block(b);
    material_block(b, "STEEL", STEEL_RGB);
    b.begin(0x0100).f32(1.0f).end();

    b.begin(OBJECT).str("Box").begin(TRIANGLE_MESH);
    point_list(b, box_points());
    mapping_list(b, box_mapping());
    begin_face_list(b, box_faces());
    face_material(b, "WOOD", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    b.end();
    b.begin(MESH_MATRIX);
    for (float value : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}) b.f32(value);
    b.end();
    b.end().end();

    b.begin(OBJECT).str("Camera01").begin(CAMERA);
    for (float value : {0.0f, -10.0f, 5.0f, 0.0f, 0.0f, 1.0f, 0.0f, 45.0f}) b.f32(value);
    b.end().end();

    b.begin(OBJECT).str("Pyramid").begin(TRIANGLE_MESH);
    point_list(b, pyramid_points());
    begin_face_list(b, pyramid_faces());
    face_material(b, "STEEL", {0, 1, 2, 3});
    b.end();
    mapping_list(b, pyramid_mapping());
    b.end().end();

    b.end();
    b.begin(KEYFRAMER).begin(0xB00A).u16(5).str("MAXSCENE").u32(100).end().end();
    b.end();
    return b.bytes();
}

// The same two objects as text lines, with a light object and header lines
// around them that the loader skips. The text scene names its materials
// only; the library gives them colours and texture maps.
inline std::string scene_asc()
{
    std::string text = "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\n\n";
    char line[160];
    auto object = [&](const char *name, const std::vector<std::array<float, 3>> &points,
                      const std::vector<std::array<float, 2>> &mapping, const std::vector<chunk3ds::Face> &faces,
                      const char *material, size_t with_material) {
        std::snprintf(line, sizeof line, "Named object: \"%s\"\n", name);
        text += line;
        std::snprintf(line, sizeof line, "Tri-mesh, Vertices: %zu     Faces: %zu\n", points.size(), faces.size());
        text += line;
        text += "Vertex list:\n";
        for (size_t i = 0; i < points.size(); ++i) {
            std::snprintf(line, sizeof line, "Vertex %zu:  X:%.6f     Y:%.6f     Z:%.6f     U:%.6f     V:%.6f\n", i,
                          points[i][0], points[i][1], points[i][2], mapping[i][0], mapping[i][1]);
            text += line;
        }
        text += "Face list:\n";
        for (size_t i = 0; i < faces.size(); ++i) {
            const chunk3ds::Face &f = faces[i];
            std::snprintf(line, sizeof line, "Face %zu:    A:%u B:%u C:%u AB:%u BC:%u CA:%u\n", i, f.a, f.b, f.c,
                          (f.flags & 4) ? 1u : 0u, (f.flags & 2) ? 1u : 0u, (f.flags & 1) ? 1u : 0u);
            text += line;
            if (i < with_material) {
                std::snprintf(line, sizeof line, "Material:\"%s\"\n", material);
                text += line;
            }
            text += "Smoothing:  1\n";
        }
        text += "\n";
    };
    object("Box", box_points(), box_mapping(), box_faces(), "WOOD", 12);
    text +=
        "Named object: \"Light01\"\nDirect light\nPosition:  X:0.0 Y:-10.0 Z:10.0\nLight color: Red=1.0 "
        "Green=1.0 Blue=1.0\n\n";
    object("Pyramid", pyramid_points(), pyramid_mapping(), pyramid_faces(), "STEEL", 4);
    return text;
}

// WOOD and STEEL with colours and texture maps, and GLASS, which the scene
// does not use. A chunk of another kind sits between the blocks.
inline std::vector<uint8_t> materials_mli()
{
    using namespace chunk3ds;
    ChunkBuilder b;
    b.begin(LIBRARY);
    wood_block(b);
    b.begin(MESH_VERSION).u32(3).end();
    material_block(b, "STEEL", STEEL_RGB, "steel.tga");
    material_block(b, "GLASS", GLASS_RGB, "glass.tga");
    b.end();
    return b.bytes();
}

// Writes the bytes to the path; false when the file cannot be written.
inline bool write_file(const std::string &path, const void *data, size_t size)
{
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool written = std::fwrite(data, 1, size, file) == size;
    return std::fclose(file) == 0 && written;
}

inline bool write_file(const std::string &path, const std::vector<uint8_t> &bytes)
{
    return write_file(path, bytes.data(), bytes.size());
}

inline bool write_file(const std::string &path, const std::string &text)
{
    return write_file(path, text.data(), text.size());
}

} // namespace example_scene
