// Polygon normals of a whole mesh: on a large randomized mesh every polygon
// gets, bit for bit, the normal of its own calculation, in whatever order the
// work is shared out, and rings too short for a normal keep theirs.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Triangles, quads and pentagons at random positions (some with coinciding
// or collinear first corners), of either orientation by the seed, rings of
// none, one and two vertices, a few rings longer than a helper's share and
// polygons listed twice; every normal starts out at a marker value.
struct NormalScene {
    MESH *mesh = MESH_construct();
    std::vector<POLYGON *> polygons;
    std::vector<POLYGON *> listed_twice;

    explicit NormalScene(uint32_t seed)
    {
        std::mt19937 random(seed);
        auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        for (int i = 0; i < 24000; ++i) {
            uint32_t sides = i % 9000 == 11 ? 9000 : i % 97 == 5 ? below(3) : 3 + below(3);
            POLYGON *polygon = POLYGON_construct();
            double x = below(1000) * 0.37;
            for (uint32_t s = 0; s < sides; ++s) {
                uint32_t kind = below(16);
                VERTEX *vertex = kind == 0   ? vertex_at(x, x, x)
                                 : kind == 1 ? vertex_at(x + s, x + 2.0 * s, 0)
                                             : vertex_at(below(997) * 1e-3, below(991) * 1e3, below(7));
                POLYGON_add_vertex(polygon, vertex, polygon->vertices);
            }
            POLYGON_assign_orientation(polygon, static_cast<int32_t>(seed % 2));
            VECTOR_initialize(&polygon->normal, 7, -7, 7);
            MESH_add_polygon(mesh, polygon);
            polygons.push_back(polygon);
        }
        for (int i = 0; i < 30; ++i) {
            POLYGON *polygon = polygons[below(static_cast<uint32_t>(polygons.size()))];
            mesh->polygons = DLLIST_add_entry(mesh->polygons, polygon);
            listed_twice.push_back(polygon);
        }
    }

    ~NormalScene()
    {
        for (POLYGON *polygon : listed_twice) mesh->polygons = DLLIST_remove_entry(mesh->polygons, polygon);
        MESH_destroy(mesh);
    }
};

bool same_bits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(PolygonNormals, LargeMeshGetsEachPolygonsOwnNormalBitForBit)
{
    const std::string console = "\r\t\t\t\t\t\t\t\t\t     \rCalculating polygon normals...";
    MESH *small = MESH_construct();
    MESH_add_polygon(small, polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)}));
    EXPECT_EQ(capture_stdout([&] { MESH_calculate_polygon_normals(small); }), console);
    MESH_destroy(small);

    for (uint32_t seed : {3u, 4u}) {
        SCOPED_TRACE(seed);
        NormalScene one_by_one(seed);
        NormalScene whole(seed);
        for (POLYGON *polygon : one_by_one.polygons) POLYGON_calculate_normal(polygon);
        EXPECT_EQ(capture_stdout([&] { MESH_calculate_polygon_normals(whole.mesh); }), console);
        int short_rings = 0;
        for (std::size_t i = 0; i < whole.polygons.size(); ++i) {
            const VECTOR &expected = one_by_one.polygons[i]->normal;
            const VECTOR &got = whole.polygons[i]->normal;
            ASSERT_TRUE(same_bits(got.x, expected.x) && same_bits(got.y, expected.y) && same_bits(got.z, expected.z))
                << "polygon " << i;
            short_rings += got.x == 7 && got.y == -7 && got.z == 7;
        }
        EXPECT_GT(short_rings, 100);
    }
}

} // namespace
