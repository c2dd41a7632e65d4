// make_fuzz_seeds DIRECTORY: writes the seed corpus of the fuzz targets into
// DIRECTORY/3ds, DIRECTORY/asc, DIRECTORY/mli and DIRECTORY/writers (the directories must
// exist): the example scene and library, and a few small variants that
// reach the other branches of the readers.
#include "fixtures/example_scene.h"
#include "fuzz/writer_case.h"

#include <cstdio>
#include <string>

namespace {

using namespace chunk3ds;

// One object of one triangle, its mapping after its faces and two groups in
// its face list; and a second object without a triangle mesh.
std::vector<uint8_t> one_triangle()
{
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    const uint8_t red[3] = {255, 0, 0};
    material_block(b, "RED", red, "red.tga");
    b.begin(OBJECT).str("Tri").begin(TRIANGLE_MESH);
    point_list(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    begin_face_list(b, {{0, 1, 2, 7}});
    face_material(b, "RED", {0});
    face_material(b, "RED", {0});
    b.end();
    mapping_list(b, {{0, 0}, {1, 0}, {0, 1}});
    b.end().end();
    b.begin(OBJECT).str("Lamp").begin(LIGHT).f32(0).f32(0).f32(5).end().end();
    b.end().end();
    return b.bytes();
}

// Materials only, one of them without colour or map, one with its colour in
// the other colour forms.
std::vector<uint8_t> materials_only()
{
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    const uint8_t grey[3] = {128, 128, 128};
    material_block(b, "GREY", grey);
    material_block(b, "PLAIN");
    material_block(b, "MAPPED", nullptr, "map.tga");
    b.begin(MATERIAL_BLOCK).begin(MATERIAL_NAME).str("FLOAT").end().begin(AMBIENT);
    b.begin(COLOR_FLOAT_GAMMA).f32(0.5f).f32(0.5f).f32(0.5f).end();
    b.begin(COLOR_FLOAT).f32(0.1f).f32(0.2f).f32(0.3f).end();
    b.begin(COLOR_24_GAMMA).u8(1).u8(2).u8(3).end();
    b.end().end();
    b.end().end();
    return b.bytes();
}

// A text object whose vertices have no texture coordinates, one of them
// holding a value no double holds, followed by an object with no vertices
// and no faces.
std::string plain_asc()
{
    return "Named object: \"Tri\"\n"
           "Tri-mesh, Vertices: 3     Faces: 1\n"
           "Vertex list:\n"
           "Vertex 0:  X:0.0     Y:0.0     Z:0.0\n"
           "Vertex 1:  X:1.0     Y:0.0     Z:0.0\n"
           "Vertex 2:  X:0.0     Y:1e309   Z:0.0\n"
           "Face list:\n"
           "Face 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\n"
           "Material:\"RED\"\n"
           "Named object: \"Empty\"\n"
           "Tri-mesh, Vertices: 0     Faces: 0\n"
           "Vertex list:\n"
           "Face list:\n";
}

std::vector<uint8_t> small_library()
{
    ChunkBuilder b;
    b.begin(LIBRARY);
    const uint8_t steel[3] = {180, 180, 190};
    material_block(b, "STEEL", steel, "steel.tga");
    material_block(b, "BRICK");
    b.end();
    return b.bytes();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
        return 2;
    }
    std::string root = argv[1];
    using example_scene::write_file;
    bool written = write_file(root + "/3ds/scene.3ds", example_scene::scene_3ds()) &&
                   write_file(root + "/3ds/one_triangle.3ds", one_triangle()) &&
                   write_file(root + "/3ds/materials_only.3ds", materials_only()) &&
                   write_file(root + "/asc/scene.asc", example_scene::scene_asc()) &&
                   write_file(root + "/asc/plain.asc", plain_asc()) &&
                   write_file(root + "/mli/materials.mli", example_scene::materials_mli()) &&
                   write_file(root + "/mli/small.mli", small_library());
    std::vector<std::vector<uint8_t>> writer_seeds = writer_case::seeds();
    for (size_t i = 0; written && i < writer_seeds.size(); ++i)
        written = write_file(root + "/writers/seed" + std::to_string(i), writer_seeds[i]);
    if (!written) {
        std::fprintf(stderr, "make_fuzz_seeds: cannot write the seeds into %s\n", root.c_str());
        return 1;
    }
    return 0;
}
