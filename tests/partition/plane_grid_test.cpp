// Plane and grid cuts of meshes, grid cells, and the grid subdivision
// compared with the plain cell-by-cell walk on random meshes and grids.
#include "internal.h"
#include "support/builders.h"
#include "support/grid_reference.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A square in the plane x = at, spanning lo..hi in y and z.
POLYGON *square_at_x(double at, double lo, double hi)
{
    return polygon_through({{at, lo, lo}, {at, hi, lo}, {at, hi, hi}, {at, lo, hi}});
}

std::vector<CELL *> cells_of(DLLIST *list)
{
    std::vector<CELL *> out;
    for (DLLIST *node = list; node != nullptr; node = node->next) out.push_back(static_cast<CELL *>(node->entry));
    return out;
}

// A mesh holding the given polygons, added in order (so listed in reverse).
MESH *mesh_of(const std::vector<POLYGON *> &polygons)
{
    MESH *mesh = MESH_construct();
    for (POLYGON *polygon : polygons) MESH_add_polygon(mesh, polygon);
    return mesh;
}

MESH *box_mesh(Point lo, Point hi)
{
    MESH *mesh = MESH_construct();
    VECTOR min = vec(lo.x, lo.y, lo.z);
    VECTOR max = vec(hi.x, hi.y, hi.z);
    MESH_add_box(mesh, &min, &max, 0);
    return mesh;
}

// The distinct x values of all vertex positions.
std::set<double> x_values(MESH *mesh)
{
    std::set<double> out;
    for (POLYGON *polygon : polygons_of(mesh))
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) { out.insert(vertex->position.x); });
    return out;
}

// ---- cutting by a plane -----------------------------------------------------------

// The source polygons are also held by a second mesh, so they stay alive and
// show which of them the cut mesh still holds.
struct HeldElsewhere : ::testing::Test {
    MESH *mesh = nullptr;
    MESH *holder = nullptr;
    std::vector<POLYGON *> originals;

    void hold(MESH *source)
    {
        mesh = source;
        originals = polygons_of(mesh);
        holder = mesh_of(originals);
    }

    void expect_all_replaced()
    {
        std::vector<POLYGON *> now = polygons_of(mesh);
        for (POLYGON *original : originals) {
            EXPECT_EQ(original->references, 1);
            for (POLYGON *polygon : now) EXPECT_NE(polygon, original);
        }
        for (POLYGON *polygon : now) EXPECT_EQ(polygon->references, 1);
    }

    void TearDown() override
    {
        MESH_destroy(mesh);
        MESH_destroy(holder);
    }
};

TEST_F(HeldElsewhere, APlaneThatMissesTheMeshReplacesEveryPolygonByACopy)
{
    hold(box_mesh({0, 0, 0}, {1, 2, 3}));
    std::vector<std::vector<Point>> before;
    for (POLYGON *polygon : originals) {
        before.emplace_back();
        POLYGON_for_each_vertex(polygon, [&](VERTEX *v) {
            before.back().push_back({v->position.x, v->position.y, v->position.z});
        });
    }
    MESH_partition_with_plane(mesh, 1, 0, 0, -5, 0);
    expect_all_replaced();
    // Each copy goes to the head as its source is reached, so the list ends
    // up in the reverse of the source order.
    std::vector<POLYGON *> now = polygons_of(mesh);
    ASSERT_EQ(now.size(), originals.size());
    for (size_t i = 0; i < now.size(); ++i) {
        std::vector<Point> ring;
        POLYGON_for_each_vertex(now[now.size() - 1 - i], [&](VERTEX *v) {
            ring.push_back({v->position.x, v->position.y, v->position.z});
        });
        ASSERT_EQ(ring.size(), before[i].size());
        for (size_t k = 0; k < ring.size(); ++k) {
            EXPECT_EQ(ring[k].x, before[i][k].x);
            EXPECT_EQ(ring[k].y, before[i][k].y);
            EXPECT_EQ(ring[k].z, before[i][k].z);
        }
    }
}

TEST_F(HeldElsewhere, APlaneThroughTheMiddleOfAQuadDoublesIt)
{
    hold(mesh_of({polygon_through({{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}})}));
    MESH_partition_with_plane(mesh, 1, 0, 0, -1, 0);
    expect_all_replaced();
    std::vector<POLYGON *> now = polygons_of(mesh);
    ASSERT_EQ(now.size(), 2u);
    // Front piece added first, back piece second, so the back piece leads.
    EXPECT_EQ(POLYGON_side_of_plane(now[0], 1, 0, 0, -1, 0), PLANE_BACK);
    EXPECT_EQ(POLYGON_side_of_plane(now[1], 1, 0, 0, -1, 0), PLANE_FRONT);
    for (POLYGON *piece : now) EXPECT_EQ(POLYGON_vertex_count(piece), 4);
}

// The material lists after a cut hold the pieces newest first ahead of the
// polygons of other meshes, exactly as the walk that searches each list for
// each replaced polygon leaves them.
TEST(MeshPartitionWithPlane, MaterialListsMatchThePlainWalk)
{
    auto build = [](uint32_t seed, MESH *mesh, MESH *others, const std::vector<MATERIAL *> &materials) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> coordinate(-4.0, 4.0);
        auto triangle = [&](int32_t id) {
            POLYGON *polygon = polygon_through({{coordinate(random), coordinate(random), coordinate(random)},
                                                {coordinate(random), coordinate(random), coordinate(random)},
                                                {coordinate(random), coordinate(random), coordinate(random)}});
            polygon->face_number = id;
            uint32_t pick = random() % (materials.size() + 1);
            if (pick < materials.size()) POLYGON_assign_material(polygon, materials[pick]);
            return polygon;
        };
        int32_t id = 0;
        for (int i = 0; i < 5; ++i) MESH_add_polygon(others, triangle(id++));
        for (int i = 0; i < 60; ++i) MESH_add_polygon(random() % 5 == 0 ? others : mesh, triangle(id++));
    };
    for (uint32_t seed = 0; seed < 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::vector<MATERIAL *> fast{MATERIAL_construct("stone"), MATERIAL_construct("wood")};
        std::vector<MATERIAL *> plain{MATERIAL_construct("stone"), MATERIAL_construct("wood")};
        MESH *mesh = MESH_construct(), *others = MESH_construct();
        MESH *reference = MESH_construct(), *reference_others = MESH_construct();
        build(seed, mesh, others, fast);
        build(seed, reference, reference_others, plain);

        MESH_partition_with_plane(mesh, 1, 0, 0, -0.5, 1e-9);
        for (DLLIST *node = reference->polygons; node != nullptr;) {
            DLLIST *following = node->next;
            auto *polygon = static_cast<POLYGON *>(node->entry);
            POLYGON *front = nullptr, *back = nullptr;
            POLYGON_partition_with_plane(polygon, 1, 0, 0, -0.5, 1e-9, &front, &back);
            if (front != nullptr) MESH_add_polygon(reference, front);
            if (back != nullptr) MESH_add_polygon(reference, back);
            MESH_remove_polygon(reference, polygon);
            POLYGON_destroy(polygon);
            node = following;
        }
        for (size_t m = 0; m < fast.size(); ++m)
            EXPECT_EQ(face_numbers_listed_by(fast[m]), face_numbers_listed_by(plain[m])) << m;

        MESH_destroy(mesh);
        while (reference->polygons != nullptr) {
            auto *polygon = static_cast<POLYGON *>(reference->polygons->entry);
            MESH_remove_polygon(reference, polygon);
            POLYGON_destroy(polygon);
        }
        MEM_free(reference);
        for (size_t m = 0; m < fast.size(); ++m)
            EXPECT_EQ(face_numbers_listed_by(fast[m]), face_numbers_listed_by(plain[m])) << m;
        MESH_destroy(others);
        MESH_destroy(reference_others);
        for (MATERIAL *material : fast) MATERIAL_destroy(material);
        for (MATERIAL *material : plain) MATERIAL_destroy(material);
    }
}

// ---- cutting by a grid ---------------------------------------------------------------

TEST(MeshPartitionWith3DGrid, CutsOnlyAtTheGridPlanesInsideTheBoundingBox)
{
    // The box runs from x = 0.5 to 2.5 and lies within one y and z slab:
    // the grid cuts at x = 1 and x = 2 only, so each of the four long faces
    // becomes three pieces and the two end faces stay whole.
    MESH *mesh = box_mesh({0.5, 0.5, 0.5}, {2.5, 0.7, 0.7});
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(1, 1, 1);
    MESH_partition_with_3D_grid(mesh, &origin, &spacing, 0);
    EXPECT_EQ(DLLIST_length(mesh->polygons), 14);
    EXPECT_EQ(x_values(mesh), (std::set<double>{0.5, 1, 2, 2.5}));
    for (POLYGON *polygon : polygons_of(mesh)) {
        for (double at : {1.0, 2.0}) EXPECT_NE(POLYGON_side_of_plane(polygon, 1, 0, 0, -at, 0), PLANE_SPANNING);
    }
    MESH_destroy(mesh);
}

TEST(MeshPartitionWith3DGrid, FindsTheGridValuesByStepping)
{
    // From an origin far above, below and on the grid, the same planes are found.
    for (double origin_x : {100.0, -37.0, 0.0}) {
        MESH *mesh = box_mesh({0.5, 0.5, 0.5}, {2.5, 0.7, 0.7});
        VECTOR origin = vec(origin_x, 0, 0);
        VECTOR spacing = vec(1, 1, 1);
        MESH_partition_with_3D_grid(mesh, &origin, &spacing, 0);
        EXPECT_EQ(x_values(mesh), (std::set<double>{0.5, 1, 2, 2.5})) << origin_x;
        MESH_destroy(mesh);
    }
}

TEST_F(HeldElsewhere, AGridValueAtTheBoundingBoxMinimumIsCutToo)
{
    // Grid values 0 on every axis equal the minimum and are cut (the
    // polygons are replaced by copies); 1 equals the maximum and is not.
    hold(box_mesh({0, 0, 0}, {1, 1, 1}));
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(1, 1, 1);
    MESH_partition_with_3D_grid(mesh, &origin, &spacing, 0);
    expect_all_replaced();
    EXPECT_EQ(DLLIST_length(mesh->polygons), 6);
}

TEST(MeshPartitionWith3DGrid, LeavesAMeshWithoutPolygonsAlone)
{
    MESH *mesh = MESH_construct();
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(1, 1, 1);
    MESH_partition_with_3D_grid(mesh, &origin, &spacing, 0);
    EXPECT_EQ(mesh->polygons, nullptr);
    EXPECT_EQ(MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, 0, 0), nullptr);
    MESH_destroy(mesh);
}

// ---- cells -------------------------------------------------------------------------

TEST(CellConstruct, CopiesTheCornersAndHoldsTheHitsInReverseSourceOrder)
{
    POLYGON *inside_a = square_at_x(0.5, 0.2, 0.8);
    POLYGON *outside = square_at_x(3, 0.2, 0.8);
    POLYGON *inside_b = square_at_x(0.25, 0.2, 0.8);
    MESH *mesh = mesh_of({inside_b, outside, inside_a}); // listed inside_a, outside, inside_b
    VECTOR min = vec(0, 0, 0);
    VECTOR max = vec(1, 1, 1);
    min.index = 7;
    max.count = 3;
    CELL *cell = CELL_construct(mesh, &min, &max, FACE_FLAG_MIN_Y | FACE_FLAG_MAX_Z, 0);
    EXPECT_EQ(cell->type, CELL_TYPE);
    EXPECT_EQ(cell->index, 0);
    EXPECT_EQ(cell->reserved, 0);
    EXPECT_EQ(cell->face_flags, FACE_FLAG_MIN_Y | FACE_FLAG_MAX_Z);
    EXPECT_EQ(cell->min.type, VECTOR_TYPE);
    EXPECT_EQ(cell->min.index, 7);
    EXPECT_EQ(cell->max.count, 3);
    EXPECT_EQ(cell->max.x, 1);
    EXPECT_EQ(polygons_of(cell->mesh), (std::vector<POLYGON *>{inside_b, inside_a}));
    EXPECT_EQ(inside_a->references, 2);
    EXPECT_EQ(outside->references, 1);
    CELL_destroy(cell);
    EXPECT_EQ(inside_a->references, 1);
    CELL_destroy(nullptr);
    MESH_destroy(mesh);
}

// ---- sorting into grid cells --------------------------------------------------------

TEST(MeshSubdivideUsing3DGrid, MakesOneCellPerGridBoxOverTheBoundingBox)
{
    // Whatever the origin, the grid values over the box are 0, 1, 2 in x and
    // 0 in y and z; the head of the list is the cell made last.
    for (double origin_x : {0.0, 100.0, -41.0}) {
        MESH *mesh = box_mesh({0.5, 0.5, 0.5}, {2.5, 0.7, 0.7});
        VECTOR origin = vec(origin_x, 0, 0);
        VECTOR spacing = vec(1, 1, 1);
        DLLIST *list = MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, FACE_FLAG_MIN_X, 0);
        std::vector<CELL *> cells = cells_of(list);
        ASSERT_EQ(cells.size(), 3u) << origin_x;
        const double expected_x[] = {2, 1, 0};
        const size_t expected_polygons[] = {5, 4, 5};
        for (size_t i = 0; i < cells.size(); ++i) {
            CELL *cell = cells[i];
            EXPECT_EQ(cell->min.x, expected_x[i]);
            EXPECT_EQ(cell->max.x, expected_x[i] + 1);
            EXPECT_EQ(cell->min.y, 0);
            EXPECT_EQ(cell->max.z, 1);
            EXPECT_EQ(cell->min.index, -1);
            EXPECT_EQ(cell->max.count, 0);
            EXPECT_EQ(cell->face_flags, FACE_FLAG_MIN_X);
            EXPECT_EQ(polygons_of(cell->mesh).size(), expected_polygons[i]) << "cell " << i;
        }
        destroy_cells(list);
        MESH_destroy(mesh);
    }
}

TEST(MeshSubdivideUsing3DGrid, AFaceFlagGivesAPolygonOnASharedPlaneToOneCell)
{
    struct Case {
        int32_t flags;
        bool lower, upper;
    };
    const Case cases[] = {
        {0, false, false},
        {FACE_FLAG_MAX_X, true, false},
        {FACE_FLAG_MIN_X, false, true},
        {FACE_FLAG_MIN_X | FACE_FLAG_MAX_X, true, true},
    };
    for (const Case &c : cases) {
        POLYGON *shared = square_at_x(1, 0.2, 0.8);
        MESH *mesh = mesh_of({square_at_x(0.5, 0.2, 0.8), shared, square_at_x(1.5, 0.2, 0.8)});
        VECTOR origin = vec(0, 0, 0);
        VECTOR spacing = vec(1, 1, 1);
        DLLIST *list = MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, c.flags, 0);
        std::vector<CELL *> cells = cells_of(list);
        ASSERT_EQ(cells.size(), 2u);
        auto holds = [&](CELL *cell) {
            for (POLYGON *polygon : polygons_of(cell->mesh))
                if (polygon == shared) return true;
            return false;
        };
        EXPECT_EQ(holds(cells[1]), c.lower) << c.flags;
        EXPECT_EQ(holds(cells[0]), c.upper) << c.flags;
        EXPECT_EQ(shared->references, 1 + int(c.lower) + int(c.upper));
        destroy_cells(list);
        MESH_destroy(mesh);
    }
}

// Sixteen squares, one inside each 5 x 5 square of 0..20 in x and y, in the
// plane z = at.
MESH *flat_scene(double at)
{
    MESH *mesh = MESH_construct();
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            double x = 5.0 * i, y = 5.0 * j;
            MESH_add_polygon(
                mesh,
                polygon_through({{x + 1, y + 1, at}, {x + 4, y + 1, at}, {x + 4, y + 4, at}, {x + 1, y + 4, at}}));
        }
    }
    return mesh;
}

TEST(MeshSubdivideUsing3DGrid, AFlatMeshInAGridPlaneGetsOneLayerOfCells)
{
    // The layer runs from the plane the mesh lies in up to the next grid
    // value; the squares lie in its minimum face, so that face's flag decides.
    struct Case {
        double at;
        int32_t flags;
        size_t per_cell;
    };
    const Case cases[] = {
        {0, FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z, 1},
        {0, FACE_FLAG_MIN_Z, 1},
        {0, FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y, 0},
        {0, FACE_FLAG_MAX_Z, 0},
        {0, 0, 0},
        {0.5, FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z, 1}, // inside the layer: as before
        {0.5, 0, 1},
        {-5, FACE_FLAG_MIN_Z, 1}, // another grid plane: the layer starts there
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "z = " << c.at << ", flags " << c.flags);
        MESH *mesh = flat_scene(c.at);
        VECTOR origin = vec(0, 0, 0);
        VECTOR spacing = vec(5, 5, 5);
        DLLIST *list = MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, c.flags, 1e-6);
        std::vector<CELL *> cells = cells_of(list);
        ASSERT_EQ(cells.size(), 16u);
        double bottom = c.at == 0.5 ? 0 : c.at;
        for (CELL *cell : cells) {
            EXPECT_EQ(cell->min.z, bottom);
            EXPECT_EQ(cell->max.z, bottom + 5);
            EXPECT_EQ(polygons_of(cell->mesh).size(), c.per_cell);
        }
        EXPECT_EQ(cells.back()->min.x, 0);
        EXPECT_EQ(cells.back()->min.y, 0);
        EXPECT_EQ(cells.front()->min.x, 15);
        EXPECT_EQ(cells.front()->min.y, 15);
        destroy_cells(list);
        MESH_destroy(mesh);
    }
}

TEST(MeshSubdivideUsing3DGridDeathTest, TheCellLimitCountsTheLayerOfAFlatMesh)
{
    // 10^4 x 10^4 boxes in x and y, one layer in z: more cells than allowed,
    // refused before any is made.
    MESH *mesh = flat_scene(0);
    VECTOR origin = vec(0, 0, 0);
    VECTOR fine = vec(0.002, 0.002, 1);
    EXPECT_FATAL(GRID_check_work("MESH_subdivide_using_3D_grid", mesh, &origin, &fine, true),
                 "MESH_subdivide_using_3D_grid: more than 67108864 grid cells!");
    VECTOR coarse = vec(0.01, 0.01, 1); // 2,000 x 2,000 x 1 cells: allowed
    GRID_check_work("MESH_subdivide_using_3D_grid", mesh, &origin, &coarse, true);
    MESH_destroy(mesh);
}

TEST(MeshSubdivideUsing3DGrid, CellsShareThePolygonsOfTheSourceMesh)
{
    POLYGON *lower = square_at_x(0.5, 0.2, 0.8);
    POLYGON *shared = square_at_x(1, 0.2, 0.8);
    MESH *mesh = mesh_of({lower, shared, square_at_x(1.5, 0.2, 0.8)});
    VECTOR origin = vec(0, 0, 0);
    VECTOR spacing = vec(1, 1, 1);
    DLLIST *list = MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, FACE_FLAG_MIN_X | FACE_FLAG_MAX_X, 0);
    std::vector<CELL *> cells = cells_of(list);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(shared->references, 3);
    CELL_destroy(cells[0]);
    EXPECT_EQ(shared->references, 2);
    EXPECT_EQ(polygons_of(cells[1]->mesh), (std::vector<POLYGON *>{lower, shared}));
    // With the source mesh gone the remaining cell still holds it.
    MESH_destroy(mesh);
    EXPECT_EQ(shared->references, 1);
    EXPECT_EQ(POLYGON_vertex_count(shared), 4);
    CELL_destroy(cells[1]);
    DLLIST_destroy(list);
}

// ---- refused grids --------------------------------------------------------------------

TEST(GridDeathTest, RefusesSpacingThatCannotStep)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        VECTOR spacing;
    };
    const Case cases[] = {{vec(0, 1, 1)}, {vec(1, -1, 1)}, {vec(1, 1, nan)}, {vec(1, 1, -0.0)}};
    MESH *mesh = box_mesh({0, 0, 0}, {1, 1, 1});
    MESH *empty = MESH_construct();
    VECTOR origin = vec(0, 0, 0);
    for (const Case &c : cases) {
        VECTOR spacing = c.spacing;
        EXPECT_FATAL(MESH_partition_with_3D_grid(mesh, &origin, &spacing, 0),
                     "MESH_partition_with_3D_grid: spacing must be greater than zero!");
        EXPECT_FATAL(MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, 0, 0),
                     "MESH_subdivide_using_3D_grid: spacing must be greater than zero!");
        // The spacing is checked before the mesh is looked at.
        EXPECT_FATAL(MESH_subdivide_using_3D_grid(empty, &origin, &spacing, 0, 0),
                     "MESH_subdivide_using_3D_grid: spacing must be greater than zero!");
    }
    VECTOR spacing = vec(1, 1, 1);
    EXPECT_FATAL(MESH_partition_with_3D_grid(mesh, nullptr, &spacing, 0),
                 "MESH_partition_with_3D_grid: null input pointer!");
    EXPECT_FATAL(MESH_subdivide_using_3D_grid(mesh, &origin, nullptr, 0, 0),
                 "MESH_subdivide_using_3D_grid: null input pointer!");
    MESH_destroy(empty);
    MESH_destroy(mesh);
}

TEST(GridDeathTest, RefusesSteppingThatMakesNoProgress)
{
    // 1e20 - 1 == 1e20: stepping down from the origin would never reach the mesh.
    MESH *mesh = box_mesh({0, 0, 0}, {1, 1, 1});
    VECTOR far = vec(0, 1e20, 0);
    VECTOR spacing = vec(1, 1, 1);
    EXPECT_FATAL(MESH_partition_with_3D_grid(mesh, &far, &spacing, 0),
                 "MESH_partition_with_3D_grid: grid stepping makes no progress!");
    EXPECT_FATAL(MESH_subdivide_using_3D_grid(mesh, &far, &spacing, 0, 0),
                 "MESH_subdivide_using_3D_grid: grid stepping makes no progress!");
    // A spacing lost against the mesh's coordinates stalls the walk over the box.
    MESH *wide = box_mesh({0, 0, 1e17}, {1, 1, 1e17 + 64});
    VECTOR origin = vec(0, 0, 1e17);
    VECTOR tiny = vec(1, 1, 1);
    EXPECT_FATAL(MESH_partition_with_3D_grid(wide, &origin, &tiny, 0),
                 "MESH_partition_with_3D_grid: grid stepping makes no progress!");
    EXPECT_FATAL(MESH_subdivide_using_3D_grid(wide, &origin, &tiny, 0, 0),
                 "MESH_subdivide_using_3D_grid: grid stepping makes no progress!");
    MESH_destroy(wide);
    MESH_destroy(mesh);
}

// ---- the fast subdivision against the cell-by-cell walk ---------------------------------

bool same_corner(const VECTOR &a, const VECTOR &b)
{
    return a.type == b.type && a.index == b.index && a.count == b.count && a.x == b.x && a.y == b.y && a.z == b.z;
}

// One random scene: values on the grid, values at the tolerance from it,
// values just off it, and free values; flat polygons in grid planes; now and
// then a polygon without vertices, or with coordinates that are not numbers.
struct Scene {
    VECTOR origin, spacing;
    double tolerance;
    int32_t flags;
    MESH *mesh;
};

// One of the values, chosen evenly.
double pick_one(std::mt19937 &random, std::initializer_list<double> values)
{
    std::vector<double> v(values);
    return v[std::uniform_int_distribution<size_t>(0, v.size() - 1)(random)];
}

// True with probability p.
bool with_chance(std::mt19937 &random, double p)
{
    return std::uniform_real_distribution<double>(0, 1)(random) < p;
}

Scene random_scene(std::mt19937 &random)
{
    auto pick = [&](std::initializer_list<double> values) { return pick_one(random, values); };
    auto chance = [&](double p) { return with_chance(random, p); };
    Scene scene{};
    double spacing[3], origin[3];
    for (int axis = 0; axis < 3; ++axis) {
        spacing[axis] = pick({1, 0.5, 0.25, 0.1, 0.3, 0.7, 2});
        origin[axis] = pick({0, 0.125, -3.5, 0.05, 17, -0.3});
    }
    VECTOR_initialize(&scene.spacing, spacing[0], spacing[1], spacing[2]);
    VECTOR_initialize(&scene.origin, origin[0], origin[1], origin[2]);
    scene.tolerance = pick({0, 0, 1e-9, 0.125, 0.25, 0.03, -0.125});
    // All six flags set give every cell the polygons that lie on all face
    // planes at once: those without vertices or with only unordered ones.
    scene.flags = chance(0.2) ? 63 : std::uniform_int_distribution<int32_t>(0, 63)(random);

    auto coordinate = [&](int axis) {
        int k = std::uniform_int_distribution<int>(-1, 5)(random);
        double on_grid = origin[axis] + k * spacing[axis];
        double roll = std::uniform_real_distribution<double>(0, 1)(random);
        if (roll < 0.35) return on_grid;
        if (roll < 0.55) return on_grid + (chance(0.5) ? scene.tolerance : -scene.tolerance);
        if (roll < 0.65) return std::nextafter(on_grid, chance(0.5) ? 1e300 : -1e300);
        return origin[axis] + std::uniform_real_distribution<double>(-1, 5)(random) * spacing[axis];
    };

    scene.mesh = MESH_construct();
    int count = std::uniform_int_distribution<int>(1, 40)(random);
    // Now and then the whole scene is flat, often in a grid plane.
    int scene_flat_axis = chance(0.15) ? std::uniform_int_distribution<int>(0, 2)(random) : -1;
    double scene_flat_value = scene_flat_axis >= 0 ? coordinate(scene_flat_axis) : 0;
    for (int i = 0; i < count; ++i) {
        int sides = std::uniform_int_distribution<int>(3, 4)(random);
        int flat_axis = chance(0.25) ? std::uniform_int_distribution<int>(0, 2)(random) : -1;
        double flat_value = flat_axis >= 0 ? coordinate(flat_axis) : 0;
        if (scene_flat_axis >= 0) {
            flat_axis = scene_flat_axis;
            flat_value = scene_flat_value;
        }
        std::vector<Point> points;
        for (int s = 0; s < sides; ++s) {
            double c[3];
            for (int axis = 0; axis < 3; ++axis) c[axis] = axis == flat_axis ? flat_value : coordinate(axis);
            points.push_back({c[0], c[1], c[2]});
        }
        MESH_add_polygon(scene.mesh, polygon_through(points));
    }
    // Added last, so they lead the list: the bounding box walk passes them
    // first and a not-a-number minimum is replaced by the polygons after them.
    if (chance(0.15)) MESH_add_polygon(scene.mesh, POLYGON_construct());
    double nan = std::numeric_limits<double>::quiet_NaN();
    if (chance(0.15)) {
        MESH_add_polygon(scene.mesh, polygon_through({{origin[0], nan, origin[2]},
                                                      {origin[0] + spacing[0], origin[1], origin[2]},
                                                      {origin[0], origin[1] + spacing[1], origin[2]}}));
    }
    if (chance(0.15))
        MESH_add_polygon(scene.mesh, polygon_through({{nan, nan, nan}, {nan, nan, nan}, {nan, nan, nan}}));
    return scene;
}

// A scene at large coordinates: huge spacings (the last grid box may end at
// infinity), coordinates far from the origin and small ones beside them, and
// a tolerance (of either sign) within a few units in the last place of the
// distance between a vertex and a grid value, so that the rounding of the
// face plane distances decides which boxes a polygon meets.
Scene wide_scene(std::mt19937 &random)
{
    auto pick = [&](std::initializer_list<double> values) { return pick_one(random, values); };
    auto chance = [&](double p) { return with_chance(random, p); };
    Scene scene{};
    // On a top axis the grid starts at 1.5e308 and its box ends at infinity.
    double spacing[3], origin[3];
    bool top[3];
    for (int axis = 0; axis < 3; ++axis) {
        top[axis] = chance(0.1);
        spacing[axis] = top[axis] ? 1e308 : pick({1.5e16, 4e15, 1e20, 3e300, 5e307});
        origin[axis] = top[axis] ? 1.5e308 : pick({3, -0.7, 0, 1e16 + 2});
    }
    VECTOR_initialize(&scene.spacing, spacing[0], spacing[1], spacing[2]);
    VECTOR_initialize(&scene.origin, origin[0], origin[1], origin[2]);
    scene.flags = std::uniform_int_distribution<int32_t>(0, 63)(random);

    auto grid_value = [&](int axis) {
        if (top[axis]) return pick({1.5e308, 5e307});
        return origin[axis] + std::uniform_int_distribution<int>(-2, 2)(random) * spacing[axis];
    };
    auto coordinate = [&](int axis) {
        if (top[axis]) return pick({1.5e308, std::nextafter(1.5e308, HUGE_VAL), 1.6e308, 1.7e308, DBL_MAX});
        double roll = std::uniform_real_distribution<double>(0, 1)(random);
        if (roll < 0.3) return grid_value(axis) + pick({0, 2, -2, 3, -0.3});
        if (roll < 0.45) return std::nextafter(grid_value(axis), chance(0.5) ? HUGE_VAL : -HUGE_VAL);
        if (roll < 0.7) return pick({-0.3, 1.7, 3, -1e16 - 2, 1e16});
        return std::uniform_real_distribution<double>(-2, 2)(random) * spacing[axis];
    };

    scene.mesh = MESH_construct();
    std::vector<std::pair<int, double>> used;
    int count = std::uniform_int_distribution<int>(1, 20)(random);
    for (int i = 0; i < count; ++i) {
        int flat_axis = chance(0.3) ? std::uniform_int_distribution<int>(0, 2)(random) : -1;
        double flat_value = flat_axis >= 0 ? coordinate(flat_axis) : 0;
        std::vector<Point> points;
        for (int s = 0; s < 3; ++s) {
            double c[3];
            for (int axis = 0; axis < 3; ++axis) {
                c[axis] = axis == flat_axis ? flat_value : coordinate(axis);
                used.push_back({axis, c[axis]});
            }
            points.push_back({c[0], c[1], c[2]});
        }
        MESH_add_polygon(scene.mesh, polygon_through(points));
    }
    auto [axis, value] = used[std::uniform_int_distribution<size_t>(0, used.size() - 1)(random)];
    double tolerance = std::fabs(grid_value(axis) - value);
    for (int ulps = std::uniform_int_distribution<int>(-3, 3)(random); ulps != 0; ulps += ulps > 0 ? -1 : 1)
        tolerance = std::nextafter(tolerance, ulps > 0 ? HUGE_VAL : 0.0);
    if (!std::isfinite(tolerance) || chance(0.1)) tolerance = 0;
    scene.tolerance = chance(0.2) ? -tolerance : tolerance;
    return scene;
}

// The fast subdivision and the cell-by-cell walk on one scene: the same
// cells with the same corners, each holding the same polygons in the same
// order, and the same references counts. Returns the number of hits.
int expect_same_subdivision(Scene &scene, const std::string &where)
{
    std::vector<POLYGON *> source = polygons_of(scene.mesh);
    std::vector<int32_t> before;
    for (POLYGON *polygon : source) before.push_back(polygon->references);

    DLLIST *fast =
        MESH_subdivide_using_3D_grid(scene.mesh, &scene.origin, &scene.spacing, scene.flags, scene.tolerance);
    std::vector<int32_t> after_fast;
    for (POLYGON *polygon : source) after_fast.push_back(polygon->references);
    DLLIST *plain = reference_subdivide(scene.mesh, &scene.origin, &scene.spacing, scene.flags, scene.tolerance);

    int hits = 0;
    std::vector<CELL *> fast_cells = cells_of(fast), plain_cells = cells_of(plain);
    EXPECT_EQ(fast_cells.size(), plain_cells.size()) << where;
    for (size_t i = 0; i < fast_cells.size() && i < plain_cells.size(); ++i) {
        CELL *a = fast_cells[i];
        CELL *b = plain_cells[i];
        EXPECT_TRUE(same_corner(a->min, b->min)) << where << " cell " << i;
        EXPECT_TRUE(same_corner(a->max, b->max)) << where << " cell " << i;
        EXPECT_EQ(a->face_flags, b->face_flags);
        EXPECT_EQ(a->type, b->type);
        EXPECT_EQ(polygons_of(a->mesh), polygons_of(b->mesh)) << where << " cell " << i;
        hits += static_cast<int>(polygons_of(b->mesh).size());
    }
    for (size_t k = 0; k < source.size(); ++k)
        EXPECT_EQ(after_fast[k] - before[k], source[k]->references - after_fast[k]) << where;
    destroy_cells(fast);
    destroy_cells(plain);
    for (size_t k = 0; k < source.size(); ++k) EXPECT_EQ(source[k]->references, before[k]) << where;
    return hits;
}

TEST(MeshSubdivideUsing3DGrid, EqualsTheCellByCellWalkAtLargeCoordinates)
{
    std::mt19937 random(7031);
    int compared_hits = 0;
    for (int round = 0; round < 800 && !HasFailure(); ++round) {
        Scene scene = wide_scene(random);
        compared_hits += expect_same_subdivision(scene, "round " + std::to_string(round));
        MESH_destroy(scene.mesh);
    }
    EXPECT_GT(compared_hits, 4000);
}

TEST(MeshSubdivideUsing3DGrid, FindsAHitThatOnlyTheRoundedFaceDistanceAllows)
{
    // Grid values 3 - 9007199254740994 and 3 along x. The triangle at
    // x = -9007199254740990 lies 2^53 + 3 below the upper cell's minimum
    // face, but that distance rounds to 2^53, the tolerance: the face test
    // puts the triangle on the face (all flags set), although its x plus the
    // tolerance is only 2.
    const double at = -9007199254740990.0;
    POLYGON *far = polygon_through({{at, 0, 0}, {at, 1, 0}, {at, 0, 1}});
    POLYGON *beyond = polygon_through({{10, 0, 0}, {10, 1, 0}, {10, 0, 1}});
    Scene scene{};
    scene.mesh = mesh_of({beyond, far}); // listed far, beyond
    VECTOR_initialize(&scene.origin, 3, 0, 0);
    VECTOR_initialize(&scene.spacing, 9007199254740994.0, 1, 1);
    scene.tolerance = 9007199254740992.0;
    scene.flags = 63;
    expect_same_subdivision(scene, "rounded face distance");
    DLLIST *list =
        MESH_subdivide_using_3D_grid(scene.mesh, &scene.origin, &scene.spacing, scene.flags, scene.tolerance);
    std::vector<CELL *> cells = cells_of(list);
    ASSERT_EQ(cells.size(), 2u);
    EXPECT_EQ(cells[0]->min.x, 3);
    EXPECT_EQ(polygons_of(cells[0]->mesh), (std::vector<POLYGON *>{beyond, far}));
    destroy_cells(list);
    MESH_destroy(scene.mesh);
}

TEST(MeshSubdivideUsing3DGrid, TakesTheBoundingBoxOfOneWalkOverSeveralTasks)
{
    // Triangles from x = -10 in the first task's polygons, from x = 0 in the
    // later ones. A coordinate that is not a number replaces the running
    // minimum and the next value replaces it, so the walk's minimum is the
    // least x after it: about 0 when it lies in a later task, -10 when in the
    // first (then the polygons after it start the minimum again).
    for (size_t unordered_at : {size_t(5), MESH_TASK_POLYGONS + 100}) {
        std::vector<POLYGON *> polygons;
        for (size_t i = 0; i < MESH_TASK_POLYGONS + 900; ++i) {
            double x = (i < MESH_TASK_POLYGONS ? -10.0 : 0.0) + double(i % 5);
            double y = double(i % 7);
            polygons.push_back(polygon_through({{x, y, 0}, {x + 0.5, y, 0}, {x, y + 0.5, 0.5}}));
        }
        // mesh_of lists the first polygon given last.
        std::reverse(polygons.begin(), polygons.end());
        nth(polygons[polygons.size() - 1 - unordered_at], 1)->position.x = std::nan("");
        Scene scene{vec(0.5, 0, 0), vec(1, 2, 1), 1e-6, 0x15, mesh_of(polygons)};
        expect_same_subdivision(scene, "not a number at " + std::to_string(unordered_at));
        MESH_destroy(scene.mesh);
    }
}

TEST(MeshSubdivideUsing3DGrid, EqualsTheCellByCellWalkOnRandomScenes)
{
    std::mt19937 random(20240611);
    int compared_cells = 0, compared_hits = 0;
    for (int round = 0; round < 400; ++round) {
        Scene scene = random_scene(random);
        std::vector<POLYGON *> source = polygons_of(scene.mesh);
        std::vector<int32_t> before;
        for (POLYGON *polygon : source) before.push_back(polygon->references);

        DLLIST *fast =
            MESH_subdivide_using_3D_grid(scene.mesh, &scene.origin, &scene.spacing, scene.flags, scene.tolerance);
        std::vector<int32_t> after_fast;
        for (POLYGON *polygon : source) after_fast.push_back(polygon->references);
        DLLIST *plain = reference_subdivide(scene.mesh, &scene.origin, &scene.spacing, scene.flags, scene.tolerance);

        std::string where = "round " + std::to_string(round);
        std::vector<CELL *> fast_cells = cells_of(fast), plain_cells = cells_of(plain);
        ASSERT_EQ(fast_cells.size(), plain_cells.size()) << where;
        for (size_t i = 0; i < fast_cells.size(); ++i) {
            CELL *a = fast_cells[i];
            CELL *b = plain_cells[i];
            ASSERT_TRUE(same_corner(a->min, b->min)) << where << " cell " << i;
            ASSERT_TRUE(same_corner(a->max, b->max)) << where << " cell " << i;
            EXPECT_EQ(a->face_flags, b->face_flags);
            EXPECT_EQ(a->type, b->type);
            ASSERT_EQ(polygons_of(a->mesh), polygons_of(b->mesh)) << where << " cell " << i;
            compared_hits += static_cast<int>(polygons_of(a->mesh).size());
        }
        compared_cells += static_cast<int>(fast_cells.size());
        for (size_t k = 0; k < source.size(); ++k) {
            EXPECT_EQ(after_fast[k] - before[k], source[k]->references - after_fast[k]) << where;
        }
        destroy_cells(fast);
        destroy_cells(plain);
        for (size_t k = 0; k < source.size(); ++k) EXPECT_EQ(source[k]->references, before[k]);
        MESH_destroy(scene.mesh);
    }
    // The scenes must exercise the comparison, not pass it vacuously.
    EXPECT_GT(compared_cells, 4000);
    EXPECT_GT(compared_hits, 4000);
}

} // namespace
