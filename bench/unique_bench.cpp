// Unique vertex, normal and vertex-normal lists of large height-field meshes
// whose triangles each hold their own corners, how they grow with the mesh,
// the plain list search they replace, and (where the machine has it) a
// vertex remap of the same corners by meshoptimizer.
#include "conditioning/unique_reference.h"
#include "internal.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

#ifdef POLYMESH_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

// A side x side grid of quads over a gently curved height field, each quad
// split into two triangles with corners of their own: 6 * side^2 corners,
// (side + 1)^2 distinct positions.
MESH *height_field(int side)
{
    auto height = [](int i, int j) { return 0.1 * std::sin(0.05 * i) * std::cos(0.07 * j); };
    MESH *mesh = MESH_construct();
    auto add_triangle = [&](int i0, int j0, int i1, int j1, int i2, int j2) {
        POLYGON *polygon = POLYGON_construct();
        const int corners[3][2] = {{i0, j0}, {i1, j1}, {i2, j2}};
        for (const auto &c : corners) {
            VECTOR position{};
            VECTOR_initialize(&position, c[0], c[1], height(c[0], c[1]));
            VERTEX *vertex = VERTEX_construct(&position);
            VERTEX_assign_texture_coordinates(vertex, c[0] / double(side), c[1] / double(side));
            POLYGON_add_vertex(polygon, vertex, polygon->vertices);
        }
        MESH_add_polygon(mesh, polygon);
    };
    for (int i = 0; i < side; ++i) {
        for (int j = 0; j < side; ++j) {
            add_triangle(i, j, i + 1, j, i + 1, j + 1);
            add_triangle(i, j, i + 1, j + 1, i, j + 1);
        }
    }
    return mesh;
}

// Meshes are built once per size and kept for the whole run; the builds
// only rewrite the index numbers.
MESH *mesh_of_side(int side)
{
    static std::map<int, MESH *> meshes;
    MESH *&mesh = meshes[side];
    if (mesh == nullptr) mesh = height_field(side);
    return mesh;
}

int64_t corner_count(int side)
{
    return 6LL * side * side;
}

// 1133^2 quads: 7,702,134 corners.
constexpr int LARGE_SIDE = 1133;

// Sends standard output to /dev/null while the library prints its progress.
struct SilentStdout {
    int saved = -1;
    SilentStdout()
    {
        std::fflush(stdout);
        saved = dup(STDOUT_FILENO);
        int null_output = open("/dev/null", O_WRONLY);
        dup2(null_output, STDOUT_FILENO);
        close(null_output);
    }
    ~SilentStdout()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

template <class Build>
void run_builds(benchmark::State &state, int side, Build build)
{
    MESH *mesh = mesh_of_side(side);
    int64_t groups = 0;
    {
        SilentStdout silent;
        for (auto _ : state) {
            DLLIST *list = build(mesh);
            state.PauseTiming();
            groups = DLLIST_length(list);
            DLLIST_destroy(list);
            state.ResumeTiming();
        }
    }
    state.counters["corners"] = static_cast<double>(corner_count(side));
    state.counters["groups"] = static_cast<double>(groups);
    state.SetItemsProcessed(state.iterations() * corner_count(side));
}

void BM_UniqueVertexListExact(benchmark::State &state)
{
    run_builds(state, static_cast<int>(state.range(0)), [](MESH *mesh) {
        return MESH_build_unique_vertex_list(mesh, VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z, 0.0);
    });
}
BENCHMARK(BM_UniqueVertexListExact)->Arg(LARGE_SIDE)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef POLYMESH_HAVE_MESHOPTIMIZER
// The same corners, in the same order, as a plain array of three doubles each.
void BM_MeshoptGenerateVertexRemap(benchmark::State &state)
{
    MESH *mesh = mesh_of_side(static_cast<int>(state.range(0)));
    std::vector<double> positions;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            positions.push_back(vertex->position.x);
            positions.push_back(vertex->position.y);
            positions.push_back(vertex->position.z);
        });
    });
    size_t corners = positions.size() / 3;
    std::vector<unsigned int> remap(corners);
    size_t unique = 0;
    for (auto _ : state) {
        unique =
            meshopt_generateVertexRemap(remap.data(), nullptr, corners, positions.data(), corners, 3 * sizeof(double));
        benchmark::DoNotOptimize(remap.data());
    }
    state.counters["corners"] = static_cast<double>(corners);
    state.counters["groups"] = static_cast<double>(unique);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(corners));
}
BENCHMARK(BM_MeshoptGenerateVertexRemap)->Arg(LARGE_SIDE)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// Growth with the mesh: zero and positive tolerances, positions alone and
// positions with texture coordinates.
void BM_UniqueVertexListGrowth(benchmark::State &state)
{
    int side = static_cast<int>(state.range(0));
    auto fields = static_cast<int32_t>(state.range(1));
    double tolerance = state.range(2) == 0 ? 0.0 : 1e-6;
    run_builds(state, side, [&](MESH *mesh) { return MESH_build_unique_vertex_list(mesh, fields, tolerance); });
}
BENCHMARK(BM_UniqueVertexListGrowth)
    ->ArgsProduct({{100, 300, 1000}, {7, 31}, {0, 1}})
    ->ArgNames({"side", "fields", "tolerance"})
    ->Unit(benchmark::kMillisecond);

void BM_UniqueVertexListPlainSearch(benchmark::State &state)
{
    run_builds(state, static_cast<int>(state.range(0)),
               [](MESH *mesh) { return reference_unique_vertex_list(mesh, 7, 1e-6); });
}
BENCHMARK(BM_UniqueVertexListPlainSearch)->Arg(40)->Arg(80)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_UniqueNormalList(benchmark::State &state)
{
    int side = static_cast<int>(state.range(0));
    MESH *mesh = mesh_of_side(side);
    {
        SilentStdout silent;
        MESH_calculate_polygon_normals(mesh);
    }
    double tolerance = state.range(1) == 0 ? 0.0 : 1e-4;
    run_builds(state, side, [&](MESH *m) { return MESH_build_unique_normal_list(m, tolerance); });
    state.counters["polygons"] = static_cast<double>(2LL * side * side);
}
BENCHMARK(BM_UniqueNormalList)
    ->ArgsProduct({{300, 1000, LARGE_SIDE}, {0, 1}})
    ->ArgNames({"side", "tolerance"})
    ->Unit(benchmark::kMillisecond);

void BM_UniqueVertexNormalList(benchmark::State &state)
{
    int side = static_cast<int>(state.range(0));
    MESH *mesh = mesh_of_side(side);
    DLLIST *unique = nullptr;
    {
        SilentStdout silent;
        MESH_calculate_polygon_normals(mesh);
        unique = MESH_build_unique_vertex_list(mesh, 7, 0.0);
        for (auto _ : state) {
            DLLIST *list = MESH_build_unique_vertex_normal_list(mesh, unique);
            state.PauseTiming();
            void *block = nullptr;
            for (DLLIST *node = list; node != nullptr; node = node->next) {
                if (static_cast<VECTOR *>(node->entry)->index == 0) block = node->entry;
            }
            DLLIST_destroy(list);
            MEM_free(block);
            state.ResumeTiming();
        }
    }
    DLLIST_destroy(unique);
    state.SetItemsProcessed(state.iterations() * corner_count(side));
}
BENCHMARK(BM_UniqueVertexNormalList)->Arg(LARGE_SIDE)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
