// BSP trees: construction, splitter choice and destruction. The library keeps
// its pending levels on a work stack of its own; a plain recursive
// construction below is the reference it must match on random scenes, and a
// chain as deep as its polygon count is built on a thread with a small stack.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"
#include "support/realistic_scene.h"
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

POLYGON *add_polygon(MESH *mesh, const std::vector<Point> &corners, int32_t orientation = 0)
{
    POLYGON *polygon = polygon_through(corners);
    POLYGON_assign_orientation(polygon, orientation);
    POLYGON_calculate_normal(polygon);
    MESH_add_polygon(mesh, polygon);
    return polygon;
}

// The unit square at height z, facing +z with orientation 0.
POLYGON *add_square_at(MESH *mesh, double z)
{
    return add_polygon(mesh, {{0, 0, z}, {1, 0, z}, {1, 1, z}, {0, 1, z}});
}

// What a polygon looks like to a host: its fields, the ring's vertices, and
// whether each vertex is linked.
std::vector<double> contents(POLYGON *polygon)
{
    std::vector<double> out{double(polygon->flags),
                            polygon->normal.x,
                            polygon->normal.y,
                            polygon->normal.z,
                            double(polygon->index),
                            double(polygon->references),
                            double(polygon->face_number),
                            double(polygon->object_name[0])};
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
        out.insert(out.end(), {vertex->position.x, vertex->position.y, vertex->position.z, double(vertex->attributes),
                               vertex->u, vertex->v, double(vertex->color[1]), double(vertex->index),
                               double(vertex->file_index), vertex->adjacent != nullptr ? 1.0 : 0.0});
    });
    return out;
}

std::vector<std::vector<double>> contents_of(MESH *mesh)
{
    std::vector<std::vector<double>> out;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) { out.push_back(contents(polygon)); });
    return out;
}

// ---- the construction as its plain recursive definition ---------------------

BSPTREE *reference_construct(MESH *mesh, uint32_t index, double tolerance)
{
    int32_t n = DLLIST_length(mesh->polygons);
    if (n == 0) return nullptr;
    auto *splitter = static_cast<POLYGON *>(
        DLLIST_retrieve_nth_entry(mesh->polygons, static_cast<int32_t>(index % static_cast<uint32_t>(n))));
    double a = splitter->normal.x, b = splitter->normal.y, c = splitter->normal.z;
    const VECTOR &first = splitter->vertices->position;
    double d = -(a * first.x + b * first.y + c * first.z);
    MESH *front = MESH_construct();
    MESH *back = MESH_construct();
    for (DLLIST *node = mesh->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        auto *polygon = static_cast<POLYGON *>(node->entry);
        if (polygon != splitter) {
            POLYGON *front_piece = nullptr;
            POLYGON *back_piece = nullptr;
            POLYGON_partition_with_plane(polygon, a, b, c, d, tolerance, &front_piece, &back_piece);
            if (front_piece != nullptr) MESH_add_polygon(front, front_piece);
            if (back_piece != nullptr) MESH_add_polygon(back, back_piece);
            MESH_remove_polygon(mesh, polygon);
            POLYGON_destroy(polygon);
        }
        node = following;
    }
    auto *tree = FRAME_new_record<BSPTREE>("reference: insufficient memory!");
    tree->splitter = splitter;
    tree->front = reference_construct(front, index, tolerance);
    tree->back = reference_construct(back, index, tolerance);
    MESH_merge_mesh(mesh, front);
    MESH_destroy(front);
    MESH_merge_mesh(mesh, back);
    MESH_destroy(back);
    return tree;
}

BSPTREE *reference_construct_best(MESH *mesh, uint32_t count, double tolerance)
{
    int32_t n = DLLIST_length(mesh->polygons);
    if (n == 0) return nullptr;
    int32_t best = 100000000;
    uint32_t chosen = 0;
    for (uint32_t round = 0; round < count; ++round) {
        int32_t candidate = (n - 1) / 2;
        auto *splitter = static_cast<POLYGON *>(DLLIST_retrieve_nth_entry(mesh->polygons, candidate));
        double a = splitter->normal.x, b = splitter->normal.y, c = splitter->normal.z;
        const VECTOR &first = splitter->vertices->position;
        double d = -(a * first.x + b * first.y + c * first.z);
        int32_t score = 0;
        MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
            if (polygon != splitter && POLYGON_side_of_plane(polygon, a, b, c, d, tolerance) == PLANE_SPANNING) ++score;
        });
        if (score < best) {
            best = score;
            chosen = static_cast<uint32_t>(candidate);
        }
    }
    return reference_construct(mesh, chosen, tolerance);
}

void reference_destroy(BSPTREE *tree)
{
    if (tree == nullptr) return;
    reference_destroy(tree->front);
    reference_destroy(tree->back);
    MEM_free(tree);
}

// The path ("R" root, then F/B steps) of the first node where the trees
// differ in shape or splitter contents; empty when they agree.
std::string first_difference(BSPTREE *actual, BSPTREE *expected, const std::string &path = "R")
{
    if ((actual == nullptr) != (expected == nullptr)) return path + " shape";
    if (actual == nullptr) return "";
    if (actual->reserved != 0) return path + " reserved";
    if (contents(actual->splitter) != contents(expected->splitter)) return path + " splitter";
    std::string front = first_difference(actual->front, expected->front, path + "F");
    if (!front.empty()) return front;
    return first_difference(actual->back, expected->back, path + "B");
}

// Every node of the tree in some order, found without recursion.
std::vector<BSPTREE *> nodes_of(BSPTREE *tree)
{
    std::vector<BSPTREE *> out;
    std::vector<BSPTREE *> pending;
    if (tree != nullptr) pending.push_back(tree);
    while (!pending.empty()) {
        BSPTREE *node = pending.back();
        pending.pop_back();
        out.push_back(node);
        if (node->front != nullptr) pending.push_back(node->front);
        if (node->back != nullptr) pending.push_back(node->back);
    }
    return out;
}

// ---- random scenes ------------------------------------------------------------

enum class Scene {
    boxes,     // boxes on an integer grid: coplanar faces and ties at the tolerance
    triangles, // triangles in general position, some with texture coordinates
    repeated,  // triangles, some held twice by the mesh
    floors,    // tiles in a few floor and wall planes: long coplanar runs
    shared,    // boxes, some of whose faces another mesh holds too
};

// Gives each polygon of the mesh one of the materials, or none.
void assign_materials(MESH *mesh, const std::vector<MATERIAL *> &materials, std::mt19937 &random)
{
    if (materials.empty()) return;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        uint32_t pick = random() % static_cast<uint32_t>(materials.size() + 1);
        if (pick < materials.size()) POLYGON_assign_material(polygon, materials[pick]);
    });
}

// Numbers the polygons, gives their vertices an index, a number, a colour
// bit pattern without its flag, and links the shared edges, so that copies
// (index 0, no links, no unflagged colour) can be told from their sources.
void mark_sources(MESH *mesh)
{
    int32_t number = 0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        polygon->index = 500 + number;
        polygon->face_number = number++;
        polygon->object_name[0] = 'o';
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            vertex->index = 3;
            vertex->file_index = number;
            vertex->color[1] = 77;
        });
    });
    discard_stdout([&] { MESH_link_all_adjacent_polygons(mesh, 1e-9); });
}

void build_scene(MESH *mesh, Scene scene, uint32_t seed, const std::vector<MATERIAL *> &materials = {},
                 MESH *others = nullptr)
{
    std::mt19937 random(seed);
    auto below = [&](int limit) { return static_cast<int>(random() % static_cast<uint32_t>(limit)); };
    int32_t orientation = below(2);
    // Shared polygons must match the orientation of the other mesh.
    if (scene == Scene::shared && others != nullptr && others->polygons != nullptr)
        orientation = int32_t(static_cast<POLYGON *>(others->polygons->entry)->flags & POLYGON_FLAG_ORIENTATION);
    if (scene == Scene::floors) {
        // Unit tiles on the planes z = 0, z = 1 and x = 2 (some at z = 1 plus
        // or minus the tolerance of 1e-9 scenes), each a quad or two triangles.
        for (int tile = 20 + below(40); tile > 0; --tile) {
            double i = below(6), j = below(6);
            int plane = below(3);
            double level = plane == 1 ? 1.0 + (below(3) - 1) * 1e-9 : 0.0;
            auto at = [&](double u, double v) { return plane == 2 ? Point{2, u, v} : Point{u, v, level}; };
            if (below(2) == 0) {
                add_polygon(mesh, {at(i, j), at(i + 1, j), at(i + 1, j + 1), at(i, j + 1)}, orientation);
            } else {
                add_polygon(mesh, {at(i, j), at(i + 1, j), at(i + 1, j + 1)}, orientation);
                add_polygon(mesh, {at(i, j), at(i + 1, j + 1), at(i, j + 1)}, orientation);
            }
        }
        assign_materials(mesh, materials, random);
        mark_sources(mesh);
        return;
    }
    if (scene == Scene::boxes || scene == Scene::shared) {
        for (int box = 1 + below(6); box > 0; --box) {
            VECTOR min, max;
            double x = below(6), y = below(6), z = below(6);
            VECTOR_initialize(&min, x, y, z);
            VECTOR_initialize(&max, x + 1 + below(6), y + 1 + below(6), z + 1 + below(6));
            MESH_add_box(mesh, &min, &max, orientation);
        }
        MESH_for_each_polygon(mesh, [](POLYGON *polygon) { POLYGON_calculate_normal(polygon); });
        assign_materials(mesh, materials, random);
        mark_sources(mesh);
        if (scene == Scene::shared && others != nullptr) {
            MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
                if (below(4) == 0) MESH_add_polygon(others, polygon);
            });
        }
        return;
    }
    std::uniform_real_distribution<double> coordinate(-10.0, 10.0);
    for (int triangle = 1 + below(30); triangle > 0; --triangle) {
        std::vector<Point> corners;
        for (int corner = 0; corner < 3; ++corner)
            corners.push_back({coordinate(random), coordinate(random), coordinate(random)});
        POLYGON *polygon = add_polygon(mesh, corners, orientation);
        if (below(2) == 0) {
            POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                VERTEX_assign_texture_coordinates(vertex, coordinate(random), coordinate(random));
            });
        }
    }
    assign_materials(mesh, materials, random);
    mark_sources(mesh);
    if (scene == Scene::repeated) {
        int32_t n = DLLIST_length(mesh->polygons);
        for (int again = 1 + below(3); again > 0; --again)
            MESH_add_polygon(mesh, static_cast<POLYGON *>(DLLIST_retrieve_nth_entry(mesh->polygons, below(n))));
    }
}

// The polygons a material lists, in list order, as a host sees them.
std::vector<std::vector<double>> listed_by(MATERIAL *material)
{
    std::vector<std::vector<double>> out;
    for (DLLIST *node = material->polygons; node != nullptr; node = node->next)
        out.push_back(contents(static_cast<POLYGON *>(node->entry)));
    return out;
}

// Two materials, each listing some polygons of another mesh at the tail of
// its list, so that the scene's polygons land ahead of them.
struct MaterialWorld {
    std::vector<MATERIAL *> materials{MATERIAL_construct("stone"), MATERIAL_construct("wood")};
    MESH *others = MESH_construct();
    MaterialWorld() { build_scene(others, Scene::triangles, 999, materials); }
    ~MaterialWorld()
    {
        MESH_destroy(others);
        for (MATERIAL *material : materials) MATERIAL_destroy(material);
    }
};

// Destroys the mesh one polygon at a time with the plain operations.
void reference_mesh_destroy(MESH *mesh)
{
    while (mesh->polygons != nullptr) {
        auto *polygon = static_cast<POLYGON *>(mesh->polygons->entry);
        MESH_remove_polygon(mesh, polygon);
        POLYGON_destroy(polygon);
    }
    MEM_free(mesh);
}

struct SceneCase {
    Scene scene;
    std::vector<double> tolerances;
};

const SceneCase scene_cases[] = {
    {Scene::boxes, {1e-9, 1.0, 2.0}}, {Scene::triangles, {1e-9}},   {Scene::repeated, {1e-9}},
    {Scene::floors, {1e-9, 0.0}},     {Scene::shared, {1e-9, 1.0}},
};

// ---- running on a thread with a small stack -------------------------------------


// Long enough that recursion one frame per level overflows the stack below,
// short enough that the quadratic work stays quick under the sanitizers.
constexpr int chain_length = 1000;
constexpr size_t small_stack = 64 * 1024;

// Triangles side by side in the plane z = 0: each level takes one as its
// splitter and passes the rest on as its front subtree.
MESH *coplanar_mesh(int count)
{
    MESH *mesh = MESH_construct();
    for (int i = 0; i < count; ++i) add_polygon(mesh, {{double(i), 0, 0}, {i + 1.0, 0, 0}, {double(i), 1, 0}});
    return mesh;
}

// ---- tests ------------------------------------------------------------------------

TEST(BsptreeConstruct, EmptyMeshGivesNoTree)
{
    MESH *mesh = MESH_construct();
    EXPECT_EQ(BSPTREE_construct(mesh, 3, 0.0), nullptr);
    EXPECT_EQ(BSPTREE_construct_best(mesh, 3, 0.0), nullptr);
    EXPECT_EQ(mesh->polygons, nullptr);
    MESH_destroy(mesh);
}

TEST(BsptreeConstruct, OnePolygonIsALeafAndKeepsItsRecord)
{
    MESH *mesh = MESH_construct();
    POLYGON *square = add_square_at(mesh, 0.0);
    BSPTREE *tree = BSPTREE_construct(mesh, 5, 1e-9);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->splitter, square);
    EXPECT_EQ(tree->front, nullptr);
    EXPECT_EQ(tree->back, nullptr);
    EXPECT_EQ(tree->reserved, 0);
    EXPECT_EQ(polygons_of(mesh), std::vector<POLYGON *>{square});
    EXPECT_EQ(square->references, 1);
    BSPTREE_destroy(tree);
    MESH_destroy(mesh);
}

TEST(BsptreeConstruct, IndexIsTakenModuloThePolygonCount)
{
    struct Case {
        uint32_t index;
        int32_t position;
    };
    // UINT32_MAX is divisible by 3: an unsigned remainder selects position 0.
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{7, 1}, Case{UINT32_MAX, 0}}) {
        MESH *mesh = MESH_construct();
        for (double z : {0.0, 1.0, 2.0}) add_square_at(mesh, z);
        auto *expected = static_cast<POLYGON *>(DLLIST_retrieve_nth_entry(mesh->polygons, c.position));
        BSPTREE *tree = BSPTREE_construct(mesh, c.index, 1e-9);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->splitter, expected) << "index " << c.index;
        BSPTREE_destroy(tree);
        MESH_destroy(mesh);
    }
}

TEST(BsptreeConstruct, PolygonInFrontBecomesACopyInTheFrontSubtree)
{
    MESH *mesh = MESH_construct();
    POLYGON *upper = add_square_at(mesh, 1.0);
    POLYGON *lower = add_square_at(mesh, 0.0); // list: lower, upper
    std::vector<double> upper_contents = contents(upper);

    BSPTREE *tree = BSPTREE_construct(mesh, 0, 1e-9);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->splitter, lower);
    EXPECT_EQ(tree->back, nullptr);
    ASSERT_NE(tree->front, nullptr);
    POLYGON *copy = tree->front->splitter;
    EXPECT_EQ(contents(copy), upper_contents);
    EXPECT_EQ(tree->front->front, nullptr);
    EXPECT_EQ(tree->front->back, nullptr);
    // The front mesh is merged in ahead of the splitter that stayed.
    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{copy, lower}));
    EXPECT_EQ(copy->references, 1);
    BSPTREE_destroy(tree);
    MESH_destroy(mesh);
}

TEST(BsptreeConstruct, StraddlingPolygonIsCutIntoOnePieceOnEachSide)
{
    MESH *mesh = MESH_construct();
    add_polygon(mesh, {{0, 0.5, -1}, {1, 0.5, -1}, {1, 0.5, 1}, {0, 0.5, 1}});
    POLYGON *floor = add_square_at(mesh, 0.0);

    BSPTREE *tree = BSPTREE_construct(mesh, 0, 1e-9);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->splitter, floor);
    ASSERT_NE(tree->front, nullptr);
    ASSERT_NE(tree->back, nullptr);
    POLYGON *upper = tree->front->splitter;
    POLYGON *lower = tree->back->splitter;
    double upper_top = -1, lower_bottom = 1;
    POLYGON_for_each_vertex(upper, [&](VERTEX *vertex) {
        EXPECT_GE(vertex->position.z, 0.0);
        upper_top = std::max(upper_top, vertex->position.z);
    });
    POLYGON_for_each_vertex(lower, [&](VERTEX *vertex) {
        EXPECT_LE(vertex->position.z, 0.0);
        lower_bottom = std::min(lower_bottom, vertex->position.z);
    });
    EXPECT_EQ(upper_top, 1.0);
    EXPECT_EQ(lower_bottom, -1.0);
    // Back pieces are merged last, so they lead the list.
    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{lower, upper, floor}));
    BSPTREE_destroy(tree);
    MESH_destroy(mesh);
}

TEST(BsptreeConstructDeathTest, SplitterWithoutVerticesEndsTheProcess)
{
    MESH *mesh = MESH_construct();
    MESH_add_polygon(mesh, POLYGON_construct());
    EXPECT_FATAL(BSPTREE_construct(mesh, 0, 0.0), "BSPTREE_construct: splitter has no vertices!");
    EXPECT_FATAL(BSPTREE_construct_best(mesh, 1, 0.0), "BSPTREE_construct_best: splitter has no vertices!");
    MESH_destroy(mesh);
}

TEST(BsptreeConstructBest, ChoosesTheMiddlePolygonOrIndexZeroWithoutRounds)
{
    struct Case {
        uint32_t count;
        int32_t position;
    };
    for (Case c : {Case{0, 0}, Case{1, 1}, Case{4, 1}}) {
        MESH *mesh = MESH_construct();
        for (double z : {0.0, 1.0, 2.0, 3.0}) add_square_at(mesh, z);
        auto *expected = static_cast<POLYGON *>(DLLIST_retrieve_nth_entry(mesh->polygons, c.position));
        BSPTREE *tree = BSPTREE_construct_best(mesh, c.count, 1e-9);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->splitter, expected) << "count " << c.count;
        BSPTREE_destroy(tree);
        MESH_destroy(mesh);
    }
}

// The work-stack construction builds the tree, the mesh's list order and the
// splitters of the recursive definition.
TEST(BsptreeConstruct, MatchesTheRecursiveConstructionOnRandomScenes)
{
    for (const SceneCase &scene_case : scene_cases) {
        for (uint32_t seed = 0; seed < 60; ++seed) {
            for (double tolerance : scene_case.tolerances) {
                SCOPED_TRACE("scene " + std::to_string(int(scene_case.scene)) + " seed " + std::to_string(seed) +
                             " tolerance " + std::to_string(tolerance));
                MaterialWorld world, reference_world;
                MESH *mesh = MESH_construct();
                MESH *reference_mesh = MESH_construct();
                build_scene(mesh, scene_case.scene, seed, world.materials, world.others);
                build_scene(reference_mesh, scene_case.scene, seed, reference_world.materials, reference_world.others);
                std::mt19937 random(seed * 7 + 1);
                bool best = random() % 4 == 0;
                uint32_t index = best ? random() % 3 : random() % 40;
                int32_t n = DLLIST_length(mesh->polygons);
                POLYGON *root_splitter =
                    best ? nullptr
                         : static_cast<POLYGON *>(DLLIST_retrieve_nth_entry(mesh->polygons, int32_t(index % n)));

                BSPTREE *tree =
                    best ? BSPTREE_construct_best(mesh, index, tolerance) : BSPTREE_construct(mesh, index, tolerance);
                BSPTREE *expected = best ? reference_construct_best(reference_mesh, index, tolerance)
                                         : reference_construct(reference_mesh, index, tolerance);

                EXPECT_EQ(first_difference(tree, expected), "");
                EXPECT_EQ(contents_of(mesh), contents_of(reference_mesh));
                EXPECT_EQ(contents_of(world.others), contents_of(reference_world.others));
                if (root_splitter != nullptr) {
                    EXPECT_EQ(tree->splitter, root_splitter);
                }
                if (scene_case.scene != Scene::repeated && scene_case.scene != Scene::shared) {
                    // Each polygon left in the mesh is the splitter of one node.
                    std::vector<BSPTREE *> nodes = nodes_of(tree);
                    std::set<POLYGON *> splitters;
                    for (BSPTREE *node : nodes) splitters.insert(node->splitter);
                    std::vector<POLYGON *> held = polygons_of(mesh);
                    EXPECT_EQ(splitters, std::set<POLYGON *>(held.begin(), held.end()));
                    EXPECT_EQ(nodes.size(), held.size());
                    for (POLYGON *polygon : held) EXPECT_EQ(polygon->references, 1);
                }
                // Each material lists the same polygons in the same order,
                // also once the meshes are gone.
                for (size_t m = 0; m < world.materials.size(); ++m)
                    EXPECT_EQ(listed_by(world.materials[m]), listed_by(reference_world.materials[m])) << m;
                BSPTREE_destroy(tree);
                reference_destroy(expected);
                MESH_destroy(mesh);
                reference_mesh_destroy(reference_mesh);
                for (size_t m = 0; m < world.materials.size(); ++m)
                    EXPECT_EQ(listed_by(world.materials[m]), listed_by(reference_world.materials[m])) << m;
            }
        }
    }
}

// Built on several threads, with the levels near the root split in rounds
// and the rest built whole, the tree, the mesh's list and every material's
// list (the tail another mesh holds included) are those of one thread, on
// the random scenes and on scenes like real models.
TEST(BsptreeConstruct, ThreadsGiveTheOneThreadResult)
{
    struct ThreadCase {
        unsigned threads;
        size_t least_items; // 1: every level that can be split in rounds is
    };
    const ThreadCase thread_cases[] = {{2, 1}, {4, 3}, {7, 1}};
    struct Built {
        MaterialWorld world;
        MESH *mesh = MESH_construct();
        BSPTREE *tree = nullptr;
    };
    auto compare = [&](const std::function<void(Built &)> &make, uint32_t index, double tolerance) {
        Built one;
        make(one);
        one.tree = BSPTREE_construct_on_threads(one.mesh, index, tolerance, 1, 1);
        for (const ThreadCase &c : thread_cases) {
            SCOPED_TRACE(std::to_string(c.threads) + " threads, least " + std::to_string(c.least_items));
            Built many;
            make(many);
            many.tree = BSPTREE_construct_on_threads(many.mesh, index, tolerance, c.threads, c.least_items);
            EXPECT_EQ(first_difference(many.tree, one.tree), "");
            EXPECT_EQ(contents_of(many.mesh), contents_of(one.mesh));
            for (size_t m = 0; m < one.world.materials.size(); ++m)
                EXPECT_EQ(listed_by(many.world.materials[m]), listed_by(one.world.materials[m])) << m;
            BSPTREE_destroy(many.tree);
            MESH_destroy(many.mesh);
        }
        BSPTREE_destroy(one.tree);
        MESH_destroy(one.mesh);
    };
    for (const SceneCase &scene_case : scene_cases) {
        for (uint32_t seed = 0; seed < 12; ++seed) {
            SCOPED_TRACE("scene " + std::to_string(int(scene_case.scene)) + " seed " + std::to_string(seed));
            compare([&](Built &b) { build_scene(b.mesh, scene_case.scene, seed, b.world.materials, b.world.others); },
                    seed % 5, scene_case.tolerances[0]);
        }
    }
    for (uint32_t seed = 0; seed < 3; ++seed) {
        SCOPED_TRACE("realistic scene " + std::to_string(seed));
        compare([&](Built &b) { realistic::build_scene(b.mesh, seed, 10, b.world.materials[seed % 2]); }, seed, 1e-6);
    }
}

TEST(BsptreeConstruct, ChainAsDeepAsItsPolygonsBuildsAndDestroysOnASmallStack)
{
    MESH *mesh = coplanar_mesh(chain_length);
    BSPTREE *tree = nullptr;
    ASSERT_TRUE(run_with_stack(small_stack, [&] { tree = BSPTREE_construct(mesh, 0, 1e-9); }));

    int depth = 0;
    bool only_fronts = true;
    for (BSPTREE *node = tree; node != nullptr; node = node->front) {
        ++depth;
        only_fronts = only_fronts && node->back == nullptr;
    }
    EXPECT_EQ(depth, chain_length);
    EXPECT_TRUE(only_fronts);
    EXPECT_EQ(DLLIST_length(mesh->polygons), chain_length);

    ASSERT_TRUE(run_with_stack(small_stack, [&] { BSPTREE_destroy(tree); }));
    MESH_destroy(mesh);
}

// Shows that the small stack above is small enough to matter: the recursive
// construction cannot build the same chain on it.
TEST(BsptreeConstructDeathTest, RecursionOverflowsTheSmallStackOnTheChain)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MESH *mesh = coplanar_mesh(chain_length);
            run_with_stack(small_stack, [&] { reference_construct(mesh, 0, 1e-9); });
        },
        "");
}

TEST(BsptreeDestroy, LeavesTheMeshIntact)
{
    BSPTREE_destroy(nullptr);
    MESH *mesh = MESH_construct();
    build_scene(mesh, Scene::triangles, 11);
    BSPTREE *tree = BSPTREE_construct(mesh, 2, 1e-9);
    ASSERT_NE(tree, nullptr);
    std::vector<POLYGON *> held = polygons_of(mesh);
    std::vector<std::vector<double>> held_contents = contents_of(mesh);

    BSPTREE_destroy(tree);
    EXPECT_EQ(polygons_of(mesh), held);
    EXPECT_EQ(contents_of(mesh), held_contents);
    for (POLYGON *polygon : held) EXPECT_EQ(polygon->references, 1);
    MESH_destroy(mesh);
}

} // namespace
