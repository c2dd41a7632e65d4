// Convex consolidation of flat grids and of one long strip.
// - Square grids of n x n unit squares, as quadrilaterals or split into two
//   triangles each, linked along every inner edge. Corner rule 0 merges a
//   whole grid into one polygon; corner rule 2 blocks every crossing (each
//   meets a straight corner), so every tracing is repeated until each input
//   comes out on its own.
// - A strip of 1 x n squares split into triangles: one outline through all
//   2n triangles, consolidated on a thread with a 256 KiB stack.
// - The layered scene (layered_scene.h), linked and unlinked between planes
//   by the library: the time of the consolidation and its peak resident
//   memory as a ratio to the memory the scene's records take.
// Building the scene and releasing the result are not timed; the console
// text goes to /dev/null.
#include "internal.h"
#include "layered_scene.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/small_stack.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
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

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or 0.
long status_kib(const char *field)
{
    std::FILE *status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return 0;
    char line[256];
    long value = 0;
    size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, field, length) == 0 && line[length] == ':') value = std::atol(line + length + 1);
    }
    std::fclose(status);
    return value;
}

// Starts the peak resident size afresh from the current one.
bool reset_peak()
{
    std::FILE *clear = std::fopen("/proc/self/clear_refs", "w");
    if (clear == nullptr) return false;
    bool done = std::fputs("5", clear) >= 0;
    return std::fclose(clear) == 0 && done;
}

// The benchmarks' layered scene, linked and unlinked between planes as the
// tool's conditioning does before it consolidates.
MESH *layered_objects(int objects, MATERIAL *material)
{
    MESH *mesh = layered::build(objects, material);
    discard_stdout([&] {
        MESH_link_all_adjacent_polygons(mesh, 1e-6);
        MESH_unlink_non_coplanar_polygons(mesh, 1e-4);
    });
    return mesh;
}

void BM_consolidate_grid_objects_peak_memory(benchmark::State &state)
{
    int objects = static_cast<int>(state.range(0));
    double ratio = 0.0;
    int64_t outputs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        long before = status_kib("VmRSS");
        DLLIST *materials = nullptr;
        MESH *mesh = layered_objects(objects, MATERIAL_add_to_list(&materials, "layers"));
        long records = status_kib("VmRSS") - before;
        if (!reset_peak()) state.SkipWithError("the peak resident size cannot be reset");
        state.ResumeTiming();
        discard_stdout([&] { MESH_consolidate_into_convex_polygons(mesh, 0.5, 0); });
        state.PauseTiming();
        long peak = status_kib("VmHWM") - before;
        ratio = records > 0 ? static_cast<double>(peak) / static_cast<double>(records) : 0.0;
        outputs = DLLIST_length(mesh->polygons);
        MESH_destroy(mesh);
        MATERIAL_destroy_list(materials);
        state.ResumeTiming();
    }
    state.counters["inputs"] = 2.0 * (layered::SIDE - 1) * (layered::SIDE - 1) * objects;
    state.counters["outputs"] = static_cast<double>(outputs);
    state.counters["peak_to_records"] = ratio;
}

} // namespace

// First, while no earlier benchmark has left memory in the pools.
BENCHMARK(BM_consolidate_grid_objects_peak_memory)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_consolidate_quad_grid_merging)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_consolidate_triangle_grid_merging)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_consolidate_quad_grid_all_blocked)->Arg(100)->Arg(200)->Arg(400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_consolidate_triangle_strip_small_stack)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
