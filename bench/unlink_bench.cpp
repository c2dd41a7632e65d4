// Unlinking on a large linked mesh, beside the plain walk over the same
// mesh: 16 objects of the layered scene (about a million triangles, three
// million corners), linked once. Across the objects' slightly bumpy grids
// the coplanar test removes about half the links; the material test removes
// none. Between iterations the links are put back as they were.
#include "internal.h"
#include "conditioning/unlink_reference.h"
#include "layered_scene.h"
#include "support/capture.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

constexpr double COMPONENT_TOLERANCE = 1e-4;

struct LinkedScene {
    MATERIAL *material = MATERIAL_construct("grid");
    MESH *mesh = layered::build(16, material);
    std::vector<VERTEX *> corners;
    std::vector<VERTEX *> links;

    LinkedScene()
    {
        discard_stdout([&] { MESH_link_all_adjacent_polygons(mesh, 1e-6); });
        MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
            POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                corners.push_back(vertex);
                links.push_back(vertex->adjacent);
            });
        });
    }
    ~LinkedScene()
    {
        MESH_destroy(mesh);
        MATERIAL_destroy(material);
    }

    void restore()
    {
        for (std::size_t i = 0; i < corners.size(); ++i) corners[i]->adjacent = links[i];
    }
};

LinkedScene &scene()
{
    static LinkedScene linked;
    return linked;
}

template <class Unlink>
void unlink_scene(benchmark::State &state, Unlink unlink)
{
    LinkedScene &linked = scene();
    for (auto _ : state) {
        state.PauseTiming();
        linked.restore();
        state.ResumeTiming();
        discard_stdout([&] { unlink(linked.mesh); });
    }
    state.counters["corners"] = static_cast<double>(linked.corners.size());
    linked.restore();
}

void BM_UnlinkNonCoplanar(benchmark::State &state)
{
    unlink_scene(state, [](MESH *mesh) { MESH_unlink_non_coplanar_polygons(mesh, COMPONENT_TOLERANCE); });
}

void BM_UnlinkNonCoplanarPlainWalk(benchmark::State &state)
{
    unlink_scene(state, [](MESH *mesh) {
        reference_unlink_where(mesh,
                               [](VERTEX *a, VERTEX *b) { return reference_not_coplanar(a, b, COMPONENT_TOLERANCE); });
    });
}

void BM_UnlinkDifferentMaterials(benchmark::State &state)
{
    unlink_scene(state, [](MESH *mesh) { MESH_unlink_polygons_with_different_materials(mesh); });
}

void BM_UnlinkDifferentMaterialsPlainWalk(benchmark::State &state)
{
    unlink_scene(state, [](MESH *mesh) { reference_unlink_where(mesh, reference_different_materials); });
}

} // namespace

BENCHMARK(BM_UnlinkNonCoplanar)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlinkNonCoplanarPlainWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlinkDifferentMaterials)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnlinkDifferentMaterialsPlainWalk)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
