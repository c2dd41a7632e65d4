// What the loaders say about a file that is cut short or damaged: they load
// what is complete and warn, naming the file, the object and what is
// missing; a face whose vertex the file never gives, and a folder given as
// a file, end through the fatal path.
#include "polymesh.h"
#include "support/capture.h"
#include "fixtures/chunk_builder.h"
#include "support/fatal.h"
#include "base/base.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

// Two triangle objects; the second object's length is patched to the value.
std::vector<uint8_t> two_objects(uint32_t second_length, size_t *second_offset = nullptr)
{
    using namespace chunk3ds;
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    // Both passes write the same shape, one triangle under its own name, so each object that loads
    // adds one polygon and the polygon count tells how many objects were read.
    for (const char *name : {"First", "Second"}) {
        // Taken before begin(OBJECT), so it is the position of the second object's header: the
        // place to cut the file, and the offset the warnings must print.
        if (second_offset != nullptr && std::string(name) == "Second") *second_offset = b.size();
        b.begin(OBJECT).str(name).begin(TRIANGLE_MESH);
        point_list(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        begin_face_list(b, {{0, 1, 2, 7}}).end();
        b.end().end();
    }
    b.end().end();
    // A 3DS chunk header is a two-byte id followed by a four-byte length, hence the + 2. The scene
    // around it keeps its real length, so a huge value here overruns it. Zero leaves the length as
    // built.
    if (second_offset != nullptr && second_length != 0) b.patch_u32(*second_offset + 2, second_length);
    return b.bytes();
}

int polygons_loaded_3ds(const char *path, std::string *output)
{
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    *output = capture_stdout([&] { DLL__3DS_load_mesh(mesh, &materials, path, nullptr, 0); });
    // The count has to be read while the mesh still exists; the materials are destroyed after it
    // because its polygons point to them.
    int count = DLL_DLLIST_length(mesh->polygons);
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return count;
}

TEST(ImportWarningsTest, ObjectRunningPastTheSceneLoadsWhatCameBeforeWithAWarning)
{
    size_t offset = 0;
    // 0xFFFFFFFF is the 4294967295 of the expected warning. The first object is whole, so its
    // single triangle is the one polygon counted.
    std::vector<uint8_t> bytes = two_objects(0xFFFFFFFF, &offset);
    TempFile file(bytes);
    std::string output;
    EXPECT_EQ(polygons_loaded_3ds(file.c_str(), &output), 1);
    const std::string warning = "\nWARNING: " + file.path + ": chunk 0x4000 at offset " + std::to_string(offset) +
                                " of length 4294967295 runs past the end of chunk 0x3D3D outside any object; "
                                "the rest of that chunk is not loaded";
    EXPECT_NE(output.find(warning), std::string::npos) << output;
}

TEST(ImportWarningsTest, SceneCutAtAnObjectBoundaryWarnsThatTheFileEnds)
{
    size_t offset = 0;
    std::vector<uint8_t> bytes = two_objects(0, &offset);
    // Drops the second object whole, header included, while the scene's length still counts it.
    // The reader therefore meets the end of the file with the scene open but no object open, which
    // is why the warning says "outside any object".
    bytes.resize(offset);
    TempFile file(bytes);
    std::string output;
    EXPECT_EQ(polygons_loaded_3ds(file.c_str(), &output), 1);
    const std::string warning = "\nWARNING: " + file.path + " is cut short: the file ends at offset " +
                                std::to_string(offset) +
                                " inside chunk 0x3D3D outside any object; the rest is not loaded";
    EXPECT_NE(output.find(warning), std::string::npos) << output;
}

TEST(ImportWarningsTest, WholeFilesLoadWithoutWarnings)
{
    // The control for the two tests above: the same bytes with neither patch nor cut give both
    // triangles.
    TempFile file(two_objects(0));
    std::string output;
    EXPECT_EQ(polygons_loaded_3ds(file.c_str(), &output), 2);
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output;
}

// Stops right after "Face list:" so that each test can append its own face lines. The three
// vertices match their declared count; the 5000 faces do not.
const char *const ASC_HEAD =
    "Named object: \"Tri\"\nTri-mesh, Vertices: 3 Faces: 5000\nVertex list:\n"
    "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\nFace list:\n";

TEST(ImportWarningsTest, AscObjectWithFewerFacesThanDeclaredWarnsWithBothCounts)
{
    TempFile file(std::string(ASC_HEAD) + "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n");
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    std::string output = capture_stdout([&] { DLL_ASC_load_mesh(mesh, &materials, file.c_str(), nullptr, 0); });
    EXPECT_EQ(DLL_DLLIST_length(mesh->polygons), 1);
    EXPECT_NE(output.find("\nWARNING: " + file.path + ": object Tri declares 5000 faces, 1 found"), std::string::npos)
        << output;
    // The vertex count is met, so the shortfall warning must speak of faces alone.
    EXPECT_EQ(output.find("vertices"), std::string::npos) << output;
    DLL_MESH_destroy(mesh);
}

TEST(ImportWarningsTest, AscLastFaceLineCutShortIsLeftOutWithAWarning)
{
    // The second face line ends after "C:", with no number for the third corner. Face 0 is
    // complete and is the only polygon kept.
    TempFile file(std::string(ASC_HEAD) + "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\nFace 1: A:0 B:1 C:");
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    std::string output = capture_stdout([&] { DLL_ASC_load_mesh(mesh, &materials, file.c_str(), nullptr, 0); });
    EXPECT_EQ(DLL_DLLIST_length(mesh->polygons), 1);
    EXPECT_NE(output.find("\nWARNING: " + file.path + ": the last line, of object Tri, is cut short and is not loaded"),
              std::string::npos)
        << output;
    DLL_MESH_destroy(mesh);
}

TEST(ImportWarningsDeathTest, AscFaceNamingAVertexNeverGivenEnds)
{
    // Three vertices declared, two given: the face would put corner 2 at (0, 0, 0).
    TempFile file(
        std::string("Named object: \"Tri\"\nTri-mesh, Vertices: 3 Faces: 1\nVertex list:\n"
                    "Vertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nFace list:\n"
                    "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n"));
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    EXPECT_FATAL(DLL_ASC_load_mesh(mesh, &materials, file.c_str(), nullptr, 0),
                 "ASC_load: face names a vertex the file does not define!");
    DLL_MESH_destroy(mesh);
}

TEST(ImportWarningsDeathTest, FolderFailsAsAMissingFileDoes)
{
    // mkdtemp writes the chosen name over the six X characters, so this must be a writable array
    // and not a pointer to a literal.
    char folder[] = "/tmp/pmdirXXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    EXPECT_FATAL(DLL_ASC_load_mesh(mesh, &materials, folder, nullptr, 0), "FILE_open failed");
    EXPECT_FATAL(DLL_ASC_count_mesh_objects(folder), "FILE_open failed");
    EXPECT_FATAL(DLL__3DS_count_mesh_objects(folder), "CHUNK_file_open failed");
    // The material list is null here, yet the report is about the file: an empty list does not
    // spare the library from being opened.
    EXPECT_FATAL(DLL_MLI_get_material_attributes(materials, folder), "CHUNK_file_open failed");
    rmdir(folder);
    DLL_MESH_destroy(mesh);
}

} // namespace

namespace {

// The chunk reader's own records: the file record, then one per header.
TEST(ImportWarningsDeathTest, ChunkRecordThatCannotBeMadeEndsTheWalk)
{
    TempFile file(two_objects(0));
    const char *const messages[] = {"CHUNK_file_open: insufficient memory!", "CHUNK_read_next: insufficient memory!",
                                    "CHUNK_read_first_subchunk: insufficient memory!"};
    // The rounds count from 1 and the messages from 0: round 2 expects messages[1], the
    // CHUNK_read_next report. The order of the array is therefore the order in which the walk asks
    // for its records.
    for (int refused = 1; refused <= 3; ++refused) {
        SCOPED_TRACE(refused);
        EXPECT_FATAL(
            {
                MEM_hook_arm(refused);
                DLL__3DS_count_mesh_objects(file.c_str());
            },
            messages[refused - 1]);
    }
}

} // namespace
