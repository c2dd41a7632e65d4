// Mesh core: construction, shared polygons, removal, boxes, merging,
// material substitution, the average side count and the console dump.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Returns a polygon that no mesh holds yet, with a reference count of 0. The caller must add it to
// a mesh or destroy it. The orientation ends up in bit 0 of the flags, which MESH_add_polygon
// compares.
POLYGON *make_polygon(const std::vector<Point> &points, int32_t orientation = 0)
{
    POLYGON *polygon = polygon_through(points);
    POLYGON_assign_orientation(polygon, orientation);
    return polygon;
}

// The triangles made here lie on the same three points. The tests tell them apart by address or by
// face number, never by shape.
POLYGON *make_triangle(int32_t orientation = 0)
{
    return make_polygon({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, orientation);
}

// ---- construction and shared ownership -----------------------------------------

TEST(MeshConstruct, GivesAnEmptyTaggedRecord)
{
    MESH *mesh = MESH_construct();
    EXPECT_EQ(mesh->type, MESH_TYPE);
    EXPECT_EQ(mesh->index, 0);
    EXPECT_EQ(mesh->polygons, nullptr);
    EXPECT_EQ(mesh->reserved, 0);
    MESH_destroy(mesh);
    // Destroying a null mesh is allowed and does nothing, unlike adding to or removing from one,
    // which ends the process.
    MESH_destroy(nullptr);
}

TEST(MeshDestroy, DestroysOnlyPolygonsNoOtherMeshHolds)
{
    // The material's polygon list shows whether the polygon still lives:
    // destroying a polygon takes it out of that list.
    MATERIAL *material = MATERIAL_construct("shared");
    POLYGON *polygon = make_triangle();
    POLYGON_assign_material(polygon, material);
    MESH *first = MESH_construct();
    MESH *second = MESH_construct();
    MESH_add_polygon(first, polygon);
    MESH_add_polygon(second, polygon);
    EXPECT_EQ(polygon->references, 2);

    // The count falls from 2 to 1, so the polygon outlives the first mesh. Its material still
    // lists it and its three vertices can still be read.
    MESH_destroy(first);
    EXPECT_EQ(polygon->references, 1);
    EXPECT_EQ(DLLIST_length(material->polygons), 1);
    EXPECT_EQ(POLYGON_vertex_count(polygon), 3);
    EXPECT_EQ(polygons_of(second), std::vector<POLYGON *>{polygon});

    // The last reference goes here, and with it the polygon. The material has to exist until then,
    // because the polygon is taken out of its list on the way.
    MESH_destroy(second);
    EXPECT_EQ(material->polygons, nullptr);
    MATERIAL_destroy(material);
}

TEST(MeshDestroy, PolygonHeldTwiceByOneMeshIsDestroyedOnce)
{
    MATERIAL *material = MATERIAL_construct("twice");
    POLYGON *polygon = make_triangle();
    POLYGON_assign_material(polygon, material);
    MESH *mesh = MESH_construct();
    MESH_add_polygon(mesh, polygon);
    MESH_add_polygon(mesh, polygon);
    // Each addition counts, even by the same mesh, so two list nodes name one polygon with a count
    // of 2. Destroying the polygon at the first node would leave the second node pointing at freed
    // memory.
    EXPECT_EQ(polygon->references, 2);
    EXPECT_EQ(DLLIST_length(mesh->polygons), 2);
    MESH_destroy(mesh);
    EXPECT_EQ(material->polygons, nullptr);
    MATERIAL_destroy(material);
}

TEST(MeshDestroy, OneSidedLinksIntoEarlierPolygonsAreNotFollowed)
{
    // Three triangles on one edge: the first links to the second, and the
    // third's link to the second is one-sided, since the second's side is
    // taken. The second is destroyed before the third (the mesh list runs
    // newest first), so the third's link must be gone before that.
    POLYGON *first = polygon_through({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    POLYGON *second = polygon_through({{1, 0, 0}, {0, 0, 0}, {0, -1, 0}});
    POLYGON *third = polygon_through({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // A link is stored at the vertex where a side starts and names the vertex at the same place in
    // the neighbour. The first triangle runs from (0, 0, 0) to (1, 0, 0) and the second runs back,
    // so both sides are linked here.
    VERTEX_link(nth(first, 0), nth(second, 1));
    // The side of the second triangle already names the first, so this call sets a link on the
    // third alone. Nothing in the second leads back to the third, and cutting the second's own
    // links would miss it.
    VERTEX_link(nth(third, 0), nth(second, 1));
    ASSERT_EQ(nth(second, 0)->adjacent, nth(first, 1));
    ASSERT_EQ(nth(third, 0)->adjacent, nth(second, 1));
    // A second mesh keeps the third alive, so what the first mesh's
    // destruction leaves behind can be looked at: no link into the freed
    // second polygon.
    MESH *keeper = MESH_construct();
    MESH_add_polygon(keeper, third);
    MESH *mesh = MESH_construct();
    // Added third, second, first, the list runs first, second, third. This order is what the test
    // depends on: the second is freed while the third still waits its turn.
    MESH_add_polygon(mesh, third);
    MESH_add_polygon(mesh, second);
    MESH_add_polygon(mesh, first);
    MESH_destroy(mesh);
    // The third had two references, one from each mesh, and keeps the one from the keeper. Its
    // vertices may therefore be read after the other mesh is gone.
    ASSERT_EQ(third->references, 1);
    POLYGON_for_each_vertex(third, [](VERTEX *vertex) { EXPECT_EQ(vertex->adjacent, nullptr); });
    MESH_destroy(keeper);
}

// ---- adding and removing ---------------------------------------------------------

// Two identical scenes: three materials whose lists hold the polygons in a
// random order, now and then a polygon twice, a polygon in another
// material's list than its own, a polygon its own material does not list,
// and polygons no mesh holds; a mesh holding some polygons (a few twice),
// and a second mesh sharing some of them. Lists are read by the polygons'
// addresses, never through them: a release may leave a node behind whose
// polygon is gone (the second node of a polygon listed twice).
struct MaterialScene {
    std::vector<MATERIAL *> materials{MATERIAL_construct("stone"), MATERIAL_construct("wood"),
                                      MATERIAL_construct("glass")};
    // Two scenes from one seed hold different addresses, so their lists are compared by these
    // numbers. The key is a plain address, which can be looked up even when the polygon behind it
    // has been destroyed.
    std::map<const void *, int32_t> ids;
    std::vector<POLYGON *> polygons;
    // This is the mesh that release() takes apart, while the other one lives until finish() and
    // keeps the shared polygons alive.
    MESH *mesh = MESH_construct();
    MESH *other = MESH_construct();

    explicit MaterialScene(uint32_t seed)
    {
        // The generator gives the same sequence for the same seed, so two scenes come out alike
        // only as long as both make the same draws in the same order. The count lies between 20
        // and 419.
        std::mt19937 random(seed);
        const int count = 20 + int(random() % 400);
        for (int id = 0; id < count; ++id) {
            POLYGON *polygon = make_triangle();
            ids[polygon] = id;
            polygons.push_back(polygon);
            // Of sixteen values four are special: 0 gives no material, 1 sets the pointer without
            // listing the polygon, 2 lists it twice, and 3 lists it once more in a list drawn at
            // random, which may be its own. The rest are listed once.
            const uint32_t kind = random() % 16;
            MATERIAL *material = kind == 0 ? nullptr : materials[random() % 3];
            if (kind == 1) {
                polygon->material = material; // not listed by its material
            } else {
                POLYGON_assign_material(polygon, material);
            }
            if (kind == 2) MATERIAL_add_polygon(material, polygon);                // listed twice
            if (kind == 3) MATERIAL_add_polygon(materials[random() % 3], polygon); // also in another list
            // Values 0 to 4 put the polygon in the mesh, 4 twice and 3 also in the other mesh.
            // With 5 the other mesh alone holds it, and with 6 and 7 no mesh does.
            const uint32_t held = random() % 8;
            if (held < 5) MESH_add_polygon(mesh, polygon);
            if (held == 4) MESH_add_polygon(mesh, polygon);
            if (held == 3 || held == 5) MESH_add_polygon(other, polygon);
        }
    }

    std::vector<std::vector<int32_t>> lists() const
    {
        // Gives one row of numbers per material, in list order. Order matters as much as content,
        // since two releases that leave the same polygons in a different order must not count as
        // equal.
        std::vector<std::vector<int32_t>> out;
        for (MATERIAL *material : materials) {
            out.emplace_back();
            for (DLLIST *node = material->polygons; node != nullptr; node = node->next)
                out.back().push_back(ids.at(node->entry));
        }
        return out;
    }

    // Releases the mesh node by node (threads 0), or with MESH_destroy on
    // that many threads; the polygons it destroyed are forgotten.
    void release(unsigned threads)
    {
        // Worked out before the release, because afterwards the reference counts of destroyed
        // polygons can no longer be read.
        std::set<POLYGON *> destroyed;
        for (POLYGON *polygon : polygons) {
            int32_t nodes = 0;
            for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) nodes += node->entry == polygon;
            // A polygon dies when the nodes of this mesh account for its whole count. Held twice
            // here, 2 nodes equal 2 references and it goes; shared with the other mesh, 1 node
            // against 2 references leaves it alive. The test for more than 0 nodes keeps out
            // polygons that no mesh holds, where 0 would equal 0.
            if (nodes > 0 && nodes == polygon->references) destroyed.insert(polygon);
        }
        if (threads == 0) {
            // Node by node: each polygon no other mesh holds is destroyed at
            // once, its material's list searched from the head.
            while (mesh->polygons != nullptr) POLYGON_destroy(MESH_remove_polygon_node(mesh, mesh->polygons));
            // The list is empty by now, so this frees just the mesh record.
            MESH_destroy(mesh);
        } else if (threads == 1) {
            MESH_destroy(mesh);
        } else {
            // The thread count is passed explicitly, so the threaded path runs whatever the size
            // of the mesh or the machine.
            MESH_destroy_on_threads(mesh, threads);
        }
        gone.insert(destroyed.begin(), destroyed.end());
    }

    // Ends the scene: the nodes left for destroyed polygons go first, then
    // the materials while every polygon left is alive, then the rest.
    void finish()
    {
        for (MATERIAL *material : materials) {
            for (DLLIST *node = material->polygons; node != nullptr;) {
                // The successor is read first, because the node may be removed from the list in
                // the next step.
                DLLIST *next = node->next;
                if (gone.count(static_cast<POLYGON *>(node->entry)) != 0)
                    material->polygons = DLLIST_remove_node(material->polygons, node);
                node = next;
            }
        }
        // Some living polygons name a material that does not list them. Clearing the pointer by
        // hand keeps them from referring to a material that is destroyed in the next line.
        for (POLYGON *polygon : polygons)
            if (gone.count(polygon) == 0) polygon->material = nullptr;
        for (MATERIAL *material : materials) MATERIAL_destroy(material);
        // A count of 0 means that no mesh holds the polygon, so nobody else would free it. Those
        // with a count above 0 belong to the other mesh and go with it below.
        for (POLYGON *polygon : polygons)
            if (gone.count(polygon) == 0 && polygon->references == 0) POLYGON_destroy(polygon);
        MESH_destroy(other);
    }

    // Filled by release(), which must therefore run before finish(). An empty set would make
    // finish() treat destroyed polygons as living ones and write to them.
    std::set<POLYGON *> gone;
};

// A released mesh leaves every material's list exactly as destroying its
// polygons one by one, each searched for in its material's list, does; on
// one thread and on several.
TEST(MeshDestroy, MaterialListsEndAsDestroyingEachPolygonInTurnLeavesThem)
{
    // One thread goes through MESH_destroy, while 3 and 8 go through the call that takes a thread
    // count. With 60 seeds each this makes 180 pairs of scenes.
    for (unsigned threads : {1u, 3u, 8u}) {
        for (uint32_t seed = 0; seed < 60; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(threads) + " threads");
            MaterialScene plain(seed), released(seed);
            // The scene released node by node is the reference, and the other one, built from the
            // same seed, has to end with the same lists.
            plain.release(0);
            released.release(threads);
            // The lists are compared before finish(), which removes the leftover nodes and would
            // hide a difference in them.
            ASSERT_EQ(released.lists(), plain.lists());
            plain.finish();
            released.finish();
        }
    }
}

TEST(MeshAddPolygon, PutsPolygonsAtTheFrontAndCountsReferences)
{
    MESH *mesh = MESH_construct();
    POLYGON *a = make_triangle();
    POLYGON *b = make_triangle();
    MESH_add_polygon(mesh, a);
    MESH_add_polygon(mesh, b);
    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{b, a}));
    EXPECT_EQ(a->references, 1);
    EXPECT_EQ(b->references, 1);
    MESH_destroy(mesh);
}

TEST(MeshAddPolygon, AcceptsEitherOrientationFirstThenRequiresTheSame)
{
    // An empty mesh has no orientation of its own, so it takes a first polygon of either kind.
    // From then on that polygon decides what may join.
    for (int32_t orientation : {0, 1}) {
        MESH *mesh = MESH_construct();
        MESH_add_polygon(mesh, make_triangle(orientation));
        MESH_add_polygon(mesh, make_triangle(orientation));
        EXPECT_EQ(DLLIST_length(mesh->polygons), 2);
        MESH_destroy(mesh);
    }
    // Only bit 0 counts: the consumed mark does not make orientations differ.
    MESH *mesh = MESH_construct();
    MESH_add_polygon(mesh, make_triangle(1));
    POLYGON *marked = make_triangle(1);
    // The flag changes the flags word but leaves bit 0 alone. Comparing whole words would refuse
    // this polygon.
    marked->flags |= POLYGON_FLAG_CONSUMED;
    MESH_add_polygon(mesh, marked);
    EXPECT_EQ(DLLIST_length(mesh->polygons), 2);
    MESH_destroy(mesh);
}

TEST(MeshAddPolygonDeathTest, RefusesNullsAndMixedOrientation)
{
    MESH *mesh = MESH_construct();
    POLYGON *polygon = make_triangle();
    EXPECT_FATAL(MESH_add_polygon(nullptr, polygon), "MESH_add_polygon: input pointer is NULL.");
    EXPECT_FATAL(MESH_add_polygon(mesh, nullptr), "MESH_add_polygon: input pointer is NULL.");
    MESH_add_polygon(mesh, polygon);
    // The mesh already holds a triangle of orientation 0, so one of orientation 1 must be refused.
    EXPECT_FATAL(MESH_add_polygon(mesh, make_triangle(1)), "MESH_add_polygon: must have same orientation.");
    MESH_destroy(mesh);
}

TEST(MeshRemovePolygon, ReturnsThePolygonUndestroyed)
{
    MESH *mesh = MESH_construct();
    POLYGON *a = make_triangle();
    POLYGON *b = make_triangle();
    POLYGON *c = make_triangle();
    for (POLYGON *p : {a, b, c}) MESH_add_polygon(mesh, p);
    // The list runs c, b, a, so this takes out a middle node and its neighbours must be joined.
    // The polygon comes back whole with a count of 0, and from here on the caller has to destroy
    // it.
    EXPECT_EQ(MESH_remove_polygon(mesh, b), b);
    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{c, a}));
    EXPECT_EQ(b->references, 0);
    EXPECT_EQ(POLYGON_vertex_count(b), 3);
    POLYGON_destroy(b);
    MESH_destroy(mesh);
}

TEST(MeshRemovePolygon, PolygonNotHeldLeavesTheListButLowersReferences)
{
    MESH *mesh = MESH_construct();
    POLYGON *held = make_triangle();
    POLYGON *stranger = make_triangle();
    MESH_add_polygon(mesh, held);
    DLLIST *before = mesh->polygons;
    EXPECT_EQ(MESH_remove_polygon(mesh, stranger), stranger);
    EXPECT_EQ(mesh->polygons, before);
    EXPECT_EQ(polygons_of(mesh), std::vector<POLYGON *>{held});
    // The count is lowered without asking whether the mesh holds the polygon, so 0 becomes -1. A
    // caller must know that the polygon is in the mesh, or its count no longer matches its
    // holders.
    EXPECT_EQ(stranger->references, -1);
    // Puts back the count the polygon had before the removal, so that it is destroyed as an
    // ordinary polygon that no mesh holds.
    stranger->references = 0;
    POLYGON_destroy(stranger);
    MESH_destroy(mesh);
}

TEST(MeshRemovePolygonNode, RemovesTheNodeGivenWithoutSearching)
{
    MESH *mesh = MESH_construct();
    POLYGON *a = make_triangle();
    POLYGON *b = make_triangle();
    POLYGON *c = make_triangle();
    for (POLYGON *p : {a, b, c}) MESH_add_polygon(mesh, p);
    // The list runs c, b, a, so the second node is the one of b. The node must belong to the mesh
    // given, as no search confirms it.
    DLLIST *middle = mesh->polygons->next;
    EXPECT_EQ(MESH_remove_polygon_node(mesh, middle), b);
    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{c, a}));
    EXPECT_EQ(b->references, 0);
    // Taking out the head is the other case: the mesh must point to the next node, and that node
    // must lose its link backwards, which the check of prev below confirms.
    EXPECT_EQ(MESH_remove_polygon_node(mesh, mesh->polygons), c);
    EXPECT_EQ(polygons_of(mesh), std::vector<POLYGON *>{a});
    EXPECT_EQ(mesh->polygons->prev, nullptr);
    POLYGON_destroy(b);
    c->references = 0;
    POLYGON_destroy(c);
    MESH_destroy(mesh);
}

TEST(MeshRemovePolygonDeathTest, RefusesNulls)
{
    MESH *mesh = MESH_construct();
    POLYGON *polygon = make_triangle();
    MESH_add_polygon(mesh, polygon);
    EXPECT_FATAL(MESH_remove_polygon(nullptr, polygon), "MESH_remove_polygon: input pointer is NULL.");
    EXPECT_FATAL(MESH_remove_polygon(mesh, nullptr), "MESH_remove_polygon: input pointer is NULL.");
    // The node is a real one, so the null mesh alone can cause the failure. The next line turns
    // this round.
    EXPECT_FATAL(MESH_remove_polygon_node(nullptr, mesh->polygons), "MESH_remove_polygon_node: input pointer is NULL.");
    EXPECT_FATAL(MESH_remove_polygon_node(mesh, nullptr), "MESH_remove_polygon_node: input pointer is NULL.");
    MESH_destroy(mesh);
}

// Two unit squares sharing the edge x = 1, linked both ways across it. Each
// way of taking the left square out of its mesh must cut both links.
TEST(MeshRemovePolygon, EveryWayOutCutsTheAdjacencyLinks)
{
    // Each entry takes the left square out in its own way. The left one is added first and so
    // stands second in the list, which is why the node version uses the next of the head.
    const std::vector<std::pair<const char *, std::function<void(MESH *, POLYGON *)>>> ways = {
        {"remove_polygon", [](MESH *mesh, POLYGON *p) { MESH_remove_polygon(mesh, p); }},
        {"remove_polygon_node", [](MESH *mesh, POLYGON *) { MESH_remove_polygon_node(mesh, mesh->polygons->next); }},
        {"merge_mesh",
         [](MESH *mesh, POLYGON *) {
             // Moves both squares to a second mesh and back again. The left square ends in its old
             // mesh, but it has left it once, and that is enough to cut the links. The helper mesh
             // is empty when it is destroyed.
             MESH *target = MESH_construct();
             MESH_merge_mesh(target, mesh);
             MESH_merge_mesh(mesh, target);
             MESH_destroy(target);
         }},
    };
    for (const auto &[name, take_out] : ways) {
        SCOPED_TRACE(name);
        POLYGON *left = make_polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        POLYGON *right = make_polygon({{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}});
        MESH *mesh = MESH_construct();
        MESH_add_polygon(mesh, left);
        MESH_add_polygon(mesh, right);
        VERTEX *p = left->vertices->next; // (1, 0, 0), edge to (1, 1, 0)
        VERTEX *q = right->vertices;      // (1, 0, 0), its prev at (1, 1, 0)
        // The left square runs up the shared edge and the right one runs down it. One call
        // therefore sets two links: from p to q at the bottom and from the vertex before q to the
        // one after p at the top.
        VERTEX_link(p, q);
        ASSERT_EQ(p->adjacent, q);
        ASSERT_EQ(q->prev->adjacent, p->next);

        take_out(mesh, left);
        EXPECT_EQ(p->adjacent, nullptr);
        EXPECT_EQ(q->prev->adjacent, nullptr);
        // After the two removals nobody holds the left square, so it is freed here. After the
        // merge its count is still 1 and the mesh frees it; destroying it here too would free it
        // twice.
        if (left->references == 0) POLYGON_destroy(left);
        MESH_destroy(mesh);
    }
}

// ---- boxes -------------------------------------------------------------------------

// Corners named by digits for x, y, z: 0 the minimum side, 1 the maximum.
struct BoxFace {
    // Used just as a label in the trace, to tell which face failed.
    const char *plane;
    // The second ring starts at the same corner and runs the other way round: 000, 010, 110, 100
    // becomes 000, 100, 110, 010. A change to one ring of a face needs the same change, reversed,
    // in the other.
    std::array<const char *, 4> ring[2]; // by orientation
};

// Faces in the order they are added (face 1 first).
const BoxFace BOX_FACES[6] = {
    {"z = min.z", {{{"000", "010", "110", "100"}}, {{"000", "100", "110", "010"}}}},
    {"z = max.z", {{{"001", "101", "111", "011"}}, {{"001", "011", "111", "101"}}}},
    {"y = max.y", {{{"011", "111", "110", "010"}}, {{"011", "010", "110", "111"}}}},
    {"y = min.y", {{{"000", "100", "101", "001"}}, {{"000", "001", "101", "100"}}}},
    {"x = min.x", {{{"000", "001", "011", "010"}}, {{"000", "010", "011", "001"}}}},
    {"x = max.x", {{{"100", "110", "111", "101"}}, {{"100", "101", "111", "110"}}}},
};

// Turns a name into a point. With the minimum (0, 0, 0) and the maximum (1, 2, 3), the name 101
// gives (1, 0, 3).
Point corner(const char *digits, Point lo, Point hi)
{
    return {digits[0] == '1' ? hi.x : lo.x, digits[1] == '1' ? hi.y : lo.y, digits[2] == '1' ? hi.z : lo.z};
}

TEST(MeshAddBox, BuildsSixQuadrilateralsInTheFaceTableOrder)
{
    // The three sides have different lengths, so a box with two axes exchanged cannot pass.
    const Point lo{0, 0, 0};
    const Point hi{1, 2, 3};
    for (int32_t orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        MESH *mesh = MESH_construct();
        VECTOR min = vec(lo.x, lo.y, lo.z);
        VECTOR max = vec(hi.x, hi.y, hi.z);
        MESH_add_box(mesh, &min, &max, orientation);

        std::vector<POLYGON *> faces = polygons_of(mesh);
        ASSERT_EQ(faces.size(), 6u);
        std::set<VERTEX *> all_vertices;
        for (size_t i = 0; i < 6; ++i) {
            const BoxFace &expected = BOX_FACES[5 - i]; // the last face added is first in the list
            SCOPED_TRACE(expected.plane);
            POLYGON *face = faces[i];
            // The whole flags word is compared, so a new face carries its orientation bit and no
            // other mark.
            EXPECT_EQ(face->flags, static_cast<uint32_t>(orientation));
            EXPECT_EQ(face->references, 1);
            EXPECT_EQ(face->material, nullptr);
            // Building a box leaves the normals at zero. Code that needs them has to call
            // POLYGON_calculate_normal on each face first, as the test of the normals below does.
            EXPECT_EQ(face->normal.x, 0.0);
            EXPECT_EQ(face->normal.y, 0.0);
            EXPECT_EQ(face->normal.z, 0.0);
            std::vector<VERTEX *> ring = vertices_of(face);
            ASSERT_EQ(ring.size(), 4u);
            for (size_t k = 0; k < 4; ++k) {
                Point want = corner(expected.ring[orientation][k], lo, hi);
                EXPECT_EQ(ring[k]->position.x, want.x) << k;
                EXPECT_EQ(ring[k]->position.y, want.y) << k;
                EXPECT_EQ(ring[k]->position.z, want.z) << k;
                // A complete position record, no attributes, no links.
                EXPECT_EQ(ring[k]->position.type, VECTOR_TYPE);
                EXPECT_EQ(ring[k]->position.index, -1);
                EXPECT_EQ(ring[k]->attributes, 0u);
                EXPECT_EQ(ring[k]->adjacent, nullptr);
                EXPECT_EQ(ring[k]->polygon, face);
                all_vertices.insert(ring[k]);
            }
        }
        // Six faces of four corners give 24 separate vertex records, although the box has just 8
        // corner points. The faces share no vertex, so moving one vertex leaves the neighbouring
        // faces where they are.
        EXPECT_EQ(all_vertices.size(), 24u);
        MESH_destroy(mesh);
    }
}

TEST(MeshAddBox, FirstFaceOfTheDocumentedExample)
{
    MESH *mesh = MESH_construct();
    VECTOR min = vec(0, 0, 0);
    VECTOR max = vec(1, 2, 3);
    MESH_add_box(mesh, &min, &max, 0);
    // The head of the list is the face added last, the one at x = max.x. Its ring 100, 110, 111,
    // 101 gives the four points below.
    std::vector<VERTEX *> ring = vertices_of(static_cast<POLYGON *>(mesh->polygons->entry));
    const Point want[4] = {{1, 0, 0}, {1, 2, 0}, {1, 2, 3}, {1, 0, 3}};
    ASSERT_EQ(ring.size(), 4u);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(ring[k]->position.x, want[k].x);
        EXPECT_EQ(ring[k]->position.y, want[k].y);
        EXPECT_EQ(ring[k]->position.z, want[k].z);
    }
    MESH_destroy(mesh);
}

TEST(MeshAddBox, NormalsPointOutwardsForBothOrientations)
{
    for (int32_t orientation : {0, 1}) {
        SCOPED_TRACE(orientation);
        MESH *mesh = MESH_construct();
        VECTOR min = vec(-1, -2, -3);
        VECTOR max = vec(4, 5, 6);
        MESH_add_box(mesh, &min, &max, orientation);
        // The middle of the box, halfway between the two corners: (-1 + 4) / 2, (-2 + 5) / 2 and
        // (-3 + 6) / 2 are each 1.5.
        const double centre[3] = {1.5, 1.5, 1.5};
        MESH_for_each_polygon(mesh, [&](POLYGON *face) {
            POLYGON_calculate_normal(face);
            // The mean of the four corners is the middle of the face. Each corner adds a quarter
            // of its coordinates.
            double mid[3] = {0, 0, 0};
            POLYGON_for_each_vertex(face, [&](VERTEX *v) {
                mid[0] += v->position.x / 4;
                mid[1] += v->position.y / 4;
                mid[2] += v->position.z / 4;
            });
            // Scalar product of the normal and the way from the box middle to the face middle. For
            // the face at x = 4 that way is (2.5, 0, 0), so an outward normal (1, 0, 0) gives 2.5
            // and an inward one -2.5. The rings of the two orientations run in opposite
            // directions, so the normal must take the orientation into account to pass both times.
            double outward = face->normal.x * (mid[0] - centre[0]) + face->normal.y * (mid[1] - centre[1]) +
                             face->normal.z * (mid[2] - centre[2]);
            EXPECT_GT(outward, 0.0);
            EXPECT_DOUBLE_EQ(VECTOR_magnitude(&face->normal), 1.0);
        });
        MESH_destroy(mesh);
    }
}

TEST(MeshAddBox, AddsToTheFrontOfAMeshThatHasPolygons)
{
    MESH *mesh = MESH_construct();
    // Given the orientation of the box added below, because faces of the other one would be
    // refused.
    POLYGON *existing = make_triangle(1);
    MESH_add_polygon(mesh, existing);
    VECTOR min = vec(0, 0, 0);
    VECTOR max = vec(1, 1, 1);
    MESH_add_box(mesh, &min, &max, 1);
    std::vector<POLYGON *> all = polygons_of(mesh);
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all.back(), existing);
    MESH_destroy(mesh);
}

TEST(MeshAddBoxDeathTest, RefusesNullsAndOtherOrientations)
{
    MESH *mesh = MESH_construct();
    VECTOR min = vec(0, 0, 0);
    VECTOR max = vec(1, 1, 1);
    EXPECT_FATAL(MESH_add_box(mesh, nullptr, &max, 0), "MESH_add_box: null input pointer!");
    EXPECT_FATAL(MESH_add_box(mesh, &min, nullptr, 0), "MESH_add_box: null input pointer!");
    // The value 3 has bit 0 set and is refused all the same, so the argument is checked as a whole
    // before it is used as a flag.
    for (int32_t orientation : {2, -1, 3}) {
        EXPECT_FATAL(MESH_add_box(mesh, &min, &max, orientation), "MESH_add_box: orientation must be 0 or 1!");
    }
    // A null mesh is found when the first face is added.
    EXPECT_FATAL(MESH_add_box(nullptr, &min, &max, 0), "MESH_add_polygon: input pointer is NULL.");
    // Faces of the other orientation than the mesh's first polygon.
    MESH_add_polygon(mesh, make_triangle(0));
    EXPECT_FATAL(MESH_add_box(mesh, &min, &max, 1), "MESH_add_polygon: must have same orientation.");
    MESH_destroy(mesh);
}

// ---- merging -------------------------------------------------------------------------

TEST(MeshMerge, MovesTheSourceReversedToTheTargetsFront)
{
    MESH *target = MESH_construct();
    MESH *source = MESH_construct();
    POLYGON *p1 = make_triangle();
    POLYGON *q1 = make_triangle();
    POLYGON *q2 = make_triangle();
    MESH_add_polygon(target, p1);
    MESH_add_polygon(source, q2);
    MESH_add_polygon(source, q1); // source holds [q1, q2]
    // Polygons leave the head of the source and go to the front of the target one at a time: q1
    // gives [q1, p1], then q2 gives [q2, q1, p1]. Each loses one reference and gains one, so the
    // counts stay at 1. The source mesh is left empty but still has to be destroyed by its owner.
    MESH_merge_mesh(target, source);
    EXPECT_EQ(polygons_of(target), (std::vector<POLYGON *>{q2, q1, p1}));
    EXPECT_EQ(source->polygons, nullptr);
    EXPECT_EQ(q1->references, 1);
    EXPECT_EQ(q2->references, 1);
    MESH_destroy(source);
    MESH_destroy(target);
}

TEST(MeshMerge, NullMeshesAndAMeshIntoItself)
{
    MESH *mesh = MESH_construct();
    POLYGON *a = make_triangle();
    POLYGON *b = make_triangle();
    MESH_add_polygon(mesh, a);
    MESH_add_polygon(mesh, b);
    MESH_merge_mesh(mesh, nullptr);
    MESH_merge_mesh(nullptr, mesh);
    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{b, a}));
    // Into itself: every polygon moves once, the order reverses.
    MESH_merge_mesh(mesh, mesh);
    EXPECT_EQ(polygons_of(mesh), (std::vector<POLYGON *>{a, b}));
    EXPECT_EQ(a->references, 1);
    MESH_destroy(mesh);
}

TEST(MeshMergeDeathTest, MovedPolygonsMustMatchTheTargetsOrientation)
{
    MESH *target = MESH_construct();
    MESH *source = MESH_construct();
    MESH_add_polygon(target, make_triangle(0));
    MESH_add_polygon(source, make_triangle(1));
    // The message is that of MESH_add_polygon: a merge adds the polygons through the same check
    // and has no rule of its own.
    EXPECT_FATAL(MESH_merge_mesh(target, source), "MESH_add_polygon: must have same orientation.");
    MESH_destroy(source);
    MESH_destroy(target);
}

// ---- materials -----------------------------------------------------------------------

TEST(MeshSubstituteMaterial, ReplacesOnlyTheOldMaterialByAddress)
{
    MATERIAL *old_material = MATERIAL_construct("paint");
    // Comparing names instead of addresses would also repaint the polygon that uses this one.
    MATERIAL *twin = MATERIAL_construct("paint"); // same name, other record
    MATERIAL *new_material = MATERIAL_construct("varnish");
    MESH *mesh = MESH_construct();
    POLYGON *a = make_triangle();
    POLYGON *b = make_triangle();
    POLYGON *c = make_triangle();
    POLYGON *bare = make_triangle();
    POLYGON_assign_material(a, old_material);
    POLYGON_assign_material(b, twin);
    POLYGON_assign_material(c, old_material);
    // The triangle without a material takes part to show that a null material is not mistaken for
    // the old one.
    for (POLYGON *p : {a, b, c, bare}) MESH_add_polygon(mesh, p);

    MESH_substitute_material(mesh, old_material, new_material);
    EXPECT_EQ(a->material, new_material);
    EXPECT_EQ(c->material, new_material);
    EXPECT_EQ(b->material, twin);
    EXPECT_EQ(bare->material, nullptr);
    // The lists follow the pointers: both polygons left the old material and joined the new one,
    // and the twin keeps its single entry.
    EXPECT_EQ(old_material->polygons, nullptr);
    EXPECT_EQ(DLLIST_length(new_material->polygons), 2);
    EXPECT_EQ(DLLIST_length(twin->polygons), 1);

    // The mesh goes before the materials, because its polygons are taken out of the material lists
    // as they are destroyed.
    MESH_destroy(mesh);
    for (MATERIAL *m : {old_material, twin, new_material}) MATERIAL_destroy(m);
}

TEST(MeshSubstituteMaterial, NullArgumentsAndTheSameMaterialChangeNothing)
{
    MATERIAL *material = MATERIAL_construct("stone");
    MESH *mesh = MESH_construct();
    POLYGON *polygon = make_triangle();
    POLYGON_assign_material(polygon, material);
    MESH_add_polygon(mesh, polygon);

    MESH_substitute_material(mesh, material, nullptr); // never clears materials
    MESH_substitute_material(mesh, nullptr, material);
    MESH_substitute_material(nullptr, material, material);
    // With the same material as old and new, the polygon must stay listed exactly once, neither
    // lost nor doubled.
    MESH_substitute_material(mesh, material, material);
    EXPECT_EQ(polygon->material, material);
    EXPECT_EQ(polygons_of(mesh), std::vector<POLYGON *>{polygon});
    EXPECT_EQ(DLLIST_length(material->polygons), 1);

    MESH_destroy(mesh);
    MATERIAL_destroy(material);
}

// The material lists after a substitution are those of the plain walk that
// searches the old material's list for every polygon, whatever order the
// mesh and the lists run in (the same material as old and new included).
TEST(MeshSubstituteMaterial, ListsMatchThePlainWalkOnRandomOrders)
{
    for (uint32_t seed = 0; seed < 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        // One result per pass: index 0 from MESH_substitute_material, index 1 from the plain walk.
        // Each holds the face numbers listed by the two materials, in list order.
        std::vector<std::vector<int32_t>> after[2];
        for (int plain = 0; plain < 2; ++plain) {
            // Seeded afresh in both passes, so that they build the same scene. A draw made in one
            // pass alone would shift the numbers after it and make the comparison meaningless.
            std::mt19937 random(seed);
            std::vector<MATERIAL *> materials{MATERIAL_construct("a"), MATERIAL_construct("b")};
            MESH *mesh = MESH_construct();
            std::vector<POLYGON *> polygons;
            for (int32_t id = 0; id < 40; ++id) {
                POLYGON *polygon = make_triangle();
                // The number identifies the polygon across the two passes, whose addresses differ.
                polygon->face_number = id;
                polygons.push_back(polygon);
            }
            // The materials list the polygons in one random order, the mesh in another.
            std::shuffle(polygons.begin(), polygons.end(), random);
            for (POLYGON *polygon : polygons) {
                // A pick of 2 leaves the polygon without a material, so about a third of them must
                // stay untouched by the substitution.
                uint32_t pick = random() % 3;
                if (pick < 2) POLYGON_assign_material(polygon, materials[pick]);
            }
            std::shuffle(polygons.begin(), polygons.end(), random);
            for (POLYGON *polygon : polygons) MESH_add_polygon(mesh, polygon);
            // Old and new are drawn independently from two materials, so in about half of the
            // seeds they are the same one.
            MATERIAL *old_material = materials[random() % 2];
            MATERIAL *new_material = materials[random() % 2];
            if (plain == 1) {
                MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
                    if (polygon->material == old_material) POLYGON_assign_material(polygon, new_material);
                });
            } else {
                MESH_substitute_material(mesh, old_material, new_material);
            }
            // Read before the mesh is destroyed, since its polygons leave the lists with it.
            for (MATERIAL *material : materials) after[plain].push_back(face_numbers_listed_by(material));
            MESH_destroy(mesh);
            for (MATERIAL *material : materials) MATERIAL_destroy(material);
        }
        EXPECT_EQ(after[0], after[1]);
    }
}

// ---- average side count ----------------------------------------------------------------

TEST(MeshAverageVerticesPerPolygon, MeanOverThePolygonsThroughTheResultCell)
{
    MESH *mesh = MESH_construct();
    // The exported form returns an address and not the number itself. A mesh without polygons
    // gives 0 there instead of a division by zero.
    double *empty = DLL_MESH_average_vertices_per_polygon(mesh);
    EXPECT_EQ(*empty, 0.0);
    MESH_add_polygon(mesh, make_triangle());
    MESH_add_polygon(mesh, make_polygon({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    EXPECT_EQ(MESH_average_vertices_per_polygon(mesh), 3.5);
    double *cell = DLL_MESH_average_vertices_per_polygon(mesh);
    // The same address comes back at each call, so the first pointer now shows the new value. A
    // caller who needs an earlier result must copy it before calling again.
    EXPECT_EQ(cell, empty);
    EXPECT_EQ(*cell, 3.5);
    // A polygon without vertices counts as a polygon of none.
    MESH_add_polygon(mesh, POLYGON_construct());
    // The empty polygon adds no corner but still counts in the divisor: (3 + 4 + 0) / 3.
    EXPECT_DOUBLE_EQ(MESH_average_vertices_per_polygon(mesh), 7.0 / 3.0);
    // The plain function returns its value without writing to the shared cell, which keeps the 3.5
    // of the last exported call.
    EXPECT_EQ(*cell, 3.5);
    MESH_destroy(mesh);
}

TEST(MeshAverageVerticesPerPolygonDeathTest, RefusesANullMesh)
{
    EXPECT_FATAL(MESH_average_vertices_per_polygon(nullptr), "MESH_average_vertices_per_polygon: null input pointer!");
    EXPECT_FATAL(DLL_MESH_average_vertices_per_polygon(nullptr),
                 "MESH_average_vertices_per_polygon: null input pointer!");
}

// ---- dump ----------------------------------------------------------------------------------

TEST(MeshDump, NullAndEmptyMeshes)
{
    EXPECT_EQ(capture_stdout([] { MESH_dump(nullptr); }), "\n\nMESH_dump:\n\nMESH pointer is NULL.");
    MESH *mesh = MESH_construct();
    // An empty mesh prints the heading alone, with neither a polygon count nor an average.
    EXPECT_EQ(capture_stdout([&] { DLL_MESH_dump(mesh); }), "\n\nMESH_dump:");
    MESH_destroy(mesh);
}

TEST(MeshDump, PrintsEveryPolygonAndVertexFirstToLast)
{
    MATERIAL *steel = MATERIAL_construct("steel");
    POLYGON *triangle = make_polygon({{0, 0, 0}, {1.5, -2, 3}, {0, 1, 0}});
    std::snprintf(triangle->object_name, sizeof triangle->object_name, "cube");
    triangle->face_number = 7;
    POLYGON_assign_material(triangle, steel);
    triangle->normal.z = 1.0;
    std::vector<VERTEX *> t = vertices_of(triangle);
    t[0]->file_index = 1;
    VERTEX_assign_texture_coordinates(t[0], 0.25, 0.5);
    t[1]->file_index = 12;
    // The bytes are in the order a, r, g, b, as the dump line a=255 r= 10 g=  0 b=200 shows.
    const uint8_t argb[4] = {255, 10, 0, 200};
    VERTEX_assign_color(t[1], argb);
    t[2]->file_index = 3;
    VERTEX_assign_texture_coordinates(t[2], -1.0, 10.5);
    const uint8_t small[4] = {1, 2, 3, 4};
    VERTEX_assign_color(t[2], small);
    // A set visibility bit prints nothing.
    VERTEX_assign_visibility(t[2], 1);

    POLYGON *quad = make_polygon({{-1234.5678, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    // Longer than the name column, so the dump must print it whole and push the rest of the line
    // to the right. The short name cube is padded on the left instead.
    std::snprintf(quad->object_name, sizeof quad->object_name, "a_very_long_name");
    quad->face_number = 2;
    quad->normal.y = -1.0;
    quad->normal.z = 0.5;
    std::vector<VERTEX *> q = vertices_of(quad);
    for (int k = 0; k < 4; ++k) q[k]->file_index = k;
    // Three digits in a column two wide: the number is not cut, and the line grows by one
    // character.
    q[3]->file_index = 123;

    MESH *mesh = MESH_construct();
    // The triangle goes in first and therefore comes second in the dump.
    MESH_add_polygon(mesh, triangle);
    MESH_add_polygon(mesh, quad);

    // Compared byte for byte, so padding counts. Coordinates take at least 8 characters with 3
    // decimals, and -1234.5678 is rounded to -1234.568 and overflows the column by one. Texture
    // coordinates and colours appear just for vertices that were given them, texture first. The
    // average is (3 + 4) / 2.
    const std::string expected =
        "\n\nMESH_dump:"
        "\n\nPOLYGONS: (2)"
        "\n\n   Object: a_very_long_name ID: 2  nSides:  4  no material"
        "\n           Normal:    x=0.000000  y=-1.000000  z=0.500000"
        "\n           Vertices: "
        "\n              id  0: x=-1234.568 y=   0.000 z=   0.000"
        "\n              id  1: x=   1.000 y=   0.000 z=   0.000"
        "\n              id  2: x=   1.000 y=   1.000 z=   0.000"
        "\n              id 123: x=   0.000 y=   1.000 z=   0.000"
        "\n\n   Object:       cube ID: 7  nSides:  3  material: steel"
        "\n           Normal:    x=0.000000  y=0.000000  z=1.000000"
        "\n           Vertices: "
        "\n              id  1: x=   0.000 y=   0.000 z=   0.000 u=  0.25 v=  0.50"
        "\n              id 12: x=   1.500 y=  -2.000 z=   3.000 a=255 r= 10 g=  0 b=200"
        "\n              id  3: x=   0.000 y=   1.000 z=   0.000 u= -1.00 v= 10.50"
        " a=  1 r=  2 g=  3 b=  4"
        "\n\nAvertage vertices per poly: 3.50";
    EXPECT_EQ(capture_stdout([&] { MESH_dump(mesh); }), expected);

    MESH_destroy(mesh);
    MATERIAL_destroy(steel);
}

} // namespace
