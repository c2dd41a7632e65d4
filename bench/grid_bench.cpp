// Grid subdivision of a large mesh, compared with the cell-by-cell walk, and
// the cost of plane and grid cuts as the mesh grows.
#include "internal.h"
#include "support/builders.h"
#include "support/grid_reference.h"
#include "support/usable_cores.h"
#include "layered_scene.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// Small random triangles spread through the cube 0..extent on every axis.
MESH *random_mesh(int count, double extent, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(0.3, extent - 0.3);
    std::uniform_real_distribution<double> offset(-0.3, 0.3);
    MESH *mesh = MESH_construct();
    for (int i = 0; i < count; ++i) {
        double cx = place(random), cy = place(random), cz = place(random);
        POLYGON *polygon = POLYGON_construct();
        for (int corner = 0; corner < 3; ++corner) {
            VECTOR position = vec(cx + offset(random), cy + offset(random), cz + offset(random));
            POLYGON_add_vertex(polygon, VERTEX_construct(&position), polygon->vertices);
        }
        MESH_add_polygon(mesh, polygon);
    }
    return mesh;
}

// 20 x 20 x 20 cells of size 1 over a mesh filling 0..20.
constexpr double EXTENT = 20.0;
constexpr int32_t FLAGS = FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z;

template <DLLIST *(*Subdivide)(MESH *, VECTOR *, VECTOR *, int32_t, double)>
void subdivide(benchmark::State &state)
{
    MESH *mesh = random_mesh(static_cast<int>(state.range(0)), EXTENT, 7);
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(1, 1, 1);
    int64_t cells = 0;
    for (auto _ : state) {
        DLLIST *list = Subdivide(mesh, &origin, &spacing, FLAGS, 1e-6);
        state.PauseTiming();
        cells = DLLIST_length(list);
        destroy_cells(list);
        state.ResumeTiming();
    }
    state.counters["cells"] = static_cast<double>(cells);
    state.counters["polygons"] = static_cast<double>(state.range(0));
    MESH_destroy(mesh);
}

void BM_SubdivideUsing3DGrid(benchmark::State &state)
{
    subdivide<MESH_subdivide_using_3D_grid>(state);
}
void BM_SubdivideCellByCell(benchmark::State &state)
{
    subdivide<reference_subdivide>(state);
}

BENCHMARK(BM_SubdivideUsing3DGrid)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SubdivideCellByCell)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond)->Iterations(1);

// One plane through the middle of the mesh: every polygon is replaced.
void BM_PartitionWithPlane(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        MESH *mesh = random_mesh(count, EXTENT, 11);
        state.ResumeTiming();
        MESH_partition_with_plane(mesh, 1, 0, 0, -EXTENT / 2, 1e-6);
        state.PauseTiming();
        MESH_destroy(mesh);
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_PartitionWithPlane)
    ->RangeMultiplier(4)
    ->Range(10000, 640000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// The same cut when every polygon shares one material: each piece joins the
// material's list ahead of the polygon it replaces, and the replaced polygons
// still leave that list without a search past the pieces.
void BM_PartitionWithPlaneOneMaterial(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        MATERIAL *material = MATERIAL_construct("stone");
        MESH *mesh = random_mesh(count, EXTENT, 11);
        MESH_for_each_polygon(mesh, [&](POLYGON *polygon) { POLYGON_assign_material(polygon, material); });
        state.ResumeTiming();
        MESH_partition_with_plane(mesh, 1, 0, 0, -EXTENT / 2, 1e-6);
        MESH_destroy(mesh);
        state.PauseTiming();
        MATERIAL_destroy(material);
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_PartitionWithPlaneOneMaterial)
    ->RangeMultiplier(4)
    ->Range(10000, 640000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// A 4 x 4 x 4 grid: twelve whole-mesh cuts (three of them at the minimum).
void BM_PartitionWith3DGrid(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(5, 5, 5);
    for (auto _ : state) {
        state.PauseTiming();
        MESH *mesh = random_mesh(count, EXTENT, 13);
        state.ResumeTiming();
        MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-6);
        state.PauseTiming();
        MESH_destroy(mesh);
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_PartitionWith3DGrid)
    ->RangeMultiplier(4)
    ->Range(10000, 160000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One triangle 65,535 tall and one unit wide cut by the grid of spacing 2:
// 32,768 y planes, each of which cuts one piece of it (the others lie wholly
// on one side), so the cut's cost follows the 32,768 pieces it makes.
void BM_GridCutOfTallTriangle(benchmark::State &state)
{
    double height = static_cast<double>(state.range(0));
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(2, 2, 2);
    int64_t pieces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MESH *mesh = MESH_construct();
        MESH_add_polygon(mesh, polygon_through({{0, 0, 0}, {1, 0, 0}, {0, height, 0}}));
        state.ResumeTiming();
        MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-6);
        state.PauseTiming();
        pieces = DLLIST_length(mesh->polygons);
        MESH_destroy(mesh);
        state.ResumeTiming();
    }
    state.counters["pieces"] = static_cast<double>(pieces);
}
BENCHMARK(BM_GridCutOfTallTriangle)->Arg(4095)->Arg(65535)->Unit(benchmark::kMillisecond);

// Grid cut and subdivision of the layered scene (2,563,280 triangles) at
// 18 x 18 x 4 cells, the scene made anew outside the timing for each
// iteration, with one material on every face or none.
void cut_and_sort_layered_scene(benchmark::State &state, double step, bool with_material)
{
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(step, step, 10);
    int64_t pieces = 0, cells = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MATERIAL *material = with_material ? MATERIAL_construct("stone") : nullptr;
        MESH *mesh = layered::build(40, material);
        state.ResumeTiming();
        MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-6);
        DLLIST *list = MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, FLAGS, 1e-6);
        state.PauseTiming();
        pieces = DLLIST_length(mesh->polygons);
        cells = DLLIST_length(list);
        destroy_cells(list);
        MESH_destroy(mesh);
        MATERIAL_destroy(material);
        state.ResumeTiming();
    }
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["cells"] = static_cast<double>(cells);
}

// With spacing 10 the x and y planes run along grid lines, with spacing
// 179/18 through the grid squares. Arguments: the spacing's case (0: 10,
// 1: 179/18) and whether every face has a material.
void BM_GridCutAndSubdivideLayeredScene(benchmark::State &state)
{
    cut_and_sort_layered_scene(state, state.range(0) == 0 ? 10.0 : 179.0 / 18.0, state.range(1) != 0);
}
BENCHMARK(BM_GridCutAndSubdivideLayeredScene)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

#if defined(__linux__)
// The same at spacing 179/18 with one material, on 1, 2, 4 and 8 of the
// cores the process may use: the results are the same on any number of
// them, the time is what the cores buy.
void BM_GridCutAndSubdivideLayeredSceneOnCores(benchmark::State &state)
{
    UsableCores cores(static_cast<int>(state.range(0)));
    cut_and_sort_layered_scene(state, 179.0 / 18.0, true);
    state.counters["cores"] = static_cast<double>(FRAME_usable_cores());
}
BENCHMARK(BM_GridCutAndSubdivideLayeredSceneOnCores)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

// The grid cut of the first objects of the layered scene with one material,
// against the plane-by-plane walk it replaces (18 + 18 + k planes).
template <bool Plain>
void grid_cut_of_layers(benchmark::State &state)
{
    int objects = static_cast<int>(state.range(0));
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(10, 10, 10);
    for (auto _ : state) {
        state.PauseTiming();
        MATERIAL *material = MATERIAL_construct("stone");
        MESH *mesh = layered::build(objects, material);
        state.ResumeTiming();
        if (Plain) {
            std::vector<MESH_cut_plane> planes;
            for (int x = 0; x < 180; x += 10) planes.push_back({1, 0, 0, -double(x)});
            for (int y = 0; y < 180; y += 10) planes.push_back({0, 1, 0, -double(y)});
            for (int z = 0; z < objects; z += 10) planes.push_back({0, 0, 1, -double(z)});
            MESH_cut_by_planes_plainly(mesh, planes, 1e-6);
        } else {
            MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-6);
        }
        state.PauseTiming();
        MESH_destroy(mesh);
        MATERIAL_destroy(material);
        state.ResumeTiming();
    }
}
void BM_GridCutOfLayers(benchmark::State &state)
{
    grid_cut_of_layers<false>(state);
}
void BM_GridCutOfLayersPlaneByPlane(benchmark::State &state)
{
    grid_cut_of_layers<true>(state);
}
BENCHMARK(BM_GridCutOfLayers)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridCutOfLayersPlaneByPlane)->Arg(1)->Arg(4)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
