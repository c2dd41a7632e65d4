// Vertex clean-up: repeated corners and straight corners leave the rings,
// and polygons left with fewer than three vertices leave the mesh.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";

// The vertices with these numbers in the original ring, in this order.
std::vector<VERTEX *> pick(const std::vector<VERTEX *> &ring, const std::vector<int> &numbers)
{
    std::vector<VERTEX *> out;
    for (int n : numbers) out.push_back(ring[static_cast<std::size_t>(n)]);
    return out;
}

using Operation = void (*)(MESH *, double);

struct RingCase {
    const char *name;
    Operation operation;
    std::vector<Point> ring;
    double tolerance;
    std::vector<int> kept; // original vertices left, from the new first vertex; empty: polygon removed
};

// ---- the ring walk ---------------------------------------------------------

TEST(VertexCleanup, RingsLoseTheRightVerticesAndKeepTheirOrder)
{
    const Operation coinstant = MESH_remove_coinstant_polygon_vertices;
    const Operation collinear = MESH_consolidate_collinear_polygon_edges;
    const std::vector<RingCase> cases = {
        {"doubled corner: the copy goes", coinstant, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 0.0, {0, 1, 3}},
        {"run of copies: the first stays",
         coinstant,
         {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {0, 1, 0}},
         0.0,
         {0, 1, 4}},
        {"last equals first: the first goes", coinstant, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}}, 0.0, {1, 2, 3}},
        {"run across the ring's start",
         coinstant,
         {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {0, 0, 0}},
         0.0,
         {1, 2, 3}},
        {"difference of exactly the tolerance",
         coinstant,
         {{0.25, 0, 0}, {0.75, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         0.5,
         {0, 2, 3}},
        {"difference just over the tolerance",
         coinstant,
         {{0.25, 0, 0}, {0.7500001, 0, 0}, {0, 1, 0}, {1, 1, 0}},
         0.5,
         {0, 1, 2, 3}},
        {"two equal corners of a triangle", coinstant, {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}}, 0.0, {}},
        {"two vertices to begin with", coinstant, {{0, 0, 0}, {1, 1, 0}}, 0.0, {}},
        {"midpoint of a side", collinear, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 0.0, {0, 2, 3, 4}},
        {"run of straight corners",
         collinear,
         {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {0, 1, 0}},
         0.0,
         {0, 3, 4, 5}},
        // About 1.15 degrees off the line.
        {"bend outside the tolerance",
         collinear,
         {{0, 0, 0}, {1, 0.01, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
         1.0,
         {0, 1, 2, 3, 4}},
        {"bend within the tolerance",
         collinear,
         {{0, 0, 0}, {1, 0.01, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}},
         2.0,
         {0, 2, 3, 4}},
        // Corners measured from the kept vertex (0,0): 0.57 degrees at
        // (10,0), then 0.86 degrees at (20,0.1), which stays; measured from
        // (10,0) instead it would be 0.57 degrees and go.
        {"measured from the kept vertex",
         collinear,
         {{0, 0, 0}, {10, 0, 0}, {20, 0.1, 0}, {30, 0.3, 0}, {30, 10, 0}, {0, 10, 0}},
         0.7,
         {0, 2, 3, 4, 5}},
        {"fold back counts as straight", collinear, {{0, 0, 0}, {2, 0, 0}, {1, 0, 0}, {1, 1, 0}}, 0.0, {0, 2, 3}},
        {"repeated corners are not straight",
         collinear,
         {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 1, 0}},
         0.0,
         {0, 1, 2, 3}},
        {"all on one line", collinear, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0.0, {}},
    };
    for (const RingCase &c : cases) {
        SCOPED_TRACE(c.name);
        MESH *mesh = MESH_construct();
        POLYGON *polygon = polygon_through(c.ring);
        MESH_add_polygon(mesh, polygon);
        std::vector<VERTEX *> original = vertices_of(polygon);
        capture_stdout([&] { c.operation(mesh, c.tolerance); });
        if (c.kept.empty()) {
            EXPECT_EQ(mesh->polygons, nullptr);
        } else {
            ASSERT_EQ(polygons_of(mesh), std::vector<POLYGON *>{polygon});
            EXPECT_EQ(vertices_of(polygon), pick(original, c.kept));
        }
        MESH_destroy(mesh);
    }
}

// ---- polygons leaving the mesh ----------------------------------------------

TEST(VertexCleanup, DegeneratePolygonsLeaveMeshAndMaterialInOrder)
{
    MESH *mesh = MESH_construct();
    MATERIAL *material = MATERIAL_construct("stone");
    std::vector<POLYGON *> polygons;
    // Added in reverse, so the list runs kept, degenerate, kept, empty, kept.
    const std::vector<std::vector<Point>> rings = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}},
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}},
    };
    for (int i = static_cast<int>(rings.size()) - 1; i >= 0; --i) {
        POLYGON *polygon = polygon_through(rings[static_cast<std::size_t>(i)]);
        polygon->face_number = i;
        POLYGON_assign_material(polygon, material);
        MESH_add_polygon(mesh, polygon);
        polygons.insert(polygons.begin(), polygon);
    }
    ASSERT_EQ(face_numbers_listed_by(material), (std::vector<int32_t>{0, 1, 2, 3, 4}));

    capture_stdout([&] { MESH_remove_coinstant_polygon_vertices(mesh, 0.0); });

    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{polygons[0], polygons[2], polygons[4]}));
    EXPECT_EQ(face_numbers_listed_by(material), (std::vector<int32_t>{0, 2, 4}));
    MESH_destroy(mesh);
    MATERIAL_destroy(material);
}

TEST(VertexCleanup, PolygonHeldByAnotherMeshLeavesOnlyThisOne)
{
    MESH *mesh = MESH_construct();
    MESH *other = MESH_construct();
    POLYGON *polygon = polygon_through({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    MESH_add_polygon(mesh, polygon);
    MESH_add_polygon(other, polygon);

    capture_stdout([&] { MESH_consolidate_collinear_polygon_edges(mesh, 0.0); });

    EXPECT_EQ(mesh->polygons, nullptr);
    ASSERT_EQ(polygons_of(other), std::vector<POLYGON *>{polygon});
    EXPECT_EQ(polygon->references, 1);
    EXPECT_EQ(POLYGON_vertex_count(polygon), 2);
    MESH_destroy(mesh);
    MESH_destroy(other);
}

TEST(VertexCleanup, PolygonListedTwiceLeavesAtItsFirstNode)
{
    // The list holds p, q, p. On the first visit p loses one corner and keeps
    // three; the corner at (1, -1), measured before that, is straight within
    // 30 degrees once its neighbours have changed, so the second visit takes
    // p down to two vertices. Removing p then takes the first node holding it.
    MESH *mesh = MESH_construct();
    POLYGON *p = polygon_through({{-1, -2, 0}, {1, 1, 0}, {2, 1, 0}, {1, -1, 0}});
    POLYGON *q = polygon_through({{0, 0, 0}, {4, 0, 0}, {0, 4, 0}});
    for (POLYGON *polygon : {p, q, p}) MESH_add_polygon(mesh, polygon);

    capture_stdout([&] { MESH_consolidate_collinear_polygon_edges(mesh, 30.0); });

    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{q, p}));
    EXPECT_EQ(p->references, 1);
    EXPECT_EQ(POLYGON_vertex_count(p), 2);
    MESH_destroy(mesh);
}

TEST(VertexCleanup, LinksOfRemovedVerticesAndPolygonsAreCleared)
{
    // A square with a doubled top right corner. The neighbour above shares
    // the top edge, which starts at the copy; the neighbour on the right
    // shares the right edge; the sliver below shares the bottom edge and is
    // itself a doubled corner away from a line.
    MESH *mesh = MESH_construct();
    POLYGON *square = polygon_through({{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {2, 2, 0}, {0, 2, 0}});
    POLYGON *above = polygon_through({{0, 2, 0}, {2, 2, 0}, {1, 3, 0}});
    POLYGON *right = polygon_through({{2, 2, 0}, {2, 0, 0}, {3, 1, 0}});
    POLYGON *sliver = polygon_through({{2, 0, 0}, {0, 0, 0}, {0, 0, 0}});
    for (POLYGON *polygon : {sliver, right, above, square}) MESH_add_polygon(mesh, polygon);
    std::vector<VERTEX *> s = vertices_of(square);
    VERTEX_link(s[3], nth(above, 1));
    VERTEX_link(s[1], nth(right, 1));
    VERTEX_link(s[0], nth(sliver, 1));
    ASSERT_EQ(nth(above, 0)->adjacent, s[4]);
    ASSERT_EQ(nth(sliver, 0)->adjacent, s[1]);

    capture_stdout([&] { MESH_remove_coinstant_polygon_vertices(mesh, 0.0); });

    ASSERT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{square, above, right}));
    EXPECT_EQ(vertices_of(square), (std::vector<VERTEX *>{s[0], s[1], s[2], s[4]}));
    // The link into the destroyed copy is gone.
    EXPECT_EQ(nth(above, 0)->adjacent, nullptr);
    // The removed sliver took its links with it.
    EXPECT_EQ(s[0]->adjacent, nullptr);
    // The untouched right edge keeps its links on both sides.
    EXPECT_EQ(s[1]->adjacent, nth(right, 1));
    EXPECT_EQ(nth(right, 0)->adjacent, s[2]);
    MESH_destroy(mesh);
}

// ---- console ---------------------------------------------------------------

struct ConsoleCase {
    const char *name;
    Operation operation;
    const char *title;
    std::vector<Point> degenerate; // a triangle the operation removes
};

const ConsoleCase CONSOLE_CASES[] = {
    {"coinstant",
     MESH_remove_coinstant_polygon_vertices,
     "Removing coinstant vertices from polygons...",
     {{0, 0, 0}, {0, 0, 0}, {1, 1, 0}}},
    {"collinear",
     MESH_consolidate_collinear_polygon_edges,
     "Consolidating collinear edges...",
     {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}},
};

TEST(VertexCleanupConsole, EmptyMeshPrintsOnlyTheTitle)
{
    for (const ConsoleCase &c : CONSOLE_CASES) {
        SCOPED_TRACE(c.name);
        MESH *mesh = MESH_construct();
        EXPECT_EQ(capture_stdout([&] { c.operation(mesh, 0.0); }), CLEAR + c.title + CLEAR);
        MESH_destroy(mesh);
    }
}

TEST(VertexCleanupConsole, CounterEveryThirtyTwoPolygonsRemovedOnesIncluded)
{
    for (const ConsoleCase &c : CONSOLE_CASES) {
        SCOPED_TRACE(c.name);
        for (int total : {31, 64, 70}) {
            MESH *mesh = MESH_construct();
            // Every other polygon is removed.
            for (int i = 0; i < total; ++i) {
                POLYGON *polygon =
                    i % 2 == 0 ? polygon_through({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}) : polygon_through(c.degenerate);
                MESH_add_polygon(mesh, polygon);
            }
            std::string counters;
            for (int n = 32; n <= total; n += 32) counters += "   " + std::to_string(n) + "\b\b\b\b\b";
            EXPECT_EQ(capture_stdout([&] { c.operation(mesh, 0.0); }), CLEAR + c.title + counters + CLEAR);
            EXPECT_EQ(DLLIST_length(mesh->polygons), (total + 1) / 2);
            MESH_destroy(mesh);
        }
    }
}

TEST(VertexCleanupDeathTest, NullMeshEndsTheProcess)
{
    EXPECT_FATAL(MESH_remove_coinstant_polygon_vertices(nullptr, 0.0),
                 "MESH_remove_coinstant_polygon_vertices: null input pointer!");
    EXPECT_FATAL(MESH_consolidate_collinear_polygon_edges(nullptr, 0.0),
                 "MESH_consolidate_collinear_polygon_edges: null input pointer!");
}

} // namespace
