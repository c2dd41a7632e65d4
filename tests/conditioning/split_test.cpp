// Splitting polygons with too many sides into fans around their first vertex.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";

// A polygon of n vertices whose x coordinates number them 0, 1, ..., n - 1
// (no shape is looked at).
POLYGON *numbered_polygon(int n)
{
    POLYGON *polygon = POLYGON_construct();
    for (int i = 0; i < n; ++i) POLYGON_add_vertex(polygon, vertex_at(i, i * i, 0), polygon->vertices);
    return polygon;
}

std::vector<int> numbers_of(POLYGON *polygon)
{
    std::vector<int> out;
    for (VERTEX *vertex : vertices_of(polygon)) out.push_back(static_cast<int>(vertex->position.x));
    return out;
}

struct FanCase {
    int sides;
    uint32_t max_sides;
    // Every polygon of the mesh afterwards, head of the list first: the
    // newest piece comes first and the original record last.
    std::vector<std::vector<int>> polygons;
};

// ---- pieces ------------------------------------------------------------------

TEST(SplitPolygons, CutsFansOffTheStartOfTheRing)
{
    const std::vector<FanCase> cases = {
        {5, 3, {{0, 2, 3}, {0, 1, 2}, {0, 3, 4}}},
        {6, 4, {{0, 1, 2, 3}, {0, 3, 4, 5}}},
        {7, 4, {{0, 3, 4, 5}, {0, 1, 2, 3}, {0, 5, 6}}},
        {8, 5, {{0, 1, 2, 3, 4}, {0, 4, 5, 6, 7}}},
        {4, 4, {{0, 1, 2, 3}}},
        {3, 4, {{0, 1, 2}}},
        {4, 0xFFFFFFFFu, {{0, 1, 2, 3}}},
    };
    for (const FanCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.sides << " sides, at most " << c.max_sides);
        MESH *mesh = MESH_construct();
        POLYGON *polygon = numbered_polygon(c.sides);
        MESH_add_polygon(mesh, polygon);
        std::vector<VERTEX *> original = vertices_of(polygon);

        capture_stdout([&] { MESH_split_polygons_exceeding_max_sides(mesh, c.max_sides); });

        std::vector<POLYGON *> polygons = polygons_of(mesh);
        std::vector<std::vector<int>> rings;
        for (POLYGON *p : polygons) rings.push_back(numbers_of(p));
        EXPECT_EQ(rings, c.polygons);
        ASSERT_EQ(polygons.back(), polygon);
        EXPECT_EQ(polygon->vertices, original[0]);

        // Each original vertex is in exactly one polygon, at the place its
        // number says; the others are copies.
        std::vector<int> seen(original.size(), 0);
        for (POLYGON *p : polygons) {
            EXPECT_EQ(p->references, 1);
            for (VERTEX *vertex : vertices_of(p)) {
                int number = static_cast<int>(vertex->position.x);
                if (vertex == original[static_cast<std::size_t>(number)]) ++seen[static_cast<std::size_t>(number)];
                EXPECT_EQ(vertex->polygon, p);
            }
        }
        EXPECT_EQ(seen, std::vector<int>(original.size(), 1));
        MESH_destroy(mesh);
    }
}

TEST(SplitPolygons, EveryPieceFitsAndThePieceCountFollowsTheSides)
{
    for (int sides = 3; sides <= 40; ++sides) {
        for (uint32_t max_sides = 3; max_sides <= 9; ++max_sides) {
            SCOPED_TRACE(testing::Message() << sides << " sides, at most " << max_sides);
            MESH *mesh = MESH_construct();
            POLYGON *polygon = numbered_polygon(sides);
            MESH_add_polygon(mesh, polygon);
            capture_stdout([&] { MESH_split_polygons_exceeding_max_sides(mesh, max_sides); });

            int step = static_cast<int>(max_sides) - 2;
            int expected_pieces = sides <= static_cast<int>(max_sides) ? 0 : (sides - 2 + step - 1) / step - 1;
            std::vector<POLYGON *> polygons = polygons_of(mesh);
            EXPECT_EQ(static_cast<int>(polygons.size()), expected_pieces + 1);
            // Fan triangles and pieces together cover the original ring: the
            // numbers after the first vertex run on without gaps.
            int covered = 0;
            for (auto it = polygons.rbegin() + 1; it != polygons.rend(); ++it) {
                std::vector<int> ring = numbers_of(*it);
                EXPECT_EQ(static_cast<uint32_t>(ring.size()), max_sides);
                EXPECT_EQ(ring.front(), 0);
                EXPECT_EQ(ring[1], covered + 1);
                covered = ring.back() - 1;
            }
            std::vector<int> rest = numbers_of(polygon);
            EXPECT_LE(rest.size(), max_sides);
            EXPECT_GE(rest.size(), 3u);
            EXPECT_EQ(rest.back(), sides - 1);
            MESH_destroy(mesh);
        }
    }
}

TEST(SplitPolygons, PiecesCarryThePolygonsAttributes)
{
    MESH *mesh = MESH_construct();
    MATERIAL *material = MATERIAL_construct("brass");
    POLYGON *polygon = numbered_polygon(5);
    POLYGON_assign_orientation(polygon, 1);
    POLYGON_assign_material(polygon, material);
    VECTOR normal = vec(0, 0, -1);
    polygon->normal = normal;
    std::strcpy(polygon->file_name, "scene.3ds");
    std::strcpy(polygon->object_name, "lamp");
    polygon->face_number = 17;
    polygon->reserved = 5;
    uint8_t red[4] = {255, 200, 0, 0};
    VERTEX *first = polygon->vertices;
    VERTEX_assign_texture_coordinates(first, 0.25, 0.75);
    VERTEX_assign_color(first, red);
    VERTEX_assign_visibility(first, 1);
    // An orientation-1 polygon already in the mesh: the pieces must match it.
    POLYGON *other = numbered_polygon(3);
    POLYGON_assign_orientation(other, 1);
    MESH_add_polygon(mesh, other);
    MESH_add_polygon(mesh, polygon);

    capture_stdout([&] { MESH_split_polygons_exceeding_max_sides(mesh, 3); });

    std::vector<POLYGON *> polygons = polygons_of(mesh);
    ASSERT_EQ(polygons.size(), 4u);
    EXPECT_EQ(face_numbers_listed_by(material), (std::vector<int32_t>{17, 17, 17}));
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        POLYGON *piece = polygons[static_cast<std::size_t>(i)];
        EXPECT_EQ(piece->material, material);
        EXPECT_EQ(piece->normal.z, -1.0);
        EXPECT_EQ(piece->flags & POLYGON_FLAG_ORIENTATION, 1u);
        EXPECT_STREQ(piece->file_name, "scene.3ds");
        EXPECT_STREQ(piece->object_name, "lamp");
        EXPECT_EQ(piece->face_number, 17);
        EXPECT_EQ(piece->reserved, 5);
        // The copy of the first vertex carries all its attributes.
        VERTEX *copy = piece->vertices;
        EXPECT_NE(copy, first);
        EXPECT_EQ(copy->attributes, VERTEX_ATTR_UV | VERTEX_ATTR_COLOR | VERTEX_ATTR_VISIBLE);
        EXPECT_EQ(copy->u, 0.25);
        EXPECT_EQ(copy->v, 0.75);
        EXPECT_EQ(std::memcmp(copy->color, red, sizeof red), 0);
    }
    MESH_destroy(mesh);
    MATERIAL_destroy(material);
}

TEST(SplitPolygons, CutEdgesLoseTheirLinksAndOtherEdgesKeepThem)
{
    // Every edge of the hexagon is linked to the mirrored edge of a twin
    // outside the mesh, which runs the other way round.
    MESH *mesh = MESH_construct();
    POLYGON *hexagon = numbered_polygon(6);
    POLYGON *twin = POLYGON_construct();
    std::vector<VERTEX *> h = vertices_of(hexagon);
    for (auto it = h.rbegin(); it != h.rend(); ++it) POLYGON_add_vertex(twin, VERTEX_duplicate(*it), twin->vertices);
    std::vector<VERTEX *> t = vertices_of(twin); // t[k] sits at h[5 - k]
    auto at = [](const std::vector<VERTEX *> &ring, int i) { return ring[static_cast<std::size_t>((i + 6) % 6)]; };
    for (int i = 0; i < 6; ++i) VERTEX_link(at(h, i), at(t, 5 - i));
    // The mirror of the edge h[i] -> h[i + 1] starts at t[4 - i].
    ASSERT_EQ(at(t, 4)->adjacent, h[1]);
    MESH_add_polygon(mesh, hexagon);

    capture_stdout([&] { MESH_split_polygons_exceeding_max_sides(mesh, 4); });

    std::vector<POLYGON *> polygons = polygons_of(mesh);
    ASSERT_EQ(polygons.size(), 2u);
    ASSERT_EQ(vertices_of(hexagon), (std::vector<VERTEX *>{h[0], h[3], h[4], h[5]}));
    // The first vertex's edge now runs along the cut.
    EXPECT_EQ(h[0]->adjacent, nullptr);
    for (int i : {3, 4, 5}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(h, i)->adjacent, at(t, 5 - i));
        EXPECT_EQ(at(t, 4 - i)->adjacent, at(h, i + 1));
    }
    for (VERTEX *vertex : vertices_of(polygons[0])) EXPECT_EQ(vertex->adjacent, nullptr);
    // The twin's links into the moved edges are gone with them.
    for (int i : {0, 1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(at(t, 4 - i)->adjacent, nullptr);
    }
    MESH_destroy(mesh);
    POLYGON_destroy(twin);
}

// ---- console and misuse --------------------------------------------------------

TEST(SplitPolygonsConsole, TitleAndCounterOfTheVisitedPolygonsOnly)
{
    struct ConsoleCase {
        int polygons;
        std::string counters;
    };
    // Each square gives a new triangle; the new ones are not counted.
    for (const ConsoleCase &c : {ConsoleCase{0, ""}, ConsoleCase{31, ""}, ConsoleCase{32, "   32\b\b\b\b\b"},
                                 ConsoleCase{64, "   32\b\b\b\b\b   64\b\b\b\b\b"}}) {
        SCOPED_TRACE(c.polygons);
        MESH *mesh = MESH_construct();
        for (int i = 0; i < c.polygons; ++i) MESH_add_polygon(mesh, numbered_polygon(4));
        EXPECT_EQ(capture_stdout([&] { MESH_split_polygons_exceeding_max_sides(mesh, 3); }),
                  CLEAR + "Splitting polygons..." + c.counters + CLEAR);
        EXPECT_EQ(DLLIST_length(mesh->polygons), 2 * c.polygons);
        MESH_destroy(mesh);
    }
}

TEST(SplitPolygonsDeathTest, MisuseEndsTheProcess)
{
    for (uint32_t max_sides : {0u, 1u, 2u}) {
        SCOPED_TRACE(max_sides);
        MESH *mesh = MESH_construct();
        MESH_add_polygon(mesh, numbered_polygon(5));
        EXPECT_FATAL(MESH_split_polygons_exceeding_max_sides(mesh, max_sides),
                     "MESH_split_polygons_exceeding_max_sides: max_sides must be at least 3!");
        MESH_destroy(mesh);
    }
    EXPECT_FATAL(MESH_split_polygons_exceeding_max_sides(nullptr, 3),
                 "MESH_split_polygons_exceeding_max_sides: null input pointer!");
}

} // namespace
