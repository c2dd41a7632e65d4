// Convex consolidation: outlines of linked groups become convex polygons.
// Small fixtures pin the console text, the outputs and the fatal paths; the
// library's version is compared with the plain recursive reference on
// random planar scenes; a long strip is consolidated on a small stack.
#include "conditioning/consolidate_reference.h"
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"
#include "support/one_core.h"
#include "support/small_stack.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;

const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";

using Ring = std::vector<Point>;

// A mesh whose list holds the rings in the given order, each vertex
// numbered by file_index from 1 across the whole mesh, each polygon named.
MESH *mesh_of(const std::vector<Ring> &rings, const std::vector<std::string> &names = {}, int32_t orientation = 0)
{
    MESH *mesh = MESH_construct();
    std::vector<POLYGON *> polygons;
    int32_t number = 1;
    for (size_t i = 0; i < rings.size(); ++i) {
        POLYGON *polygon = polygon_through(rings[i]);
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) { vertex->file_index = number++; });
        std::string name = i < names.size() ? names[i] : "obj";
        std::strncpy(polygon->object_name, name.c_str(), sizeof polygon->object_name - 1);
        polygon->face_number = static_cast<int32_t>(i);
        POLYGON_assign_orientation(polygon, orientation);
        POLYGON_calculate_normal(polygon);
        polygons.push_back(polygon);
    }
    for (size_t i = polygons.size(); i-- > 0;) MESH_add_polygon(mesh, polygons[i]);
    return mesh;
}

// Links every edge to the first free edge that runs the other way between
// the same two positions, exactly, as whole-mesh linking makes them: in
// mirrored pairs.
void link_matching_edges(MESH *mesh)
{
    using Key = std::array<double, 6>;
    auto key = [](const VERTEX *from, const VERTEX *to) {
        return Key{from->position.x, from->position.y, from->position.z,
                   to->position.x,   to->position.y,   to->position.z};
    };
    std::map<Key, VERTEX *> edges;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) { edges.emplace(key(vertex, vertex->next), vertex); });
    });
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            if (vertex->adjacent != nullptr) return;
            auto found = edges.find(key(vertex->next, vertex));
            if (found == edges.end() || found->second->adjacent != nullptr) return;
            if (found->second->polygon == polygon) return;
            VERTEX_link(vertex, found->second->next);
        });
    });
}

// The corners of every polygon of the mesh, in list and ring order.
std::vector<Ring> rings_of(MESH *mesh)
{
    std::vector<Ring> out;
    for (POLYGON *polygon : polygons_of(mesh)) {
        Ring ring;
        for (VERTEX *vertex : vertices_of(polygon))
            ring.push_back({vertex->position.x, vertex->position.y, vertex->position.z});
        out.push_back(ring);
    }
    return out;
}

std::string describe(const std::vector<Ring> &rings)
{
    std::string out;
    for (const Ring &ring : rings) {
        out += "[";
        for (Point p : ring) out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
        out += "]";
    }
    return out;
}

bool carries_marks(MESH *mesh)
{
    bool marked = false;
    for (POLYGON *polygon : polygons_of(mesh)) {
        if (polygon->flags & POLYGON_FLAG_CONSUMED) marked = true;
        for (VERTEX *vertex : vertices_of(polygon))
            if (vertex->attributes & VERTEX_ATTR_VISITED) marked = true;
    }
    return marked;
}

std::string consolidate(MESH *mesh, double tolerance, int32_t corner_rule)
{
    return capture_stdout([&] { MESH_consolidate_into_convex_polygons(mesh, tolerance, corner_rule); });
}

// ---- fixtures -----------------------------------------------------------------

// A unit square and a triangle on its right side whose union turns
// inwards at (1, 1).
const Ring reflex_square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
const Ring reflex_triangle = {{1, 1, 0}, {1, 0, 0}, {2, 2, 0}};
// Two triangles whose union is the triangle (0,0) (2,0) (0,1), straight at (1,0).
const Ring straight_left = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const Ring straight_right = {{1, 0, 0}, {2, 0, 0}, {0, 1, 0}};
// Triangles seen from the left of a unit triangle at the origin.
const Ring unit_triangle = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
const Ring left_triangle = {{-1, 1, 0}, {0, 0, 0}, {0, 1, 0}};

std::vector<Ring> convex_fan()
{
    const Point outer[] = {{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
    std::vector<Ring> rings;
    for (int i = 0; i < 4; ++i) rings.push_back({{0, 0, 0}, outer[i], outer[(i + 1) % 4]});
    return rings;
}

// ---- whole meshes -------------------------------------------------------------------

TEST(ConsolidateMesh, EmptyMeshVerifiesOnceAndCleansUp)
{
    MESH *mesh = MESH_construct();
    std::string text = consolidate(mesh, 0.0, 0);
    EXPECT_EQ(text, CLEAR + CLEAR + "\rverifying consolidation pass 1..." + CLEAR + "\rcleaning up..." + CLEAR);
    EXPECT_EQ(mesh->polygons, nullptr);
    MESH_destroy(mesh);
}

TEST(ConsolidateMesh, SingleTriangleComesOutAsANewTriangle)
{
    MESH *mesh = mesh_of({unit_triangle}, {"tri"});
    POLYGON *input = polygons_of(mesh)[0];
    input->face_number = 7;
    MATERIAL *material = MATERIAL_construct("stone");
    POLYGON_assign_material(input, material);

    std::string text = consolidate(mesh, 0.0, 0);
    EXPECT_EQ(text, CLEAR + CLEAR + "Consolidated 3-sided poly 1 in tri" + CLEAR +
                        "\rverifying consolidation pass 1..." + CLEAR + "\rcleaning up..." + CLEAR);
    ASSERT_EQ(DLLIST_length(mesh->polygons), 1);
    POLYGON *output = polygons_of(mesh)[0];
    EXPECT_EQ(describe(rings_of(mesh)), describe({unit_triangle}));
    EXPECT_EQ(output->face_number, 0);
    EXPECT_STREQ(output->object_name, "tri");
    EXPECT_EQ(output->references, 1);
    EXPECT_EQ(output->material, material);
    // The input left the material's list with its destruction.
    ASSERT_EQ(DLLIST_length(material->polygons), 1);
    EXPECT_EQ(material->polygons->entry, output);
    for (VERTEX *vertex : vertices_of(output)) EXPECT_EQ(vertex->adjacent, nullptr);
    MESH_destroy(mesh);
    MATERIAL_destroy(material);
}

struct ShapeCase {
    const char *name;
    std::vector<Ring> inputs;
    int32_t corner_rule;
    std::vector<Ring> outputs; // in mesh order
};

// Test names and failure messages show a case by its name.
void PrintTo(const ShapeCase &c, std::ostream *out)
{
    *out << c.name;
}

class ConsolidateShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(ConsolidateShapes, OutlinesBecomeTheExpectedPolygons)
{
    const ShapeCase &shape = GetParam();
    MESH *mesh = mesh_of(shape.inputs);
    link_matching_edges(mesh);
    consolidate(mesh, 0.0, shape.corner_rule);
    EXPECT_EQ(describe(rings_of(mesh)), describe(shape.outputs));
    EXPECT_FALSE(carries_marks(mesh));
    // Face numbers count the outputs in the order they were made.
    int32_t expected = DLLIST_length(mesh->polygons);
    for (POLYGON *polygon : polygons_of(mesh)) EXPECT_EQ(polygon->face_number, --expected);

    // Consolidating the output again gives the same polygons, newest first.
    std::vector<Ring> first = rings_of(mesh);
    std::reverse(first.begin(), first.end());
    link_matching_edges(mesh);
    consolidate(mesh, 0.0, shape.corner_rule);
    EXPECT_EQ(describe(rings_of(mesh)), describe(first));
    MESH_destroy(mesh);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ConsolidateShapes,
    ::testing::Values(
        ShapeCase{"ConvexPairMerges",
                  {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}},
                  0,
                  {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}}},
        ShapeCase{"ReflexJunctionKeepsBothApart",
                  {reflex_square, reflex_triangle},
                  0,
                  {reflex_triangle, reflex_square}},
        ShapeCase{"StraightJunctionStaysAsCorner",
                  {straight_left, straight_right},
                  0,
                  {{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}}}},
        ShapeCase{"StraightJunctionBlocksUnderRuleTwo",
                  {straight_left, straight_right},
                  2,
                  {straight_right, straight_left}},
        ShapeCase{"FanLosesItsCentre", convex_fan(), 0, {{{1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}}}}),
    [](const ::testing::TestParamInfo<ShapeCase> &info) { return std::string(info.param.name); });

TEST(ConsolidateMesh, EnteredCornerIsCopiedFromTheNeighbour)
{
    MESH *mesh = mesh_of({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}});
    link_matching_edges(mesh);
    consolidate(mesh, 0.0, 0);
    ASSERT_EQ(DLLIST_length(mesh->polygons), 1);
    std::vector<int32_t> sources;
    for (VERTEX *vertex : vertices_of(polygons_of(mesh)[0])) sources.push_back(vertex->file_index);
    // Vertices 1-3 belong to the first triangle, 4-6 to the second.
    EXPECT_EQ(sources, (std::vector<int32_t>{1, 2, 5, 6}));
    MESH_destroy(mesh);
}

TEST(ConsolidateMesh, InputsHeldElsewhereSurviveUnmarkedWithTheBlockedLinkRemoved)
{
    MESH *mesh = mesh_of({reflex_square, reflex_triangle});
    link_matching_edges(mesh);
    MESH *holder = MESH_construct();
    std::vector<POLYGON *> inputs = polygons_of(mesh);
    for (POLYGON *polygon : inputs) MESH_add_polygon(holder, polygon);
    // The shared edge, and one the outline never crosses.
    VERTEX *square_side = nth(inputs[0], 1);
    ASSERT_NE(square_side->adjacent, nullptr);

    consolidate(mesh, 0.0, 0);
    EXPECT_EQ(DLLIST_length(mesh->polygons), 2);
    for (POLYGON *polygon : inputs) {
        EXPECT_EQ(polygon->references, 1);
        EXPECT_EQ(polygon->flags & POLYGON_FLAG_CONSUMED, 0u);
        for (VERTEX *vertex : vertices_of(polygon)) {
            EXPECT_EQ(vertex->adjacent, nullptr);
            EXPECT_EQ(vertex->attributes & VERTEX_ATTR_VISITED, 0u);
        }
    }
    MESH_destroy(mesh);
    MESH_destroy(holder);
}

// An edge linked from one side only: the crossing blocks at (1, 1), and the
// link that led there is removed even though the square's side of the edge
// had none, so the next tracing of the triangle closes on its own.
TEST(ConsolidateMesh, BlockedOneSidedLinkIsRemovedSoTheRunEnds)
{
    MESH *mesh = mesh_of({reflex_triangle, reflex_square});
    std::vector<POLYGON *> inputs = polygons_of(mesh);
    MESH *holder = MESH_construct();
    for (POLYGON *polygon : inputs) MESH_add_polygon(holder, polygon);
    VERTEX *triangle_side = nth(inputs[0], 0);
    triangle_side->adjacent = nth(inputs[1], 2);

    consolidate(mesh, 0.0, 0);
    EXPECT_EQ(triangle_side->adjacent, nullptr);
    EXPECT_EQ(describe(rings_of(mesh)), describe({reflex_square, reflex_triangle}));
    MESH_destroy(mesh);
    MESH_destroy(holder);
}

// A box linked all round has no edge to start from: its faces come back
// unchanged, links and all, ahead of the outputs, while a square beside it
// is consolidated as usual.
TEST(ConsolidateMesh, ClosedGroupsStayInTheMeshUnchanged)
{
    MESH *mesh = MESH_construct();
    VECTOR low = vec(10, 10, 10), high = vec(11, 12, 13);
    MESH_add_box(mesh, &low, &high, 0);
    link_matching_edges(mesh);
    MESH_for_each_polygon(mesh, [](POLYGON *polygon) { POLYGON_calculate_normal(polygon); });
    std::vector<POLYGON *> faces = polygons_of(mesh);
    std::vector<VERTEX *> links;
    for (POLYGON *face : faces)
        for (VERTEX *vertex : vertices_of(face)) {
            ASSERT_NE(vertex->adjacent, nullptr);
            links.push_back(vertex->adjacent);
        }
    POLYGON *square = polygon_through(reflex_square);
    POLYGON_calculate_normal(square);
    MESH_add_polygon(mesh, square);

    std::string text = consolidate(mesh, 0.0, 0);
    EXPECT_EQ(text, CLEAR + CLEAR + "Consolidated 4-sided poly 1 in " + CLEAR + "\rverifying consolidation pass 1..." +
                        CLEAR + "\rcleaning up..." + CLEAR);
    std::vector<POLYGON *> after = polygons_of(mesh);
    ASSERT_EQ(after.size(), 7u);
    EXPECT_EQ(std::vector<POLYGON *>(after.begin(), after.begin() + 6), faces);
    std::vector<VERTEX *> links_after;
    for (POLYGON *face : faces) {
        EXPECT_EQ(face->references, 1);
        EXPECT_EQ(face->flags & POLYGON_FLAG_CONSUMED, 0u);
        for (VERTEX *vertex : vertices_of(face)) links_after.push_back(vertex->adjacent);
    }
    EXPECT_EQ(links_after, links);
    EXPECT_EQ(describe({rings_of(mesh).back()}), describe({reflex_square}));
    MESH_destroy(mesh);
}

// The same box beside a fan whose triangles all go into one outline. The
// outline never reaches the centre, so a link set by hand one way from a
// centre vertex into the box survives the tracing and joins the box to a
// consumed polygon: the box is covered and goes with the fan.
TEST(ConsolidateMesh, ClosedGroupThatAConsumedPolygonLinksIntoIsReleased)
{
    MESH *mesh = mesh_of(convex_fan());
    POLYGON *first_of_fan = polygons_of(mesh).front();
    VECTOR low = vec(10, 10, 10), high = vec(11, 12, 13);
    MESH_add_box(mesh, &low, &high, 0);
    link_matching_edges(mesh);
    MESH_for_each_polygon(mesh, [](POLYGON *polygon) { POLYGON_calculate_normal(polygon); });
    VERTEX *centre = first_of_fan->vertices;
    ASSERT_EQ(centre->position.x, 0.0);
    ASSERT_EQ(centre->position.y, 0.0);
    POLYGON *box_face = polygons_of(mesh).front();
    centre->adjacent = box_face->vertices;

    consolidate(mesh, 0.0, 0);
    std::vector<POLYGON *> after = polygons_of(mesh);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(POLYGON_vertex_count(after[0]), 4);
    MESH_destroy(mesh);
}

// Two linked halves of a square, each in a mesh of its own as well as in the
// mesh they were linked in. The outline of the first half crosses into the
// second, outside the mesh being consolidated: that half must leave the run
// without the consumed mark, or consolidating its own mesh later skips it
// and it is lost without an output.
TEST(ConsolidateMesh, PolygonsOutsideTheMeshLeaveTheRunUnmarked)
{
    MESH *whole = mesh_of({{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}}, {"A", "B"});
    link_matching_edges(whole);
    std::vector<POLYGON *> halves = polygons_of(whole);
    MESH *first = MESH_construct();
    MESH *second = MESH_construct();
    MESH_add_polygon(first, halves[0]);
    MESH_add_polygon(second, halves[1]);
    const Ring square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};

    consolidate(first, 0.0, 0);
    EXPECT_EQ(describe(rings_of(first)), describe({square}));
    EXPECT_EQ(halves[1]->flags & POLYGON_FLAG_CONSUMED, 0u);

    std::string text = consolidate(second, 0.0, 0);
    EXPECT_EQ(text, CLEAR + CLEAR + "Consolidated 4-sided poly 1 in B" + CLEAR + "\rverifying consolidation pass 1..." +
                        CLEAR + "\rcleaning up..." + CLEAR);
    EXPECT_EQ(describe(rings_of(second)), describe({{square[2], square[3], square[0], square[1]}}));
    EXPECT_FALSE(carries_marks(whole));
    MESH_destroy(first);
    MESH_destroy(second);
    MESH_destroy(whole);
}

// The second triangle's outline runs into the first, already taken: the
// first verification misses it, the repeated pass lets it start first, and
// the third pass verifies.
TEST(ConsolidateMesh, MissedPolygonGetsTheFirstChanceInTheNextPass)
{
    MESH *mesh = mesh_of({unit_triangle, left_triangle}, {"C", "M"});
    std::vector<POLYGON *> inputs = polygons_of(mesh);
    nth(inputs[1], 1)->adjacent = nth(inputs[0], 0);

    std::string text = consolidate(mesh, 0.0, 0);
    std::string pass_two = CLEAR + CLEAR + "Consolidated 4-sided poly 1 in M" + CLEAR + CLEAR;
    std::string pass_three = CLEAR + CLEAR + "\rverifying consolidation pass 3..." + CLEAR + "\rcleaning up..." + CLEAR;
    EXPECT_EQ(text, CLEAR + CLEAR + "Consolidated 3-sided poly 1 in C" + CLEAR + "\rverifying consolidation pass 1..." +
                        pass_two + pass_three + CLEAR);
    EXPECT_EQ(describe(rings_of(mesh)), describe({{{-1, 1, 0}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}));
    EXPECT_EQ(polygons_of(mesh)[0]->face_number, 0);
    MESH_destroy(mesh);
}

TEST(ConsolidateMesh, ProgressCounterEveryThirtyTwoPolygons)
{
    std::vector<Ring> rings;
    for (int i = 0; i < 32; ++i) rings.push_back({{3.0 * i, 0, 0}, {3.0 * i + 1, 0, 0}, {3.0 * i, 1, 0}});
    MESH *mesh = mesh_of(rings);
    std::string text = consolidate(mesh, 0.0, 0);
    std::string tail =
        "\rverifying consolidation pass 1...   32\b\b\b\b\b" + CLEAR + "\rcleaning up...   32\b\b\b\b\b" + CLEAR;
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(DLLIST_length(mesh->polygons), 32);
    MESH_destroy(mesh);
}

// ---- tracing one outline --------------------------------------------------------------

TEST(ConsolidateTrace, ConsumedPolygonIsNotEntered)
{
    POLYGON *polygon = polygon_through(unit_triangle);
    POLYGON_calculate_normal(polygon);
    polygon->flags |= POLYGON_FLAG_CONSUMED;
    POLYGON *output = POLYGON_construct();
    EXPECT_EQ(POLYGON_consolidate_convex(polygon, nullptr, polygon->vertices, output, 0.0, 0), 3);
    EXPECT_EQ(output->vertices, nullptr);
    POLYGON_destroy(output);
    POLYGON_destroy(polygon);
}

// A tracing handed a previous vertex that makes a reflex corner on entry
// removes the link of the edge ending there and leaves the output as it was.
TEST(ConsolidateTrace, BlockedEntryRemovesTheLinkAndKeepsTheOutput)
{
    MESH *mesh = mesh_of({reflex_square, reflex_triangle});
    link_matching_edges(mesh);
    std::vector<POLYGON *> inputs = polygons_of(mesh);
    POLYGON *output = POLYGON_construct();
    POLYGON_add_vertex(output, vertex_at(5, 5, 0), nullptr);

    EXPECT_EQ(POLYGON_consolidate_convex(inputs[0], nth(inputs[1], 2), nth(inputs[0], 2), output, 0.0, 0), 2);
    EXPECT_EQ(POLYGON_vertex_count(output), 1);
    EXPECT_EQ(nth(inputs[0], 1)->adjacent, nullptr);
    EXPECT_EQ(nth(inputs[1], 0)->adjacent, nullptr);
    POLYGON_destroy(output);
    MESH_destroy(mesh);
}

TEST(ConsolidateTrace, ClosedOutlineMarksEveryPolygonItTookFrom)
{
    MESH *mesh = mesh_of(convex_fan());
    link_matching_edges(mesh);
    std::vector<POLYGON *> inputs = polygons_of(mesh);
    POLYGON *output = POLYGON_construct();
    EXPECT_EQ(POLYGON_consolidate_convex(inputs[0], nullptr, nth(inputs[0], 1), output, 0.0, 0), 1);
    EXPECT_EQ(POLYGON_vertex_count(output), 4);
    for (POLYGON *polygon : inputs) {
        EXPECT_NE(polygon->flags & POLYGON_FLAG_CONSUMED, 0u);
        for (VERTEX *vertex : vertices_of(polygon)) EXPECT_EQ(vertex->attributes & VERTEX_ATTR_VISITED, 0u);
    }
    for (POLYGON *polygon : inputs) polygon->flags &= ~static_cast<uint32_t>(POLYGON_FLAG_CONSUMED);
    POLYGON_destroy(output);
    MESH_destroy(mesh);
}

// ---- fatal paths ---------------------------------------------------------------------

TEST(ConsolidateDeathTest, NullArgumentsEndTheProcess)
{
    POLYGON *polygon = polygon_through(unit_triangle);
    EXPECT_FATAL(MESH_consolidate_into_convex_polygons(nullptr, 0.0, 0),
                 "MESH_consolidate_into_convex_polygons: null data pointer!");
    EXPECT_FATAL(POLYGON_consolidate_convex(nullptr, nullptr, polygon->vertices, polygon, 0.0, 0),
                 "POLYGON_consolidate_convex: null data pointer!");
    EXPECT_FATAL(POLYGON_consolidate_convex(polygon, nullptr, nullptr, polygon, 0.0, 0),
                 "POLYGON_consolidate_convex: null data pointer!");
    EXPECT_FATAL(POLYGON_consolidate_convex(polygon, nullptr, polygon->vertices, nullptr, 0.0, 0),
                 "POLYGON_consolidate_convex: null data pointer!");
    POLYGON_destroy(polygon);
}

struct ConcaveCase {
    const char *name;
    Ring ring;
    int32_t corner_rule;
};

// Test names and failure messages show a case by its name.
void PrintTo(const ConcaveCase &c, std::ostream *out)
{
    *out << c.name;
}

class ConsolidateConcaveDeathTest : public ::testing::TestWithParam<ConcaveCase> {};

TEST_P(ConsolidateConcaveDeathTest, CornerInsideOneInputEndsTheProcess)
{
    MESH *mesh = mesh_of({GetParam().ring});
    EXPECT_FATAL(MESH_consolidate_into_convex_polygons(mesh, 0.0, GetParam().corner_rule),
                 "POLYGON_consolidate_convex: concavity in input poly!");
    MESH_destroy(mesh);
}

INSTANTIATE_TEST_SUITE_P(
    Corners, ConsolidateConcaveDeathTest,
    ::testing::Values(ConcaveCase{"Reflex", {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 1, 0}, {0, 2, 0}}, 0},
                      ConcaveCase{"StraightUnderRuleTwo", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, 2}),
    [](const ::testing::TestParamInfo<ConcaveCase> &info) { return std::string(info.param.name); });

TEST(ConsolidateDeathTest, StraightCornerInsideOneInputPassesUnderRuleZero)
{
    MESH *mesh = mesh_of({{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}});
    consolidate(mesh, 0.0, 0);
    ASSERT_EQ(DLLIST_length(mesh->polygons), 1);
    EXPECT_EQ(POLYGON_vertex_count(polygons_of(mesh)[0]), 5);
    MESH_destroy(mesh);
}

// Two triangles whose outlines both run into a third through links that
// point one way only: whichever starts first takes the third, the other is
// missed, and the passes take turns until the fifth gives up.
TEST(ConsolidateDeathTest, FifthFailedVerificationEndsTheProcess)
{
    MESH *mesh = mesh_of({left_triangle, left_triangle, unit_triangle});
    std::vector<POLYGON *> inputs = polygons_of(mesh);
    nth(inputs[0], 1)->adjacent = nth(inputs[2], 0);
    nth(inputs[1], 1)->adjacent = nth(inputs[2], 0);
    EXPECT_FATAL(MESH_consolidate_into_convex_polygons(mesh, 0.0, 0), "Consolidation still failed after 5 passes.");
    MESH_destroy(mesh);
}

// An input whose orientation was changed after it joined the mesh gives an
// output that the mesh refuses beside the one made before it.
TEST(ConsolidateDeathTest, OutputsOfMixedOrientationEndTheProcess)
{
    MESH *mesh = mesh_of({unit_triangle, Ring{{5, 0, 0}, {6, 0, 0}, {5, 1, 0}}});
    POLYGON *turned = polygons_of(mesh)[1];
    POLYGON_assign_orientation(turned, 1);
    POLYGON_calculate_normal(turned);
    EXPECT_FATAL(MESH_consolidate_into_convex_polygons(mesh, 0.0, 0), "MESH_add_polygon: must have same orientation.");
    MESH_destroy(mesh);
}

// Links set by hand that lead from a vertex to its twin and back would make
// the outline cross for ever.
TEST(ConsolidateDeathTest, CrossingsInACircleEndTheProcess)
{
    MESH *mesh = mesh_of({unit_triangle, unit_triangle});
    std::vector<POLYGON *> inputs = polygons_of(mesh);
    nth(inputs[0], 1)->adjacent = nth(inputs[1], 1);
    nth(inputs[1], 1)->adjacent = nth(inputs[0], 1);
    EXPECT_FATAL(MESH_consolidate_into_convex_polygons(mesh, 0.0, 0),
                 "POLYGON_consolidate_convex: adjacency links run in a circle!");
    for (POLYGON *polygon : inputs) nth(polygon, 1)->adjacent = nullptr;
    MESH_destroy(mesh);
}

// ---- against the recursive reference ----------------------------------------------------

struct Scene {
    std::vector<Ring> rings;
    int32_t orientation = 0;
    double unlink_share = 0.0;    // links cut on both sides
    double one_sided_share = 0.0; // links cut on one side only
    bool held_elsewhere = false;
    double tolerance = 0.0;
    int32_t corner_rule = 0;
    double held_share = 0.0;         // inputs a second mesh holds, when not all are
    double listed_twice_share = 0.0; // inputs the input list holds twice
    int stray_links = 0;             // links set one way from a random vertex to one of another polygon
};

// A grid of cells with jittered corners, each a quadrilateral, two
// triangles on either diagonal, or a hole.
std::vector<Ring> random_grid(std::mt19937 &random)
{
    int columns = 1 + static_cast<int>(random() % 6);
    int rows = 1 + static_cast<int>(random() % 5);
    double jitter = random() % 2 == 0 ? 0.0 : 0.2;
    std::uniform_real_distribution<double> shift(-jitter, jitter);
    std::vector<std::vector<Point>> corner(columns + 1, std::vector<Point>(rows + 1));
    for (int i = 0; i <= columns; ++i)
        for (int j = 0; j <= rows; ++j) corner[i][j] = {i + shift(random), j + shift(random), 0.0};
    std::vector<Ring> rings;
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            Point a = corner[i][j], b = corner[i + 1][j], c = corner[i + 1][j + 1], d = corner[i][j + 1];
            switch (random() % 8) {
            case 0:
                break; // a hole
            case 1:
            case 2:
                rings.push_back({a, b, c, d});
                break;
            case 3:
            case 4:
                rings.push_back({a, b, c});
                rings.push_back({a, c, d});
                break;
            default:
                rings.push_back({b, c, d});
                rings.push_back({b, d, a});
                break;
            }
        }
    return rings;
}

// Triangles around a centre, all the way round or part of it, with outer
// corners at random distances (so the outline may turn inwards).
std::vector<Ring> random_fan(std::mt19937 &random)
{
    int count = 3 + static_cast<int>(random() % 6);
    bool closed = random() % 2 == 0;
    std::uniform_real_distribution<double> radius(1.0, 2.0);
    double step = (closed ? 360.0 : 300.0) / count;
    std::uniform_real_distribution<double> wobble(-0.3 * step, 0.3 * step);
    std::vector<Point> outer;
    int points = closed ? count : count + 1;
    for (int i = 0; i < points; ++i) {
        double angle = (i * step + (i == 0 ? 0.0 : wobble(random))) * pi / 180.0;
        double r = radius(random);
        outer.push_back({r * std::cos(angle), r * std::sin(angle), 0.0});
    }
    std::vector<Ring> rings;
    for (int i = 0; i < count; ++i) rings.push_back({{0, 0, 0}, outer[i], outer[(i + 1) % points]});
    return rings;
}

Scene random_scene(uint32_t seed)
{
    std::mt19937 random(seed);
    Scene scene;
    scene.rings = random() % 3 == 0 ? random_fan(random) : random_grid(random);
    std::shuffle(scene.rings.begin(), scene.rings.end(), random);
    // Some scenes lie in a tilted plane, where straight corners are only
    // nearly straight.
    if (random() % 3 == 0) {
        std::uniform_real_distribution<double> angle(0.0, pi);
        double a = angle(random), b = angle(random);
        for (Ring &ring : scene.rings)
            for (Point &p : ring) {
                double y = p.y * std::cos(a) - p.z * std::sin(a), z = p.y * std::sin(a) + p.z * std::cos(a);
                double x = p.x * std::cos(b) + z * std::sin(b);
                p = {x, y, -p.x * std::sin(b) + z * std::cos(b)};
            }
    }
    if (random() % 4 == 0) {
        scene.orientation = 1;
        for (Ring &ring : scene.rings) std::reverse(ring.begin() + 1, ring.end());
    }
    const double unlink_shares[] = {0.0, 0.0, 0.15, 0.4};
    scene.unlink_share = unlink_shares[random() % 4];
    scene.one_sided_share = random() % 4 == 0 ? 0.1 : 0.0;
    scene.held_elsewhere = random() % 2 == 0;
    const double tolerances[] = {0.0, 1e-9, 0.5, 1.0};
    scene.tolerance = tolerances[random() % 4];
    scene.corner_rule = random() % 2 == 0 ? 0 : 2;
    return scene;
}

// What one run leaves behind, in a form both versions can be compared on.
struct Outcome {
    std::string text;
    std::vector<std::string> outputs;
    std::vector<int> links; // per input vertex: the input vertex it links to, or -1
    int inputs_back = 0;    // inputs the mesh holds again after the run, told by their index fields
};

Outcome run_scene(const Scene &scene, bool use_reference)
{
    MESH *mesh = mesh_of(scene.rings, {}, scene.orientation);
    link_matching_edges(mesh);
    std::vector<POLYGON *> inputs = polygons_of(mesh);
    std::vector<VERTEX *> vertices;
    for (POLYGON *polygon : inputs)
        for (VERTEX *vertex : vertices_of(polygon)) vertices.push_back(vertex);
    std::mt19937 random(static_cast<uint32_t>(vertices.size()));
    std::uniform_real_distribution<double> share(0.0, 1.0);
    for (VERTEX *vertex : vertices) {
        double roll = share(random);
        if (roll < scene.unlink_share) {
            VERTEX_unlink(vertex);
        } else if (roll < scene.unlink_share + scene.one_sided_share) {
            vertex->adjacent = nullptr;
        }
    }
    // Half the stray links lead into polygons without an unlinked edge,
    // where no outline starts.
    std::vector<VERTEX *> enclosed;
    for (POLYGON *polygon : inputs) {
        std::vector<VERTEX *> ring = vertices_of(polygon);
        if (std::none_of(ring.begin(), ring.end(), [](VERTEX *vertex) { return vertex->adjacent == nullptr; }))
            enclosed.insert(enclosed.end(), ring.begin(), ring.end());
    }
    for (int i = 0; i < scene.stray_links; ++i) {
        VERTEX *from = vertices[random() % vertices.size()];
        VERTEX *to = vertices[random() % vertices.size()];
        if (i % 2 == 1 && !enclosed.empty()) to = enclosed[random() % enclosed.size()];
        if (to->polygon != from->polygon) from->adjacent = to;
    }
    // Outputs are made with index 0 and may take the place of released
    // inputs in memory, so inputs are told by their index fields.
    for (size_t i = 0; i < inputs.size(); ++i) {
        std::snprintf(inputs[i]->object_name, sizeof inputs[i]->object_name, "p%d", inputs[i]->face_number);
        inputs[i]->index = static_cast<int32_t>(i) + 1;
    }
    MESH *holder = MESH_construct();
    std::vector<bool> held(inputs.size(), scene.held_elsewhere);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (share(random) < scene.held_share) held[i] = true;
        if (held[i]) MESH_add_polygon(holder, inputs[i]);
        // Only a polygon with an unlinked edge is listed twice: it cannot
        // end untaken, so it is released or stays with the second mesh.
        // Listed twice and kept, it would come back next to its own copy.
        std::vector<VERTEX *> ring = vertices_of(inputs[i]);
        bool open_edge =
            std::any_of(ring.begin(), ring.end(), [](VERTEX *vertex) { return vertex->adjacent == nullptr; });
        if (share(random) < scene.listed_twice_share && open_edge) MESH_add_polygon(mesh, inputs[i]);
    }
    std::vector<VERTEX *> surviving;
    for (size_t i = 0; i < inputs.size(); ++i)
        if (held[i])
            for (VERTEX *vertex : vertices_of(inputs[i])) surviving.push_back(vertex);

    Outcome outcome;
    outcome.text = capture_stdout([&] {
        if (use_reference) {
            reference::consolidate_mesh(mesh, scene.tolerance, scene.corner_rule);
        } else {
            MESH_consolidate_into_convex_polygons(mesh, scene.tolerance, scene.corner_rule);
        }
    });
    for (POLYGON *polygon : polygons_of(mesh)) {
        if (polygon->index > 0) ++outcome.inputs_back;
        std::string summary = std::string(polygon->object_name) + " face " + std::to_string(polygon->face_number) +
                              " flags " + std::to_string(polygon->flags) + " refs " +
                              std::to_string(polygon->references) + ":";
        for (VERTEX *vertex : vertices_of(polygon)) {
            char corner[128];
            std::snprintf(corner, sizeof corner, " %d(%.17g,%.17g,%.17g)/%u", vertex->file_index, vertex->position.x,
                          vertex->position.y, vertex->position.z, vertex->attributes);
            summary += corner;
        }
        outcome.outputs.push_back(summary);
    }
    // Only the vertices of held inputs are sure to outlive the run.
    for (VERTEX *vertex : surviving) {
        int target = -1;
        for (size_t i = 0; i < vertices.size(); ++i)
            if (vertices[i] == vertex->adjacent) target = static_cast<int>(i);
        outcome.links.push_back(target);
        EXPECT_EQ(vertex->attributes & VERTEX_ATTR_VISITED, 0u);
        EXPECT_EQ(vertex->polygon->flags & POLYGON_FLAG_CONSUMED, 0u);
    }
    // Links set one way only would be left pointing into released polygons.
    for (VERTEX *vertex : surviving) vertex->adjacent = nullptr;
    MESH_destroy(mesh);
    MESH_destroy(holder);
    return outcome;
}

// Links set one way only break the mirrored pairs the passes rely on, and
// the run may end in the fatal report of too many passes. Such a scene is
// first tried by the reference in a child process.
bool reference_finishes(const Scene &scene)
{
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        int null_output = open("/dev/null", O_WRONLY);
        dup2(null_output, STDOUT_FILENO);
        run_scene(scene, true);
        std::fflush(nullptr);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the scene through the reference and the library and expects the same
// console text, outputs and links; returns the reference's outcome.
Outcome expect_same_as_reference(const Scene &scene, const Outcome &actual)
{
    Outcome expected = run_scene(scene, true);
    EXPECT_EQ(actual.text, expected.text);
    EXPECT_EQ(actual.outputs, expected.outputs);
    EXPECT_EQ(actual.links, expected.links);
    return expected;
}

TEST(ConsolidateAgainstReference, RandomPlanarScenesGiveTheSameResults)
{
    int repeated_passes = 0;
    int merged = 0;
    int one_sided = 0;
    for (uint32_t seed = 1; seed <= 600; ++seed) {
        Scene scene = random_scene(seed);
        if (scene.one_sided_share > 0.0) {
            if (!reference_finishes(scene)) continue;
            ++one_sided;
        }
        SCOPED_TRACE("seed " + std::to_string(seed));
        Outcome expected = expect_same_as_reference(scene, run_scene(scene, false));
        if (expected.text.find("pass 3") != std::string::npos) ++repeated_passes;
        if (expected.outputs.size() < scene.rings.size()) ++merged;
    }
    // The scenes reach the repeated passes and real merges, not only the
    // plain path.
    EXPECT_GT(repeated_passes, 0);
    EXPECT_GT(merged, 100);
    EXPECT_GT(one_sided, 20);
}

// A grid of a few hundred triangles and quadrilaterals, so that the
// clean-up's walks read far ahead of where they are, with closed groups
// beside it: pairs of triangles on the same corners in opposite order, linked
// along all three edges, where no outline can start. Links set by hand one
// way join groups to each other or to the grid; some inputs are listed twice
// or held by a second mesh.
Scene large_cleanup_scene(uint32_t seed)
{
    std::mt19937 random(seed);
    Scene scene;
    int columns = 10 + static_cast<int>(random() % 6);
    int rows = 8 + static_cast<int>(random() % 6);
    for (int i = 0; i < columns; ++i)
        for (int j = 0; j < rows; ++j) {
            Point a = {1.0 * i, 1.0 * j, 0}, b = {i + 1.0, 1.0 * j, 0}, c = {i + 1.0, j + 1.0, 0},
                  d = {1.0 * i, j + 1.0, 0};
            if (random() % 3 == 0) {
                scene.rings.push_back({a, b, c, d});
            } else {
                scene.rings.push_back({a, b, c});
                scene.rings.push_back({a, c, d});
            }
        }
    int pairs = 4 + static_cast<int>(random() % 20);
    for (int k = 0; k < pairs; ++k) {
        Point a = {100.0 + 3 * k, 0, 0}, b = {101.0 + 3 * k, 0, 0}, c = {100.0 + 3 * k, 1, 0};
        scene.rings.push_back({a, b, c});
        scene.rings.push_back({a, c, b});
    }
    std::shuffle(scene.rings.begin(), scene.rings.end(), random);
    scene.stray_links = static_cast<int>(random() % 12);
    const double shares[] = {0.0, 0.05, 0.3};
    scene.held_share = shares[random() % 3];
    scene.listed_twice_share = shares[random() % 3];
    scene.corner_rule = random() % 2 == 0 ? 0 : 2;
    return scene;
}

TEST(ConsolidateAgainstReference, LargeScenesWithClosedGroupsAndStrayLinksCleanUpAlike)
{
    int compared = 0;
    int groups_back = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Scene scene = large_cleanup_scene(seed);
        if (!reference_finishes(scene)) continue;
        ++compared;
        SCOPED_TRACE("seed " + std::to_string(seed));
        Outcome actual = run_scene(scene, false);
        Outcome expected = expect_same_as_reference(scene, actual);
        EXPECT_EQ(actual.inputs_back, expected.inputs_back);
        if (expected.inputs_back > 0) ++groups_back;
    }
    EXPECT_GT(compared, 30);
    EXPECT_GT(groups_back, 10);
}

// ---- shared out to threads ----------------------------------------------------------

// Hundreds of small random grids side by side, each a linked group of its
// own, and two large ones, shuffled into one list of more inputs than the
// library traces on the calling thread alone.
Scene tiled_scene(uint32_t seed)
{
    std::mt19937 random(seed);
    Scene scene;
    double x = 0.0;
    auto place = [&](std::vector<Ring> rings) {
        for (Ring &ring : rings)
            for (Point &p : ring) p.x += x;
        scene.rings.insert(scene.rings.end(), rings.begin(), rings.end());
        x += 10.0;
    };
    for (int large = 0; large < 2; ++large) {
        std::vector<Ring> rings;
        for (int i = 0; i < 50; ++i)
            for (int j = 0; j < 40; ++j) {
                Point a = {1.0 * i, 1.0 * j, 0}, b = {i + 1.0, 1.0 * j, 0}, c = {i + 1.0, j + 1.0, 0},
                      d = {1.0 * i, j + 1.0, 0};
                rings.push_back({a, b, c});
                rings.push_back({a, c, d});
            }
        x += 50.0;
        place(rings);
    }
    while (scene.rings.size() < 24000) place(random_grid(random));
    std::shuffle(scene.rings.begin(), scene.rings.end(), random);
    return scene;
}

struct ThreadedCase {
    const char *name;
    int32_t corner_rule;
    double unlink_share;
    double held_share;
    double listed_twice_share; // any: the list is traced as one share
};

void PrintTo(const ThreadedCase &row, std::ostream *out)
{
    *out << row.name;
}

class ConsolidateOnThreads : public ::testing::TestWithParam<ThreadedCase> {};

// The run shared out to threads gives the console text, outputs, links and
// inputs kept of the run on one core.
TEST_P(ConsolidateOnThreads, GivesWhatOneCoreGives)
{
    const ThreadedCase &row = GetParam();
    for (uint32_t seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Scene scene = tiled_scene(seed);
        scene.corner_rule = row.corner_rule;
        scene.tolerance = 0.5;
        scene.unlink_share = row.unlink_share;
        scene.held_share = row.held_share;
        scene.listed_twice_share = row.listed_twice_share;
        Outcome alone = on_one_core([&] { return run_scene(scene, false); });
        Outcome shared = run_scene(scene, false);
        EXPECT_EQ(shared.text, alone.text);
        EXPECT_EQ(shared.outputs, alone.outputs);
        EXPECT_EQ(shared.links, alone.links);
        EXPECT_EQ(shared.inputs_back, alone.inputs_back);
        EXPECT_LT(alone.outputs.size(), scene.rings.size());
    }
}

INSTANTIATE_TEST_SUITE_P(Scenes, ConsolidateOnThreads,
                         ::testing::Values(ThreadedCase{"Merging", 0, 0.0, 0.0, 0.0},
                                           ThreadedCase{"BlockedAndCut", 2, 0.15, 0.0, 0.0},
                                           ThreadedCase{"HeldElsewhere", 0, 0.0, 0.03, 0.0},
                                           ThreadedCase{"ListedTwice", 0, 0.0, 0.0, 0.05}),
                         [](const ::testing::TestParamInfo<ThreadedCase> &info) { return info.param.name; });

// Grid objects of two triangles per square as the loaders give them, with
// texture coordinates and a material per object, linked by the library:
// the polygons of the mesh and the order of each material's list.
std::string grid_objects_outcome()
{
    MESH *mesh = MESH_construct();
    DLLIST *materials = nullptr;
    const int side = 64;
    for (int object = 0; object < 6; ++object) {
        std::string name = "grid" + std::to_string(object);
        MATERIAL *material = MATERIAL_add_to_list(&materials, object % 2 == 0 ? "even" : "odd");
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j) {
                double z = object * 3.0;
                Point a = {1.0 * i, 1.0 * j, z}, b = {i + 1.0, 1.0 * j, z}, c = {i + 1.0, j + 1.0, z},
                      d = {1.0 * i, j + 1.0, z};
                for (const Ring &ring : {Ring{a, b, c}, Ring{a, c, d}}) {
                    POLYGON *polygon = polygon_through(ring);
                    POLYGON_for_each_vertex(polygon, [](VERTEX *vertex) {
                        VERTEX_assign_texture_coordinates(vertex, vertex->position.x / side, vertex->position.y / side);
                    });
                    std::snprintf(polygon->object_name, sizeof polygon->object_name, "%s", name.c_str());
                    polygon->face_number = 2 * (i * side + j) + (ring[2].x == d.x ? 1 : 0);
                    POLYGON_assign_material(polygon, material);
                    MESH_add_polygon(mesh, polygon);
                }
            }
    }
    std::string text = capture_stdout([&] {
        MESH_calculate_polygon_normals(mesh);
        MESH_link_all_adjacent_polygons(mesh, 1e-6);
        MESH_unlink_polygons_with_different_materials(mesh);
        MESH_consolidate_into_convex_polygons(mesh, 0.5, 0);
    });
    for (POLYGON *polygon : polygons_of(mesh)) {
        text += std::string("\n") + polygon->object_name + " " + std::to_string(polygon->face_number) + ":";
        for (VERTEX *vertex : vertices_of(polygon)) {
            char corner[96];
            std::snprintf(corner, sizeof corner, " (%g,%g,%g/%g,%g)", vertex->position.x, vertex->position.y,
                          vertex->position.z, vertex->u, vertex->v);
            text += corner;
        }
    }
    for (DLLIST *node = materials; node != nullptr; node = node->next) {
        auto *material = static_cast<MATERIAL *>(node->entry);
        text += std::string("\nmaterial ") + material->name + ":";
        for (DLLIST *listed = material->polygons; listed != nullptr; listed = listed->next) {
            auto *polygon = static_cast<POLYGON *>(listed->entry);
            text += " " + std::to_string(polygon->face_number);
        }
    }
    MESH_destroy(mesh);
    MATERIAL_destroy_list(materials);
    return text;
}

TEST(ConsolidateOnThreadsGrids, GridObjectsAndMaterialListsAsOnOneCore)
{
    std::string alone = on_one_core([] { return grid_objects_outcome(); });
    EXPECT_EQ(grid_objects_outcome(), alone);
    EXPECT_NE(alone.find("Consolidated"), std::string::npos);
}

// The text a run prints up to the fatal report, from a child process.
std::string text_until_fatal(const Scene &scene, bool one_core)
{
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        close(pipe_ends[0]);
        dup2(pipe_ends[1], STDOUT_FILENO);
        int null_input = open("/dev/null", O_RDONLY);
        dup2(null_input, STDIN_FILENO);
        MESH *mesh = mesh_of(scene.rings);
        link_matching_edges(mesh);
        auto consolidate = [&] {
            MESH_consolidate_into_convex_polygons(mesh, scene.tolerance, scene.corner_rule);
            return 0;
        };
        if (one_core) {
            on_one_core(consolidate);
        } else {
            consolidate();
        }
        std::fflush(nullptr);
        _exit(0);
    }
    close(pipe_ends[1]);
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1);
    return text;
}

// A concave input in the middle of the list stops the run there: the
// outlines of every group up to it are reported, none after it.
TEST(ConsolidateOnThreadsDeathTest, ConcaveInputStopsWhereOneCoreStops)
{
    Scene scene = tiled_scene(3);
    scene.rings.insert(scene.rings.begin() + static_cast<long>(scene.rings.size() / 2),
                       Ring{{-10, 0, 0}, {-8, 0, 0}, {-9, 0.2, 0}, {-9, 1, 0}});
    std::string alone = text_until_fatal(scene, true);
    EXPECT_EQ(text_until_fatal(scene, false), alone);
    EXPECT_NE(alone.find("concavity in input poly!"), std::string::npos);
    EXPECT_NE(alone.find("Consolidated"), std::string::npos);
}

// ---- long outlines ---------------------------------------------------------------------

// A strip of unit squares along x, each split into a lower and an upper
// triangle on its rising diagonal, linked along every inner edge: one
// outline through every triangle.
MESH *triangle_strip(int squares)
{
    MESH *mesh = MESH_construct();
    VERTEX *previous_right = nullptr; // the lower triangle's edge up the right side of the last square
    std::vector<POLYGON *> polygons;
    for (int i = 0; i < squares; ++i) {
        double x = i;
        POLYGON *lower = polygon_through({{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}});
        POLYGON *upper = polygon_through({{x, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
        POLYGON_calculate_normal(lower);
        POLYGON_calculate_normal(upper);
        // The diagonal, and the left side of the upper triangle against the
        // right side of the square before.
        VERTEX_link(nth(lower, 2), nth(upper, 1));
        if (previous_right != nullptr) VERTEX_link(previous_right, nth(upper, 0));
        previous_right = nth(lower, 1);
        polygons.push_back(lower);
        polygons.push_back(upper);
    }
    for (size_t i = polygons.size(); i-- > 0;) MESH_add_polygon(mesh, polygons[i]);
    return mesh;
}

constexpr size_t small_stack = 256 * 1024;

TEST(ConsolidateLongOutline, StripOfTwoHundredThousandTrianglesOnASmallStack)
{
    const int squares = 100000;
    MESH *mesh = triangle_strip(squares);
    bool ran = false;
    capture_stdout(
        [&] { ran = run_with_stack(small_stack, [&] { MESH_consolidate_into_convex_polygons(mesh, 0.0, 0); }); });
    ASSERT_TRUE(ran);
    ASSERT_EQ(DLLIST_length(mesh->polygons), 1);
    POLYGON *output = polygons_of(mesh)[0];
    // Every lattice point of the boundary stays: the straight corners too.
    EXPECT_EQ(POLYGON_vertex_count(output), 2 * (squares + 1));
    EXPECT_EQ(output->vertices->position.x, 0.0);
    EXPECT_EQ(output->vertices->next->position.x, 1.0);
    EXPECT_EQ(output->vertices->prev->position.y, 1.0);
    MESH_destroy(mesh);
}

TEST(ConsolidateLongOutline, StripMatchesTheReference)
{
    MESH *expected = triangle_strip(40);
    MESH *actual = triangle_strip(40);
    std::string expected_text = capture_stdout([&] { reference::consolidate_mesh(expected, 0.0, 0); });
    std::string actual_text = consolidate(actual, 0.0, 0);
    EXPECT_EQ(actual_text, expected_text);
    EXPECT_EQ(describe(rings_of(actual)), describe(rings_of(expected)));
    MESH_destroy(expected);
    MESH_destroy(actual);
}

// Shows that the small stack matters: the recursive reference cannot trace
// a far shorter strip on it.
TEST(ConsolidateLongOutlineDeathTest, RecursionOverflowsTheSmallStack)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            fatal_test_redirect();
            MESH *mesh = triangle_strip(20000);
            run_with_stack(small_stack, [&] { reference::consolidate_mesh(mesh, 0.0, 0); });
        },
        "");
}

} // namespace
