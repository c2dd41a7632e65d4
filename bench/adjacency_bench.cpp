// Linking the shared edges of a triangulated grid as it grows, with the
// indexed whole-mesh linking and, on small grids, the plain search over every
// later polygon.
#include "internal.h"
#include "conditioning/adjacency_reference.h"
#include "support/builders.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

// n x n unit squares, each cut into two triangles wound the same way, so that
// every inner edge is shared by two triangles running along it in opposite
// directions.
MESH *triangle_grid(int n)
{
    MESH *mesh = MESH_construct();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            MESH_add_polygon(mesh, polygon_of({vec(i, j, 0), vec(i + 1, j, 0), vec(i + 1, j + 1, 0)}));
            MESH_add_polygon(mesh, polygon_of({vec(i, j, 0), vec(i + 1, j + 1, 0), vec(i, j + 1, 0)}));
        }
    }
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

// Runs the linking with standard output sent to /dev/null: the progress
// counter is still formatted, written and flushed, but the benchmark's own
// report stays readable.
template <class Link>
void run_quietly(Link link)
{
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int sink = open("/dev/null", O_WRONLY);
    dup2(sink, STDOUT_FILENO);
    close(sink);
    link();
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
}

template <class Link>
void link_grid(benchmark::State &state, Link link)
{
    int n = static_cast<int>(state.range(0));
    MESH *mesh = triangle_grid(n);
    for (auto _ : state) {
        state.PauseTiming();
        clear_links(mesh);
        state.ResumeTiming();
        run_quietly([&] { link(mesh); });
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
// 2k, 8k and 32k triangles.
BENCHMARK(BM_LinkAllPlainSearch)->Arg(32)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
