// Convex consolidation of flat grids and of one long strip.
// - Square grids of n x n unit squares, as quadrilaterals or split into two
//   triangles each, linked along every inner edge. Corner rule 0 merges a
//   whole grid into one polygon; corner rule 2 blocks every crossing (each
//   meets a straight corner), so every tracing is repeated until each input
//   comes out on its own.
// - A strip of 1 x n squares split into triangles: one outline through all
//   2n triangles, consolidated on a thread with a 256 KiB stack.
// Building the scene and releasing the result are not timed; the console
// text goes to /dev/null.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/small_stack.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr size_t small_stack = 256 * 1024;

POLYGON *flat_polygon(std::initializer_list<VECTOR> corners)
{
    POLYGON *polygon = polygon_of(corners);
    POLYGON_calculate_normal(polygon);
    return polygon;
}

// Adds the polygons so that the mesh lists them in the given order.
MESH *mesh_listing(const std::vector<POLYGON *> &polygons)
{
    MESH *mesh = MESH_construct();
    for (size_t i = polygons.size(); i-- > 0;) MESH_add_polygon(mesh, polygons[i]);
    return mesh;
}

// columns x rows unit squares, row by row; each square is a quadrilateral
// or a lower and an upper triangle on its rising diagonal.
MESH *grid(int columns, int rows, bool triangles)
{
    std::vector<POLYGON *> polygons;
    // The polygons of each square: [0] lower or quadrilateral, [1] upper.
    std::vector<std::vector<POLYGON *>> squares(static_cast<size_t>(columns) * rows);
    auto square = [&](int i, int j) -> std::vector<POLYGON *> & {
        return squares[static_cast<size_t>(j) * columns + i];
    };
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < columns; ++i) {
            VECTOR a = vec(i, j, 0), b = vec(i + 1, j, 0), c = vec(i + 1, j + 1, 0), d = vec(i, j + 1, 0);
            if (triangles) {
                POLYGON *lower = flat_polygon({a, b, c});
                POLYGON *upper = flat_polygon({a, c, d});
                VERTEX_link(nth(lower, 2), nth(upper, 1));
                square(i, j) = {lower, upper};
                if (i > 0) VERTEX_link(nth(square(i - 1, j)[0], 1), nth(upper, 0));
                if (j > 0) VERTEX_link(nth(square(i, j - 1)[1], 1), nth(lower, 1));
            } else {
                POLYGON *quad = flat_polygon({a, b, c, d});
                square(i, j) = {quad};
                if (i > 0) VERTEX_link(nth(square(i - 1, j)[0], 1), nth(quad, 0));
                if (j > 0) VERTEX_link(nth(square(i, j - 1)[0], 2), nth(quad, 1));
            }
            for (POLYGON *polygon : square(i, j)) polygons.push_back(polygon);
        }
    return mesh_listing(polygons);
}


void consolidate_grid(benchmark::State &state, bool triangles, int32_t corner_rule)
{
    int side = static_cast<int>(state.range(0));
    int64_t outputs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MESH *mesh = grid(side, side, triangles);
        state.ResumeTiming();
        discard_stdout([&] { MESH_consolidate_into_convex_polygons(mesh, 0.0, corner_rule); });
        state.PauseTiming();
        outputs = DLLIST_length(mesh->polygons);
        MESH_destroy(mesh);
        state.ResumeTiming();
    }
    state.counters["inputs"] = static_cast<double>(side) * side * (triangles ? 2 : 1);
    state.counters["outputs"] = static_cast<double>(outputs);
}

void BM_consolidate_quad_grid_merging(benchmark::State &state)
{
    consolidate_grid(state, false, 0);
}
void BM_consolidate_triangle_grid_merging(benchmark::State &state)
{
    consolidate_grid(state, true, 0);
}
void BM_consolidate_quad_grid_all_blocked(benchmark::State &state)
{
    consolidate_grid(state, false, 2);
}

void BM_consolidate_triangle_strip_small_stack(benchmark::State &state)
{
    int length = static_cast<int>(state.range(0));
    int64_t sides = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MESH *mesh = grid(length, 1, true);
        state.ResumeTiming();
        bool ran = true;
        discard_stdout(
            [&] { ran = run_with_stack(small_stack, [&] { MESH_consolidate_into_convex_polygons(mesh, 0.0, 0); }); });
        if (!ran) state.SkipWithError("no thread with a small stack");
        state.PauseTiming();
        sides = POLYGON_vertex_count(static_cast<POLYGON *>(mesh->polygons->entry));
        MESH_destroy(mesh);
        state.ResumeTiming();
    }
    state.counters["triangles"] = 2.0 * length;
    state.counters["sides"] = static_cast<double>(sides);
}

} // namespace

BENCHMARK(BM_consolidate_quad_grid_merging)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_consolidate_triangle_grid_merging)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_consolidate_quad_grid_all_blocked)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_consolidate_triangle_strip_small_stack)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
