// Plane and grid cuts compared with the plain plane-by-plane walk on random
// scenes: the mesh's list, every piece, every material's list, the
// references counts and the polygons that other meshes still hold must come
// out exactly the same.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/realistic_scene.h"
#include "support/usable_cores.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// ---- the plain walk ---------------------------------------------------------------

// One whole-mesh cut: each polygon from the head, its front piece and then its
// back piece added at the head, the polygon removed and destroyed.
void plain_plane_cut(MESH *mesh, double a, double b, double c, double d, double tolerance)
{
    for (DLLIST *node = mesh->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        auto *polygon = static_cast<POLYGON *>(node->entry);
        POLYGON *front = nullptr, *back = nullptr;
        POLYGON_partition_with_plane(polygon, a, b, c, d, tolerance, &front, &back);
        if (front != nullptr) MESH_add_polygon(mesh, front);
        if (back != nullptr) MESH_add_polygon(mesh, back);
        MESH_remove_polygon(mesh, polygon);
        POLYGON_destroy(polygon);
        node = following;
    }
}

// The grid values by stepping from the origin over the bounding box taken
// once, then one whole-mesh cut per value: x, then y, then z.
void plain_grid_cut(MESH *mesh, const VECTOR &origin, const VECTOR &spacing, double tolerance)
{
    if (mesh->polygons == nullptr) return;
    VECTOR lo = vec(0, 0, 0), hi = vec(0, 0, 0);
    MESH_get_bounding_box(mesh, &lo, &hi);
    const double starts[3] = {origin.x, origin.y, origin.z};
    const double steps[3] = {spacing.x, spacing.y, spacing.z};
    const double lows[3] = {lo.x, lo.y, lo.z};
    const double highs[3] = {hi.x, hi.y, hi.z};
    for (int axis = 0; axis < 3; ++axis) {
        double p = starts[axis];
        while (p > lows[axis]) p -= steps[axis];
        while (p < lows[axis]) p += steps[axis];
        for (; p < highs[axis]; p += steps[axis]) {
            double n[3] = {0, 0, 0};
            n[axis] = 1;
            plain_plane_cut(mesh, n[0], n[1], n[2], -p, tolerance);
        }
    }
}

// ---- random scenes --------------------------------------------------------------------

// The cut mesh, another mesh that shares some of its polygons and holds some
// of its own, and two materials used by both.
struct World {
    std::vector<MATERIAL *> materials{MATERIAL_construct("stone"), MATERIAL_construct("wood")};
    MESH *mesh = MESH_construct();
    MESH *others = MESH_construct();
    VECTOR origin{}, spacing{};
    double tolerance = 0;

    World() = default;

    explicit World(uint32_t seed)
    {
        std::mt19937 random(seed);
        auto below = [&](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        auto unit = [&] { return std::uniform_real_distribution<double>(0, 1)(random); };
        const double spacings[] = {1, 0.5, 0.7, 2};
        const double tolerances[] = {0, 1e-9, 0.05, 0.25, -0.05};
        VECTOR_initialize(&spacing, spacings[below(4)], spacings[below(4)], spacings[below(4)]);
        VECTOR_initialize(&origin, below(7) - 3.0, 0.25 * below(3), -0.5 * below(3));
        tolerance = tolerances[below(5)];
        const double step[3] = {spacing.x, spacing.y, spacing.z};
        // On a grid value, at the tolerance from one, or anywhere.
        auto coordinate = [&](int axis) {
            double on_grid = below(5) * step[axis];
            double roll = unit();
            if (roll < 0.3) return on_grid;
            if (roll < 0.45) return on_grid + (below(2) == 0 ? tolerance : -tolerance);
            return 4.0 * unit();
        };
        int32_t orientation = below(2);
        int32_t face = 0;
        auto make = [&] {
            std::vector<Point> ring;
            int kind = below(7);
            if (kind == 6) { // a sliver across many planes of one axis, its far end on a grid value or not
                Point a{coordinate(0), coordinate(1), coordinate(2)};
                Point b{a.x + 0.3 * unit(), a.y + 0.3 * unit(), a.z};
                int axis = below(3);
                double reach = (10 + below(30)) * step[axis] + (below(2) == 0 ? 0.0 : tolerance);
                Point c = a;
                (axis == 0 ? c.x : (axis == 1 ? c.y : c.z)) += reach;
                ring = {a, b, c};
            } else if (kind == 0) { // a U shape in a random plane z = const
                double x = coordinate(0), y = coordinate(1), z = coordinate(2), s = 0.5 + unit();
                ring = {{x, y, z},
                        {x + 3 * s, y, z},
                        {x + 3 * s, y + 2 * s, z},
                        {x + 2 * s, y + 2 * s, z},
                        {x + 2 * s, y + s, z},
                        {x + s, y + s, z},
                        {x + s, y + 2 * s, z},
                        {x, y + 2 * s, z}};
            } else {
                for (int corner = 0; corner < (kind == 1 ? 4 : 3); ++corner)
                    ring.push_back({coordinate(0), coordinate(1), coordinate(2)});
            }
            POLYGON *polygon = polygon_through(ring);
            POLYGON_assign_orientation(polygon, orientation);
            polygon->face_number = face++;
            polygon->index = 1000 + polygon->face_number; // copies have 0
            POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                vertex->index = 7;
                vertex->u = 5; // meaningless without the flag: copies have 0
                if (below(2) == 0) VERTEX_assign_texture_coordinates(vertex, unit(), unit());
                if (below(3) == 0) {
                    const uint8_t colour[4] = {uint8_t(below(256)), uint8_t(below(256)), 9, 200};
                    VERTEX_assign_color(vertex, colour);
                }
                VERTEX_assign_visibility(vertex, below(2));
            });
            int pick = below(3);
            if (pick < 2) POLYGON_assign_material(polygon, materials[size_t(pick)]);
            return polygon;
        };
        for (int i = below(4); i > 0; --i) MESH_add_polygon(others, make());
        for (int i = 1 + below(40); i > 0; --i) {
            POLYGON *polygon = make();
            MESH_add_polygon(mesh, polygon);
            if (below(6) == 0) MESH_add_polygon(others, polygon);
            if (below(12) == 0) MESH_add_polygon(mesh, polygon);
        }
        for (int i = below(3); i > 0; --i) MESH_add_polygon(others, make());
        // Links inside the mesh and into the other mesh's polygons.
        discard_stdout([&] {
            MESH_link_all_adjacent_polygons(mesh, 1e-9);
            MESH_link_all_adjacent_polygons(others, 1e-9);
        });
    }

    ~World()
    {
        MESH_destroy(mesh);
        MESH_destroy(others);
        for (MATERIAL *material : materials) MATERIAL_destroy(material);
    }
};

// What a host can read of a polygon, links as the face number they lead to.
std::vector<double> contents(const POLYGON *polygon)
{
    std::vector<double> out{
        double(polygon->index), double(polygon->references),
        double(polygon->flags), double(polygon->face_number),
        polygon->normal.x,      polygon->material != nullptr ? double(polygon->material->name[0]) : 0.0};
    POLYGON_for_each_vertex(const_cast<POLYGON *>(polygon), [&](VERTEX *v) {
        out.insert(out.end(), {v->position.x, v->position.y, v->position.z, double(v->position.index),
                               double(v->attributes), v->u, v->v, double(v->color[0]), double(v->color[1]),
                               double(v->file_index), double(v->index), double(std::strlen(v->file_name)),
                               v->adjacent != nullptr ? double(v->adjacent->polygon->face_number) : -1.0});
    });
    return out;
}

std::vector<std::vector<double>> listed(DLLIST *list)
{
    std::vector<std::vector<double>> out;
    for (DLLIST *node = list; node != nullptr; node = node->next)
        out.push_back(contents(static_cast<const POLYGON *>(node->entry)));
    return out;
}

void expect_same_worlds(const World &fast, const World &plain, const std::string &where)
{
    EXPECT_EQ(listed(fast.mesh->polygons), listed(plain.mesh->polygons)) << where;
    EXPECT_EQ(listed(fast.others->polygons), listed(plain.others->polygons)) << where;
    for (size_t m = 0; m < fast.materials.size(); ++m)
        EXPECT_EQ(listed(fast.materials[m]->polygons), listed(plain.materials[m]->polygons)) << where << " " << m;
}

TEST(MeshPartitionWith3DGrid, EqualsThePlaneByPlaneWalkOnRandomScenes)
{
    int pieces = 0;
    for (uint32_t seed = 0; seed < 150; ++seed) {
        std::string where = "seed " + std::to_string(seed);
        World fast(seed), plain(seed);
        MESH_partition_with_3D_grid(fast.mesh, &fast.origin, &fast.spacing, fast.tolerance);
        plain_grid_cut(plain.mesh, plain.origin, plain.spacing, plain.tolerance);
        expect_same_worlds(fast, plain, where);
        pieces += DLLIST_length(fast.mesh->polygons);
        if (HasFailure()) break;
    }
    EXPECT_GT(pieces, 5000);
}

// ---- polygons across many planes ------------------------------------------------

// A triangle one unit wide and `height` tall in y, in the plane z = 0.
void tall_triangle(World &world, double height)
{
    POLYGON *triangle = polygon_through({{0, 0, 0}, {1, 0, 0}, {0, height, 0}});
    POLYGON_assign_material(triangle, world.materials[0]);
    MESH_add_polygon(world.mesh, triangle);
}

// A box of twelve triangles and a pyramid of six (four with a material, two
// without) with adjacency links, one box corner moved up to y = far: the five
// triangles at that corner reach across every y plane. One of them is also
// held by the other mesh.
void box_and_pyramid(World &world, double far)
{
    const Point box[] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                         {-1, -1, 2}, {1, -1, 2}, {1, 1, 2}, {-1, 1, 2}};
    const int box_faces[][3] = {{0, 3, 2}, {0, 2, 1}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                                {1, 2, 6}, {1, 6, 5}, {2, 3, 7}, {2, 7, 6}, {3, 0, 4}, {3, 4, 7}};
    const Point pyramid[] = {{3, -1, 0}, {5, -1, 0}, {5, 1, 0}, {3, 1, 0}, {4, 0, 3}};
    const int pyramid_faces[][3] = {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 3, 2}, {0, 2, 1}};
    int face = 0;
    auto add = [&](const Point *corners, const int *indices, MATERIAL *material) {
        std::vector<Point> ring;
        for (int k = 0; k < 3; ++k) {
            Point p = corners[indices[k]];
            if (corners == box && indices[k] == 0) p.y = far;
            ring.push_back(p);
        }
        POLYGON *polygon = polygon_through(ring);
        polygon->face_number = face++;
        if (material != nullptr) POLYGON_assign_material(polygon, material);
        MESH_add_polygon(world.mesh, polygon);
        return polygon;
    };
    for (const auto &indices : box_faces) add(box, indices, world.materials[0]);
    MESH_add_polygon(world.others, static_cast<POLYGON *>(world.mesh->polygons->next->entry));
    for (int i = 0; i < 6; ++i) add(pyramid, pyramid_faces[i], i < 4 ? world.materials[1] : nullptr);
    discard_stdout([&] { MESH_link_all_adjacent_polygons(world.mesh, 1e-9); });
}

TEST(MeshPartitionWith3DGrid, EqualsThePlaneByPlaneWalkOnPolygonsAcrossManyPlanes)
{
    // Hundreds of planes through one polygon: its pieces are cut again by
    // the later planes and laid out as the plain walk reverses them.
    struct Case {
        const char *name;
        void (*build)(World &, double);
        double far;
        VECTOR spacing;
        double tolerance;
        int pieces; // at least
    };
    const Case cases[] = {
        {"tall triangle", tall_triangle, 65535, vec(2, 256, 2), 1e-6, 256},
        {"tall triangle, fine grid", tall_triangle, 601, vec(2, 2, 2), 1e-6, 301},
        {"tall triangle, top on a plane", tall_triangle, 600, vec(0.5, 2, 2), 1e-6, 450},
        {"tall triangle, wide tolerance", tall_triangle, 601, vec(2, 2, 2), 0.75, 301},
        {"box and pyramid", box_and_pyramid, 65535, vec(2, 512, 2), 1e-6, 800},
        {"box and pyramid, fine grid", box_and_pyramid, 301, vec(0.5, 2, 0.5), 1e-9, 1800},
    };
    for (const Case &c : cases) {
        World fast, plain;
        for (World *world : {&fast, &plain}) {
            c.build(*world, c.far);
            world->spacing = c.spacing;
            VECTOR_initialize(&world->origin, 0, 0, 0);
            world->tolerance = c.tolerance;
        }
        MESH_partition_with_3D_grid(fast.mesh, &fast.origin, &fast.spacing, fast.tolerance);
        plain_grid_cut(plain.mesh, plain.origin, plain.spacing, plain.tolerance);
        expect_same_worlds(fast, plain, c.name);
        EXPECT_GE(DLLIST_length(fast.mesh->polygons), c.pieces) << c.name;
    }
}

// ---- large meshes, walked in many tasks -------------------------------------------

// Sheets of side x side vertices one unit apart, two triangles per square
// sharing their edges (linked), each sheet 0.4 above the last with its
// heights jittered. Every other triangle has a material and texture
// coordinates; every seventh is also held by the other mesh and every
// thirteenth twice by the mesh, so that some sources are held elsewhere.
void add_sheets(World &world, int sheets, int side)
{
    std::mt19937 random(side);
    std::uniform_real_distribution<double> jitter(0.0, 0.05);
    int face = 0;
    for (int k = 0; k < sheets; ++k) {
        std::vector<double> height(static_cast<size_t>(side * side));
        for (double &h : height) h = 0.4 * k + jitter(random);
        auto at = [&](int i, int j) { return Point{double(i), double(j), height[size_t(i * side + j)]}; };
        for (int i = 0; i + 1 < side; ++i) {
            for (int j = 0; j + 1 < side; ++j) {
                for (const auto &ring : {std::vector<Point>{at(i, j), at(i + 1, j), at(i + 1, j + 1)},
                                         std::vector<Point>{at(i, j), at(i + 1, j + 1), at(i, j + 1)}}) {
                    POLYGON *polygon = polygon_through(ring);
                    polygon->face_number = face++;
                    if (face % 2 == 0) {
                        POLYGON_assign_material(polygon, world.materials[size_t(face / 2 % 2)]);
                        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                            VERTEX_assign_texture_coordinates(vertex, vertex->position.x / side, vertex->position.y);
                        });
                    }
                    MESH_add_polygon(world.mesh, polygon);
                    if (face % 7 == 0) MESH_add_polygon(world.others, polygon);
                    if (face % 13 == 0) MESH_add_polygon(world.mesh, polygon);
                }
            }
        }
    }
    discard_stdout([&] { MESH_link_all_adjacent_polygons(world.mesh, 1e-9); });
}

TEST(MeshPartitionWith3DGrid, EqualsThePlaneByPlaneWalkOnAMeshOfSeveralTasks)
{
    World fast, plain;
    for (World *world : {&fast, &plain}) {
        add_sheets(*world, 2, 34);
        VECTOR_initialize(&world->origin, 0.3, 0.1, 0);
        VECTOR_initialize(&world->spacing, 7.5, 7.5, 0.25);
        world->tolerance = 1e-6;
    }
    ASSERT_GT(size_t(DLLIST_length(fast.mesh->polygons)), MESH_TASK_POLYGONS);
    MESH_partition_with_3D_grid(fast.mesh, &fast.origin, &fast.spacing, fast.tolerance);
    plain_grid_cut(plain.mesh, plain.origin, plain.spacing, plain.tolerance);
    expect_same_worlds(fast, plain, "sheets");
}

#if defined(__linux__)
// The grid cut and subdivision of a world: its lists as listed() gives
// them, then per cell its box and the places of its polygons in the mesh's
// list.
std::vector<std::vector<std::vector<double>>> cut_and_sort(World &world)
{
    MESH_partition_with_3D_grid(world.mesh, &world.origin, &world.spacing, world.tolerance);
    std::vector<std::vector<std::vector<double>>> out{listed(world.mesh->polygons), listed(world.others->polygons)};
    for (MATERIAL *material : world.materials) out.push_back(listed(material->polygons));
    std::unordered_map<const POLYGON *, double> place;
    for (const POLYGON *polygon : polygons_of(world.mesh)) place.emplace(polygon, double(place.size()));
    DLLIST *cells = MESH_subdivide_using_3D_grid(world.mesh, &world.origin, &world.spacing, 0x15, world.tolerance);
    for (DLLIST *node = cells; node != nullptr; node = node->next) {
        const CELL *cell = static_cast<CELL *>(node->entry);
        std::vector<double> held{cell->min.x, cell->min.y, cell->min.z, cell->max.x, cell->max.y, cell->max.z};
        for (const POLYGON *polygon : polygons_of(cell->mesh)) held.push_back(place.at(polygon));
        out.push_back({held});
    }
    destroy_cells(cells);
    return out;
}

TEST(GridWalks, GiveOnManyThreadsWhatTheyGiveOnOne)
{
    // Each builds the world and sets its grid.
    struct Case {
        const char *name;
        void (*build)(World &);
    };
    const Case cases[] = {
        {"sheets",
         [](World &world) {
             add_sheets(world, 3, 130);
             world.spacing = vec(9.5, 9.5, 0.3);
         }},
        {"shapes, from 1e-3 to 1e4 across",
         [](World &world) {
             realistic::build_scene(world.mesh, 11, 1200, world.materials[0]);
             VECTOR lo = vec(0, 0, 0), hi = vec(0, 0, 0);
             MESH_get_bounding_box(world.mesh, &lo, &hi);
             world.spacing = vec((hi.x - lo.x) / 12, (hi.y - lo.y) / 12, (hi.z - lo.z) / 12);
         }},
    };
    if (FRAME_usable_cores() < 2) GTEST_SKIP() << "one core";
    for (const Case &c : cases) {
        World one, many;
        for (World *world : {&one, &many}) {
            c.build(*world);
            VECTOR_initialize(&world->origin, 0.25, 0, -0.5);
            world->tolerance = 1e-6;
        }
        size_t polygons = size_t(DLLIST_length(many.mesh->polygons));
        ASSERT_GE(FRAME_task_threads(polygons, MESH_POLYGONS_PER_THREAD), 2u) << c.name << ": too few polygons";
        std::vector<std::vector<std::vector<double>>> alone;
        {
            UsableCores pinned(1);
            ASSERT_EQ(FRAME_task_threads(polygons, MESH_POLYGONS_PER_THREAD), 1u);
            alone = cut_and_sort(one);
        }
        EXPECT_EQ(cut_and_sort(many), alone) << c.name;
        EXPECT_GT(alone[0].size(), polygons) << c.name << ": the grid must cut some polygons";
    }
}
#endif

TEST(MeshPartitionWithPlane, EqualsThePlainWalkOnRandomScenes)
{
    for (uint32_t seed = 0; seed < 200; ++seed) {
        std::string where = "seed " + std::to_string(seed);
        World fast(seed), plain(seed);
        // Through grid values, at the tolerance from them, and oblique.
        const double planes[][4] = {{1, 0, 0, -1}, {0, 1, 0, -1 - fast.tolerance}, {1, 1, 0.5, -3}};
        const double *plane = planes[seed % 3];
        MESH_partition_with_plane(fast.mesh, plane[0], plane[1], plane[2], plane[3], fast.tolerance);
        plain_plane_cut(plain.mesh, plane[0], plane[1], plane[2], plane[3], plain.tolerance);
        expect_same_worlds(fast, plain, where);
        if (HasFailure()) break;
    }
}

} // namespace
