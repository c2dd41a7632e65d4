// Linking the shared edges of a triangulated grid as it grows, with the
// indexed whole-mesh linking and, on small grids, the plain search over every
// later polygon.
#include "internal.h"
#include "conditioning/adjacency_reference.h"
#include "support/builders.h"
#include "support/capture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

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
    link_grid(state, [](MESH *mesh) { MESH_link_all_adjacent_polygons(mesh, 0.25); }, true);
}

void BM_LinkAllPlainSearch(benchmark::State &state)
{
    link_grid(state, [](MESH *mesh) { reference_link_all_adjacent_polygons(mesh, 1e-6); });
}

// 62.5k, 250k and 1M triangles.
BENCHMARK(BM_LinkAllAdjacentPolygons)
    ->Arg(177)
    ->Arg(354)
    ->Arg(707)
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
