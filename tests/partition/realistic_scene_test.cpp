// BSP trees and grid cuts over scenes like real models make (tessellated
// shapes at scales from 1e-3 to 1e4, long thin slivers): every run finishes,
// the cut keeps the area of the mesh, and every grid cell lists exactly the
// polygons that its box test accepts.
#include "internal.h"
#include "support/builders.h"
#include "support/realistic_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

struct Measure {
    double area = 0;      // sum of the polygons' areas
    double perimeter = 0; // sum of the polygons' edge lengths
};

// The area of a ring is the length of its area vector; pieces joined by
// zero-width bridges add up to what they cover.
Measure measure(MESH *mesh)
{
    Measure out;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        double sx = 0, sy = 0, sz = 0;
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            const VECTOR &p = vertex->position;
            const VECTOR &q = vertex->next->position;
            sx += p.y * q.z - p.z * q.y;
            sy += p.z * q.x - p.x * q.z;
            sz += p.x * q.y - p.y * q.x;
            out.perimeter +=
                std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y) + (q.z - p.z) * (q.z - p.z));
        });
        out.area += 0.5 * std::sqrt(sx * sx + sy * sy + sz * sz);
    });
    return out;
}

enum class Operation { bsp_index_0, bsp_best_of_10, grid_cut_and_cells };

struct World {
    MATERIAL *material = MATERIAL_construct("stone");
    MESH *mesh = MESH_construct();
    ~World()
    {
        MESH_destroy(mesh);
        MATERIAL_destroy(material);
    }
};

constexpr int32_t CELL_FLAGS = FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z;

// Ten cells per axis over the bounding box; each cell must hold, newest
// first, exactly the mesh's polygons that its box test accepts.
void expect_cells_hold_their_box_hits(MESH *mesh, double tolerance, const std::string &where)
{
    VECTOR lo = vec(0, 0, 0), hi = vec(0, 0, 0);
    MESH_get_bounding_box(mesh, &lo, &hi);
    VECTOR spacing = vec((hi.x - lo.x) / 10, (hi.y - lo.y) / 10, (hi.z - lo.z) / 10);
    DLLIST *cells = MESH_subdivide_using_3D_grid(mesh, &lo, &spacing, CELL_FLAGS, tolerance);
    std::vector<POLYGON *> source = polygons_of(mesh);
    int count = 0;
    for (DLLIST *node = cells; node != nullptr; node = node->next, ++count) {
        auto *cell = static_cast<CELL *>(node->entry);
        std::vector<POLYGON *> expected;
        for (auto it = source.rbegin(); it != source.rend(); ++it) {
            if (POLYGON_intersects_box(*it, &cell->min, &cell->max, CELL_FLAGS, tolerance)) expected.push_back(*it);
        }
        ASSERT_EQ(polygons_of(cell->mesh), expected) << where << " cell " << count;
    }
    EXPECT_GE(count, 1000) << where;
    destroy_cells(cells);
}

TEST(RealisticScenes, BspTreesAndGridCutsFinishKeepTheAreaAndFillTheCells)
{
    for (uint32_t seed = 0; seed < 6; ++seed) {
        for (double tolerance : {1e-6, 1e-9}) {
            for (Operation run : {Operation::bsp_index_0, Operation::bsp_best_of_10, Operation::grid_cut_and_cells}) {
                std::string where = "seed " + std::to_string(seed) + " tolerance " + std::to_string(tolerance) +
                                    " run " + std::to_string(int(run));
                World world;
                realistic::build_scene(world.mesh, seed, 10, world.material);
                Measure before = measure(world.mesh);
                int32_t polygons_before = DLLIST_length(world.mesh->polygons);
                if (run == Operation::grid_cut_and_cells) {
                    VECTOR lo = vec(0, 0, 0), hi = vec(0, 0, 0);
                    MESH_get_bounding_box(world.mesh, &lo, &hi);
                    VECTOR spacing = vec((hi.x - lo.x) / 10, (hi.y - lo.y) / 10, (hi.z - lo.z) / 10);
                    MESH_partition_with_3D_grid(world.mesh, &lo, &spacing, tolerance);
                    expect_cells_hold_their_box_hits(world.mesh, tolerance, where);
                } else {
                    BSPTREE *tree = run == Operation::bsp_index_0 ? BSPTREE_construct(world.mesh, 0, tolerance)
                                                                  : BSPTREE_construct_best(world.mesh, 10, tolerance);
                    ASSERT_NE(tree, nullptr) << where;
                    BSPTREE_destroy(tree);
                }
                Measure after = measure(world.mesh);
                EXPECT_GE(DLLIST_length(world.mesh->polygons), polygons_before) << where;
                EXPECT_NEAR(after.area, before.area, tolerance * before.perimeter) << where;
                EXPECT_EQ(DLLIST_length(world.material->polygons), DLLIST_length(world.mesh->polygons)) << where;
            }
        }
    }
}

} // namespace
