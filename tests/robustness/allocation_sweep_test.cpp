// Every allocation an operation asks for is refused in turn, one run per
// allocation: the frame's allocation through its failure hook, and the C++
// scratch memory through this program's operator new. Each run must either
// end through the fatal path with an "insufficient memory" report or come
// back with exactly the result of the run without failures; never crash,
// never report a sanitizer error or a leak, never hand back a changed
// result as if nothing had happened.
#include "polymesh.h"
#include "internal.h"
#include "support/capture.h"
#include "support/child_run.h"
#include "support/describe.h"
#include "fixtures/example_scene.h"
#include "support/refusing_new.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>
#include <string>
#include <vector>

namespace {

// The allocation to refuse in this process (0: none), whether operator new
// counts allocations now, and how many the last armed stretch asked for.
int64_t refuse_at = 0;
bool new_counts = false;
int64_t counted = 0;

// Sweep bodies call arm() right before the operations under test and
// disarm() after them, so building the input and describing the result
// are never failed.
void arm()
{
    MEM_hook_arm(refuse_at);
    new_counts = true;
}

void disarm()
{
    new_counts = false;
    counted = MEM_hook_count();
    MEM_hook_arm(0);
}

} // namespace

bool refuse_this_allocation()
{
    return new_counts && MEM_hook_refuses();
}

namespace {

struct sweep_case {
    const char *name;
    std::function<std::string()> body;
};

// A 3DS scene of nine triangle-mesh objects of one triangle each.
std::vector<uint8_t> nine_objects()
{
    using namespace chunk3ds;
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    for (int i = 0; i < 9; ++i) {
        b.begin(OBJECT).str("Object" + std::to_string(i)).begin(TRIANGLE_MESH);
        point_list(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        begin_face_list(b, {{0, 1, 2, 7}}).end();
        b.end().end();
    }
    b.end().end();
    return b.bytes();
}

struct scene_files {
    TempFile scene_3ds{example_scene::scene_3ds()};
    TempFile scene_asc{example_scene::scene_asc()};
    TempFile materials_mli{example_scene::materials_mli()};
    TempFile nine{nine_objects()};
};

scene_files &files()
{
    static scene_files *kept = new scene_files;
    return *kept;
}

std::string load_and_describe(bool asc, bool with_library)
{
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    arm();
    if (asc) {
        DLL_ASC_load_mesh(mesh, &materials, files().scene_asc.c_str(), nullptr, 0);
    } else {
        DLL__3DS_load_mesh(mesh, &materials, files().scene_3ds.c_str(), nullptr, 0);
    }
    if (with_library) DLL_MLI_get_material_attributes(materials, files().materials_mli.c_str());
    disarm();
    std::string text = describe_mesh(mesh) + describe_materials(materials);
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return text;
}

template <class Count, class Names>
std::string count_and_name(const char *path, Count count_objects, Names name_objects)
{
    arm();
    int32_t count = count_objects(path);
    disarm();
    std::vector<char *> names(static_cast<size_t>(count) + 1, nullptr);
    arm();
    name_objects(path, names.data());
    disarm();
    std::string text = std::to_string(count) + ":";
    for (char *name : names) {
        if (name == nullptr) continue;
        text += std::string(" ") + name;
        DLL_MEM_free(name);
    }
    return text;
}

// The example scene with its normals, for the operations under test; the
// body works on it between arm() and disarm() and describes what it left.
template <class Operation>
std::string on_scene(Operation operation)
{
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    DLL__3DS_load_mesh(mesh, &materials, files().scene_3ds.c_str(), nullptr, 0);
    DLL_MESH_calculate_polygon_normals(mesh);
    std::string text = operation(mesh);
    text += describe_mesh(mesh) + describe_materials(materials);
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return text;
}

std::string unique_lists(MESH *mesh)
{
    arm();
    DLLIST *vertices = DLL_MESH_build_unique_vertex_list(mesh, VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z, 1e-6);
    DLLIST *normals = DLL_MESH_build_unique_normal_list(mesh, 1e-6);
    DLLIST *vertex_normals = DLL_MESH_build_unique_vertex_normal_list(mesh, vertices);
    disarm();
    std::string text = std::to_string(DLL_DLLIST_length(vertices)) + " " + std::to_string(DLL_DLLIST_length(normals)) +
                       " " + std::to_string(DLL_DLLIST_length(vertex_normals)) + "\n";
    // The vertex-normal records share one block, released through the first.
    VECTOR *first = nullptr;
    for (DLLIST *node = vertex_normals; node != nullptr; node = node->next) {
        auto *normal = static_cast<VECTOR *>(node->entry);
        if (first == nullptr || normal < first) first = normal;
    }
    DLL_DLLIST_destroy(vertex_normals);
    DLL_MEM_free(first);
    // The other two lists hold the mesh's own vertices and normals.
    DLL_DLLIST_destroy(vertices);
    DLL_DLLIST_destroy(normals);
    return text;
}

std::string cells_of(DLLIST *cells)
{
    std::string text;
    for (DLLIST *node = cells; node != nullptr; node = node->next) {
        auto *cell = static_cast<CELL *>(node->entry);
        text += std::to_string(DLL_DLLIST_length(cell->mesh->polygons)) + " ";
        DLL_CELL_destroy(cell);
    }
    DLL_DLLIST_destroy(cells);
    return text + "\n";
}

int tree_size(const BSPTREE *tree)
{
    return tree == nullptr ? 0 : 1 + tree_size(tree->front) + tree_size(tree->back);
}

const sweep_case SWEEP_CASES[] = {
    {"Load3ds", [] { return load_and_describe(false, false); }},
    {"LoadAsc", [] { return load_and_describe(true, false); }},
    {"LoadAscWithLibrary", [] { return load_and_describe(true, true); }},
    {"Count3dsObjects",
     [] { return count_and_name(files().nine.c_str(), DLL__3DS_count_mesh_objects, DLL__3DS_get_mesh_object_names); }},
    {"CountAscObjects",
     [] {
         return count_and_name(files().scene_asc.c_str(), DLL_ASC_count_mesh_objects, DLL_ASC_get_mesh_object_names);
     }},
    {"LinkAndConsolidate",
     [] {
         return on_scene([](MESH *mesh) {
             arm();
             DLL_MESH_link_all_adjacent_polygons(mesh, 1e-6);
             DLL_MESH_unlink_non_coplanar_polygons(mesh, 0.5);
             DLL_MESH_consolidate_into_convex_polygons(mesh, 1e-6, 0);
             disarm();
             DLL_MESH_unlink_all_polygons(mesh);
             return std::string();
         });
     }},
    {"CleanUpAndSplit",
     [] {
         MESH *mesh = DLL_MESH_construct();
         VECTOR lo{VECTOR_TYPE, -1, 0, 0, 0, 0};
         VECTOR hi{VECTOR_TYPE, -1, 1, 2, 3, 0};
         DLL_MESH_add_box(mesh, &lo, &hi, 0);
         // A repeated corner and a straight one on the first face.
         POLYGON *face = static_cast<POLYGON *>(mesh->polygons->entry);
         DLL_POLYGON_add_vertex(face, DLL_VERTEX_duplicate(face->vertices), face->vertices);
         arm();
         DLL_MESH_remove_coinstant_polygon_vertices(mesh, 1e-6);
         DLL_MESH_consolidate_collinear_polygon_edges(mesh, 1e-6);
         DLL_MESH_split_polygons_exceeding_max_sides(mesh, 3);
         disarm();
         std::string text = describe_mesh(mesh);
         DLL_MESH_destroy(mesh);
         return text;
     }},
    {"UniqueLists", [] { return on_scene(unique_lists); }},
    {"BspTree",
     [] {
         return on_scene([](MESH *mesh) {
             arm();
             BSPTREE *tree = DLL_BSPTREE_construct_best(mesh, 3, 1e-6);
             disarm();
             std::string text = std::to_string(tree_size(tree)) + "\n";
             DLL_BSPTREE_destroy(tree);
             return text;
         });
     }},
    {"GridCut",
     [] {
         return on_scene([](MESH *mesh) {
             VECTOR origin{VECTOR_TYPE, -1, 0.25, 0.25, 0.25, 0};
             VECTOR spacing{VECTOR_TYPE, -1, 1, 1, 1, 0};
             arm();
             DLL_MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-6);
             disarm();
             return std::string();
         });
     }},
    {"GridSubdivide",
     [] {
         return on_scene([](MESH *mesh) {
             VECTOR origin{VECTOR_TYPE, -1, 0, 0, 0, 0};
             VECTOR spacing{VECTOR_TYPE, -1, 1, 1, 1, 0};
             arm();
             DLLIST *cells = DLL_MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, 0, 1e-6);
             disarm();
             return cells_of(cells);
         });
     }},
};

void PrintTo(const sweep_case &c, std::ostream *out)
{
    *out << c.name;
}

class AllocationSweepTest : public ::testing::TestWithParam<sweep_case> {};

TEST_P(AllocationSweepTest, EveryRefusedAllocationEndsFatallyOrChangesNothing)
{
    const sweep_case &c = GetParam();
    refuse_at = 0;
    std::string expected;
    discard_stdout([&] { expected = c.body(); });
    const int64_t total = counted;
    ASSERT_GT(total, 0);
    // SWEEP_REFUSE=n runs only that refusal, in this process, for a debugger.
    if (const char *only = std::getenv("SWEEP_REFUSE")) {
        refuse_at = std::atoll(only);
        c.body();
        return;
    }
    int reported = 0;
    for (int64_t n = 1; n <= total; ++n) {
        refuse_at = n;
        child_outcome run = run_in_child([&] { return c.body(); });
        bool fatal =
            run.exited && run.status == 1 && run.fatal_message().find("insufficient memory") != std::string::npos;
        bool unchanged = run.exited && run.status == 0 && run.result == expected;
        if (fatal || unchanged) continue;
        ADD_FAILURE() << c.name << ": allocation " << n << " of " << total
                      << " refused: " << (run.exited ? "exit " : "signal ") << run.status
                      << ", output tail: " << run.output.substr(run.output.size() > 300 ? run.output.size() - 300 : 0)
                      << (run.status == 0 ? "\nresult differs:\n" + run.result : std::string());
        if (++reported == 5) break;
    }
    refuse_at = 0;
}

INSTANTIATE_TEST_SUITE_P(Operations, AllocationSweepTest, ::testing::ValuesIn(SWEEP_CASES),
                         [](const ::testing::TestParamInfo<sweep_case> &info) { return std::string(info.param.name); });

} // namespace
