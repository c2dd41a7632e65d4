// BSP tree construction and destruction.
// - A chain: coplanar triangles make a tree as deep as its polygon count
//   (quadratic work by nature), built and destroyed on a thread with a
//   256 KiB stack.
// - A scattered scene: small random triangles, whose trees stay shallow and
//   whose cost grows about as n log n.
// - A real model whose tree makes many pieces, built and then released,
//   where the machine has assimp and its test models.
#include "base/record_pool.h"
#include "internal.h"
#include "support/builders.h"
#include "support/small_stack.h"
#include "layered_scene.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#ifdef POLYMESH_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#endif

namespace {

constexpr size_t small_stack = 256 * 1024;

void add_triangle(MESH *mesh, const double (&corners)[3][3])
{
    POLYGON *polygon = POLYGON_construct();
    for (const auto &corner : corners) {
        POLYGON_add_vertex(polygon, vertex_at(corner[0], corner[1], corner[2]), polygon->vertices);
    }
    POLYGON_calculate_normal(polygon);
    MESH_add_polygon(mesh, polygon);
}

MESH *coplanar_mesh(int count)
{
    MESH *mesh = MESH_construct();
    for (int i = 0; i < count; ++i) {
        double x = i;
        add_triangle(mesh, {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
    }
    return mesh;
}

// Unit-sized triangles scattered through a cube that holds about one
// triangle per unit of volume.
MESH *scattered_mesh(int count, uint32_t seed)
{
    std::mt19937 random(seed);
    double side = std::cbrt(static_cast<double>(count));
    std::uniform_real_distribution<double> place(0.0, side);
    std::uniform_real_distribution<double> offset(-0.5, 0.5);
    MESH *mesh = MESH_construct();
    for (int i = 0; i < count; ++i) {
        double cx = place(random), cy = place(random), cz = place(random);
        double corners[3][3];
        for (auto &corner : corners) {
            corner[0] = cx + offset(random);
            corner[1] = cy + offset(random);
            corner[2] = cz + offset(random);
        }
        add_triangle(mesh, corners);
    }
    return mesh;
}


// Depth of the tree, and the sum of all node depths: each final polygon was
// walked once at every level above and at its own, so the sum counts the
// polygon visits of the construction.
int depth_of(BSPTREE *tree, double *visits = nullptr)
{
    int deepest = 0;
    double sum = 0;
    std::vector<std::pair<BSPTREE *, int>> pending;
    if (tree != nullptr) pending.push_back({tree, 1});
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        deepest = std::max(deepest, depth);
        sum += depth;
        if (node->front != nullptr) pending.push_back({node->front, depth + 1});
        if (node->back != nullptr) pending.push_back({node->back, depth + 1});
    }
    if (visits != nullptr) *visits = sum;
    return deepest;
}

void BM_BsptreeCoplanarChainOn256KiBStack(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    int depth = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MESH *mesh = coplanar_mesh(count);
        state.ResumeTiming();
        bool ran = run_with_stack(small_stack, [&] {
            BSPTREE *tree = BSPTREE_construct(mesh, 0, 1e-9);
            depth = depth_of(tree);
            BSPTREE_destroy(tree);
        });
        if (!ran) state.SkipWithError("no thread with a small stack");
        state.PauseTiming();
        MESH_destroy(mesh);
        state.ResumeTiming();
    }
    state.counters["depth"] = depth;
}
BENCHMARK(BM_BsptreeCoplanarChainOn256KiBStack)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// The scene sizes of the scattered benchmarks, fitted as n log n.
void scattered_sizes(benchmark::internal::Benchmark *sizes)
{
    sizes->Arg(1000)->Arg(4000)->Arg(16000)->Arg(64000);
    sizes->Unit(benchmark::kMillisecond)->Complexity(benchmark::oNLogN);
}

void BM_BsptreeScatteredScene(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    int depth = 0;
    double visits = 0;
    int32_t after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MESH *mesh = scattered_mesh(count, 7);
        state.ResumeTiming();
        BSPTREE *tree = BSPTREE_construct(mesh, 0, 1e-9);
        state.PauseTiming();
        depth = depth_of(tree, &visits);
        after = DLLIST_length(mesh->polygons);
        state.ResumeTiming();
        BSPTREE_destroy(tree);
        state.PauseTiming();
        MESH_destroy(mesh);
        state.ResumeTiming();
    }
    state.counters["depth"] = depth;
    state.counters["polygons_after"] = after;
    state.counters["visits"] = visits;
    state.SetComplexityN(count);
}
BENCHMARK(BM_BsptreeScatteredScene)->Apply(scattered_sizes);

// The same scenes with every polygon of one material: each level's copies
// join the material's list ahead of the polygons they replace.
void BM_BsptreeScatteredSceneOneMaterial(benchmark::State &state)
{
    int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        MATERIAL *material = MATERIAL_construct("stone");
        MESH *mesh = scattered_mesh(count, 7);
        MESH_for_each_polygon(mesh, [&](POLYGON *polygon) { POLYGON_assign_material(polygon, material); });
        state.ResumeTiming();
        BSPTREE *tree = BSPTREE_construct(mesh, 0, 1e-9);
        BSPTREE_destroy(tree);
        MESH_destroy(mesh);
        state.PauseTiming();
        MATERIAL_destroy(material);
        state.ResumeTiming();
    }
    state.SetComplexityN(count);
}
BENCHMARK(BM_BsptreeScatteredSceneOneMaterial)->Apply(scattered_sizes);

// The construction against the plain one that copies every polygon at every
// level, side by side on the same scenes: a coplanar chain and a scattered
// scene (argument: 0 chain, 1 scattered; then the polygon count).
template <BSPTREE *(*Construct)(MESH *, uint32_t, double)>
void construct_side_by_side(benchmark::State &state)
{
    int count = static_cast<int>(state.range(1));
    for (auto _ : state) {
        state.PauseTiming();
        MESH *mesh = state.range(0) == 0 ? coplanar_mesh(count) : scattered_mesh(count, 7);
        state.ResumeTiming();
        BSPTREE *tree = Construct(mesh, 0, 1e-9);
        state.PauseTiming();
        BSPTREE_destroy(tree);
        MESH_destroy(mesh);
        state.ResumeTiming();
    }
}
void BM_BsptreeConstruct(benchmark::State &state)
{
    construct_side_by_side<BSPTREE_construct>(state);
}
void BM_BsptreeConstructPlainly(benchmark::State &state)
{
    construct_side_by_side<BSPTREE_construct_plainly>(state);
}
BENCHMARK(BM_BsptreeConstruct)->Args({0, 2500})->Args({1, 16000})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BsptreeConstructPlainly)->Args({0, 2500})->Args({1, 16000})->Iterations(1)->Unit(benchmark::kMillisecond);

// BSP (index 0) of the layered scene: 2,563,280 triangles in 40 layers.
void BM_BsptreeLayeredScene(benchmark::State &state)
{
    int64_t after = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MATERIAL *material = MATERIAL_construct("stone");
        MESH *mesh = layered::build(static_cast<int>(state.range(0)), material);
        state.ResumeTiming();
        BSPTREE *tree = BSPTREE_construct(mesh, 0, 1e-6);
        state.PauseTiming();
        after = DLLIST_length(mesh->polygons);
        BSPTREE_destroy(tree);
        MESH_destroy(mesh);
        MATERIAL_destroy(material);
        state.ResumeTiming();
    }
    state.counters["polygons_after"] = static_cast<double>(after);
}
BENCHMARK(BM_BsptreeLayeredScene)->Arg(40)->Iterations(1)->Unit(benchmark::kMillisecond);

// The construction from the middle polygon (the tool's `bsp`) on 1, 2, 4
// and 8 threads (of the cores the process may use: pin it to as many), and
// the release of its result. The result is the same on every count of
// threads.
void BM_BsptreeLayeredSceneOnThreads(benchmark::State &state)
{
    const auto threads = static_cast<unsigned>(state.range(0));
    double release_s = 0;
    for (auto _ : state) {
        state.PauseTiming();
        MATERIAL *material = MATERIAL_construct("stone");
        MESH *mesh = layered::build(40, material);
        // The middle polygon, as the tool's choice of the best splitter takes it.
        const auto middle = static_cast<uint32_t>((DLLIST_length(mesh->polygons) - 1) / 2);
        state.ResumeTiming();
        BSPTREE *tree = BSPTREE_construct_on_threads(mesh, middle, 1e-6, threads, BSPTREE_LEAST_ITEMS_PER_THREAD);
        state.PauseTiming();
        // What the result alone takes: each piece's record, its corners,
        // its node in the mesh's and its material's lists and its tree node.
        int64_t pieces = 0, corners = 0;
        for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
            ++pieces;
            corners += POLYGON_vertex_count(static_cast<POLYGON *>(node->entry));
        }
        state.counters["pieces"] = static_cast<double>(pieces);
        state.counters["corners"] = static_cast<double>(corners);
        state.counters["result_GiB"] =
            static_cast<double>(pieces * static_cast<int64_t>(sizeof(POLYGON) + 2 * sizeof(DLLIST) + sizeof(BSPTREE)) +
                                corners * static_cast<int64_t>(sizeof(VERTEX))) /
            (1 << 30);
        state.counters["pools_GiB"] = static_cast<double>(MEM_pool_current_usage().bytes) / (1 << 30);
        auto start = std::chrono::steady_clock::now();
        BSPTREE_destroy(tree);
        MESH_destroy(mesh);
        release_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        MATERIAL_destroy(material);
        state.ResumeTiming();
    }
    state.counters["release_s"] = release_s;
}
BENCHMARK(BM_BsptreeLayeredSceneOnThreads)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef POLYMESH_HAVE_ASSIMP
// A real model whose tree makes many pieces: the two-cylinder engine of
// Debian's assimp-testmodels (121,496 triangles in 34 materials; its tree
// cuts them into about 600,000 pieces), read by assimp into one mesh with one
// material per material of the model. Null when the file is not installed.
constexpr const char *ENGINE_MODEL = "/usr/share/assimp/models/glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb";

MESH *package_model(const char *path, DLLIST **materials)
{
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path, aiProcess_Triangulate | aiProcess_PreTransformVertices);
    if (scene == nullptr) return nullptr;
    std::vector<MATERIAL *> by_index;
    *materials = nullptr;
    for (unsigned m = 0; m < scene->mNumMaterials; ++m) {
        MATERIAL *material = MATERIAL_construct(("M" + std::to_string(m)).c_str());
        *materials = DLLIST_add_entry(*materials, material);
        by_index.push_back(material);
    }
    MESH *mesh = MESH_construct();
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh *part = scene->mMeshes[i];
        for (unsigned f = 0; f < part->mNumFaces; ++f) {
            const aiFace &face = part->mFaces[f];
            if (face.mNumIndices != 3) continue;
            POLYGON *polygon = POLYGON_construct();
            for (unsigned c = 0; c < 3; ++c) {
                const aiVector3D &p = part->mVertices[face.mIndices[c]];
                POLYGON_add_vertex(polygon, vertex_at(p.x, p.y, p.z), polygon->vertices);
            }
            POLYGON_calculate_normal(polygon);
            POLYGON_assign_material(polygon, by_index[part->mMaterialIndex]);
            MESH_add_polygon(mesh, polygon);
        }
    }
    return mesh;
}

// Building the tree the library scores best against releasing what it made:
// the tree, then the mesh of all the pieces, then the materials.
void BM_BsptreeReleaseOfAPackageModel(benchmark::State &state)
{
    std::vector<double> build, release, tree_s, mesh_s;
    int64_t pieces = 0;
    for (auto _ : state) {
        state.PauseTiming();
        DLLIST *materials = nullptr;
        MESH *mesh = package_model(ENGINE_MODEL, &materials);
        if (mesh == nullptr) {
            state.SkipWithError("the package model is not installed");
            return;
        }
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        BSPTREE *tree = BSPTREE_construct_best(mesh, 1, 1e-6);
        build.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        pieces = DLLIST_length(mesh->polygons);
        start = std::chrono::steady_clock::now();
        BSPTREE_destroy(tree);
        const auto tree_end = std::chrono::steady_clock::now();
        MESH_destroy(mesh);
        const auto mesh_end = std::chrono::steady_clock::now();
        MATERIAL_destroy_list(materials);
        const auto end = std::chrono::steady_clock::now();
        release.push_back(std::chrono::duration<double>(end - start).count());
        tree_s.push_back(std::chrono::duration<double>(tree_end - start).count());
        mesh_s.push_back(std::chrono::duration<double>(mesh_end - tree_end).count());
    }
    std::sort(build.begin(), build.end());
    std::sort(release.begin(), release.end());
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["build_s"] = build[build.size() / 2];
    state.counters["release_s"] = release[release.size() / 2];
    state.counters["release_ratio"] = release[release.size() / 2] / build[build.size() / 2];
    // The release's parts: the tree's nodes, then the mesh of the pieces.
    std::sort(tree_s.begin(), tree_s.end());
    std::sort(mesh_s.begin(), mesh_s.end());
    state.counters["tree_s"] = tree_s[tree_s.size() / 2];
    state.counters["mesh_s"] = mesh_s[mesh_s.size() / 2];
}
BENCHMARK(BM_BsptreeReleaseOfAPackageModel)->Iterations(3)->Unit(benchmark::kMillisecond);
#endif

} // namespace

BENCHMARK_MAIN();
