// Linking the shared edges of a triangulated grid as it grows, with the
// indexed whole-mesh linking, on small grids the plain search over every
// later polygon, and (where the machine has it) meshoptimizer's exact welding
// and adjacency of the same triangles.
#include "internal.h"
#include "conditioning/adjacency_reference.h"
#include "support/builders.h"
#include "support/capture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#ifdef POLYMESH_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

// n x n unit squares, each cut into two triangles wound the same way, so that
// every inner edge is shared by two triangles running along it in opposite
// directions.
// When shuffled, the list holds the triangles in random order, so that
// neighbours are far apart in the list and in memory.
MESH *triangle_grid(int n, bool shuffled)
{
    std::vector<POLYGON *> triangles;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            triangles.push_back(polygon_of({vec(i, j, 0), vec(i + 1, j, 0), vec(i + 1, j + 1, 0)}));
            triangles.push_back(polygon_of({vec(i, j, 0), vec(i + 1, j + 1, 0), vec(i, j + 1, 0)}));
        }
    }
    if (shuffled) {
        std::mt19937 random(5);
        std::shuffle(triangles.begin(), triangles.end(), random);
    }
    MESH *mesh = MESH_construct();
    for (POLYGON *triangle : triangles) MESH_add_polygon(mesh, triangle);
    return mesh;
}

void clear_links(MESH *mesh)
{
    MESH_for_each_polygon(mesh, [](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [](VERTEX *vertex) { vertex->adjacent = nullptr; });
    });
}

int64_t count_links(MESH *mesh)
{
    int64_t links = 0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) { links += vertex->adjacent != nullptr; });
    });
    return links;
}


template <class Link>
void link_grid(benchmark::State &state, Link link, bool shuffled = false)
{
    int n = static_cast<int>(state.range(0));
    MESH *mesh = triangle_grid(n, shuffled);
    for (auto _ : state) {
        state.PauseTiming();
        clear_links(mesh);
        state.ResumeTiming();
        discard_stdout([&] { link(mesh); });
    }
    int64_t triangles = 2 * static_cast<int64_t>(n) * n;
    state.counters["triangles"] = static_cast<double>(triangles);
    state.counters["links"] = static_cast<double>(count_links(mesh));
    state.SetComplexityN(triangles);
    MESH_destroy(mesh);
}

void BM_LinkAllAdjacentPolygons(benchmark::State &state)
{
    link_grid(state, [](MESH *mesh) { MESH_link_all_adjacent_polygons(mesh, 1e-6); });
}

// The same grid in random list order, with a tolerance of a quarter of the
// grid spacing, so that each hash cell spans a whole grid square.
void BM_LinkAllShuffledCoarseTolerance(benchmark::State &state)
{
    link_grid(
        state, [](MESH *mesh) { MESH_link_all_adjacent_polygons(mesh, 0.25); }, true);
}

void BM_LinkAllPlainSearch(benchmark::State &state)
{
    link_grid(state, [](MESH *mesh) { reference_link_all_adjacent_polygons(mesh, 1e-6); });
}

#ifdef POLYMESH_HAVE_MESHOPTIMIZER
// The grid's triangles as a corner array of three doubles each, in list and
// ring order: welded exactly into an index buffer (a vertex remap at full
// precision), then the adjacency index buffer of the welded triangles, which
// takes float positions of the welded vertices.
void BM_MeshoptWeldAndAdjacency(benchmark::State &state)
{
    int n = static_cast<int>(state.range(0));
    MESH *mesh = triangle_grid(n, false);
    std::vector<double> corners;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            corners.push_back(vertex->position.x);
            corners.push_back(vertex->position.y);
            corners.push_back(vertex->position.z);
        });
    });
    MESH_destroy(mesh);
    size_t count = corners.size() / 3;
    std::vector<unsigned int> remap(count);
    std::vector<unsigned int> indices(count);
    std::vector<unsigned int> adjacency(count * 2);
    std::vector<float> positions;
    for (auto _ : state) {
        size_t welded =
            meshopt_generateVertexRemap(remap.data(), nullptr, count, corners.data(), count, 3 * sizeof(double));
        meshopt_remapIndexBuffer(indices.data(), nullptr, count, remap.data());
        positions.assign(welded * 3, 0.0f);
        for (size_t i = 0; i < count; ++i) {
            for (int k = 0; k < 3; ++k) positions[remap[i] * 3 + k] = static_cast<float>(corners[i * 3 + k]);
        }
        meshopt_generateAdjacencyIndexBuffer(adjacency.data(), indices.data(), count, positions.data(), welded,
                                             3 * sizeof(float));
        benchmark::DoNotOptimize(adjacency.data());
    }
    state.counters["triangles"] = static_cast<double>(count / 3);
}
BENCHMARK(BM_MeshoptWeldAndAdjacency)->Arg(707)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// 62.5k, 250k, 1M and 2.56M triangles; the library spreads the larger ones
// over the cores the process may use (run under taskset to compare counts).
BENCHMARK(BM_LinkAllAdjacentPolygons)
    ->Arg(177)
    ->Arg(354)
    ->Arg(707)
    ->Arg(1132)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_LinkAllShuffledCoarseTolerance)
    ->Arg(354)
    ->Arg(707)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Complexity(benchmark::oN);
// 2k, 8k and 32k triangles.
BENCHMARK(BM_LinkAllPlainSearch)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
