// Polygons: the record, the vertex ring, destruction with its links, the
// attributes kept in step with materials, and the normal of the first corner.
#include "internal.h"
#include "support/builders.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// The ring from the first vertex along next, checking on the way that prev
// mirrors next and that every vertex names the polygon.
std::vector<VERTEX *> ring_of(POLYGON *polygon)
{
    std::vector<VERTEX *> ring;
    VERTEX *first = polygon->vertices;
    // A polygon without vertices gives an empty vector, so callers can compare the result without
    // testing for null first.
    if (first == nullptr) return ring;
    VERTEX *vertex = first;
    // The start vertex is also the end mark, so the body has to run once before the comparison; a
    // ring of one vertex is then collected once. The cap of 100 stops the walk when broken links
    // never lead back to the first vertex. The checks are EXPECT because googletest's ASSERT
    // macros need a function that returns void.
    do {
        EXPECT_EQ(vertex->polygon, polygon);
        EXPECT_EQ(vertex->next->prev, vertex);
        ring.push_back(vertex);
        vertex = vertex->next;
    } while (vertex != first && ring.size() < 100);
    return ring;
}

// Reduces the ring to its x coordinates in order from the first vertex, which lets a test state an
// expected order as a short list. It walks through ring_of, so each use also checks the prev links
// and the polygon pointers.
std::vector<double> xs_of(POLYGON *polygon)
{
    std::vector<double> xs;
    for (VERTEX *vertex : ring_of(polygon)) xs.push_back(vertex->position.x);
    return xs;
}

// Walks the material's list and compares by pointer, so a copy with equal contents does not count
// as listed. An empty list is a null head and gives false.
bool material_lists(MATERIAL *material, POLYGON *polygon)
{
    for (DLLIST *node = material->polygons; node != nullptr; node = node->next) {
        if (node->entry == polygon) return true;
    }
    return false;
}

TEST(Polygon, ConstructSetsTheTags)
{
    POLYGON *polygon = POLYGON_construct();
    EXPECT_EQ(polygon->type, POLYGON_TYPE);
    EXPECT_EQ(polygon->normal.type, VECTOR_TYPE);
    EXPECT_EQ(polygon->normal.index, 0);
    EXPECT_EQ(polygon->normal.x, 0.0);
    EXPECT_EQ(polygon->index, 0);
    EXPECT_EQ(polygon->references, 0);
    EXPECT_EQ(polygon->vertices, nullptr);
    EXPECT_EQ(polygon->material, nullptr);
    EXPECT_EQ(polygon->flags, 0u);
    EXPECT_EQ(polygon->file_name[0], '\0');
    EXPECT_EQ(polygon->face_number, 0);
    EXPECT_EQ(POLYGON_vertex_count(polygon), 0);
    POLYGON_destroy(polygon);
    // Destroying null must simply return, whereas adding to, removing from or counting a null
    // polygon ends the process.
    POLYGON_destroy(nullptr);
}

// ---- the ring ----------------------------------------------------------------

TEST(PolygonRing, AddingBeforeTheFirstVertexAppends)
{
    POLYGON *polygon = POLYGON_construct();
    VERTEX *v0 = vertex_at(0, 0, 0);
    VERTEX *unused = vertex_at(9, 9, 9);
    // The first vertex of an empty ring: before is not used.
    POLYGON_add_vertex(polygon, v0, unused);
    EXPECT_EQ(polygon->vertices, v0);
    EXPECT_EQ(v0->next, v0);
    EXPECT_EQ(v0->prev, v0);
    // A null next shows that the ignored argument was not pulled into the ring. It therefore still
    // belongs to the test and is destroyed separately.
    EXPECT_EQ(unused->next, nullptr);
    VERTEX_destroy(unused);

    // In a closed ring, the place just ahead of the first vertex is also the place after the last
    // one. Adding 1 and then 2 there gives 0, 1, 2 when read from v0, provided the polygon keeps
    // v0 as its first vertex.
    POLYGON_add_vertex(polygon, vertex_at(1, 0, 0), polygon->vertices);
    POLYGON_add_vertex(polygon, vertex_at(2, 0, 0), polygon->vertices);
    EXPECT_EQ(xs_of(polygon), (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(polygon->vertices, v0);

    // Any other vertex as before: inserted just ahead of it.
    POLYGON_add_vertex(polygon, vertex_at(1.5, 0, 0), nth(polygon, 2));
    // nth counts from zero, so nth(polygon, 2) was the vertex at x = 2 and the new one lands
    // between 1 and 2.
    EXPECT_EQ(xs_of(polygon), (std::vector<double>{0, 1, 1.5, 2}));
    EXPECT_EQ(POLYGON_vertex_count(polygon), 4);
    POLYGON_destroy(polygon);
}

// The DeathTest suffix makes googletest run this suite ahead of the ordinary ones. The polygons
// and the free vertex are still used and destroyed after the fatal calls, so those calls must not
// affect the test's own process.
TEST(PolygonRingDeathTest, AddVertexMisuseEndsTheProcess)
{
    POLYGON *polygon = polygon_of({vec(0, 0, 0)});
    POLYGON *other = polygon_of({vec(5, 0, 0)});
    VERTEX *free_vertex = vertex_at(1, 0, 0);
    EXPECT_FATAL(POLYGON_add_vertex(nullptr, free_vertex, nullptr), "POLYGON_add_vertex: null data pointer!");
    EXPECT_FATAL(POLYGON_add_vertex(polygon, nullptr, polygon->vertices), "POLYGON_add_vertex: null data pointer!");
    // A null before is fatal here because the ring already has a vertex. On an empty ring the same
    // argument is accepted, as the removal test shows when it puts a vertex back.
    EXPECT_FATAL(POLYGON_add_vertex(polygon, free_vertex, nullptr), "POLYGON_add_vertex: null data pointer!");
    EXPECT_FATAL(POLYGON_add_vertex(polygon, other->vertices, polygon->vertices),
                 "POLYGON_add_vertex: vertex already belongs to another poly!");
    // The ownership check also covers a vertex that is already in this same ring, although the
    // message speaks of another polygon. Inserting it twice would break the links.
    EXPECT_FATAL(POLYGON_add_vertex(polygon, polygon->vertices, polygon->vertices),
                 "POLYGON_add_vertex: vertex already belongs to another poly!");
    VERTEX_destroy(free_vertex);
    POLYGON_destroy(polygon);
    POLYGON_destroy(other);
}

TEST(PolygonRing, RemoveVertexKeepsTheRingWhole)
{
    POLYGON *polygon = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(2, 0, 0), vec(3, 0, 0)});
    // Both pointers are taken before the removal, because removing the first vertex clears its
    // next and would lose the way to the second.
    VERTEX *first = polygon->vertices;
    VERTEX *second = first->next;

    // The first vertex: its successor becomes the first.
    EXPECT_EQ(POLYGON_remove_vertex(polygon, first), first);
    EXPECT_EQ(polygon->vertices, second);
    EXPECT_EQ(xs_of(polygon), (std::vector<double>{1, 2, 3}));
    // A removed vertex must come out with no polygon and no neighbours, since a vertex that still
    // names a polygon is refused by POLYGON_add_vertex.
    EXPECT_EQ(first->polygon, nullptr);
    EXPECT_EQ(first->next, nullptr);
    EXPECT_EQ(first->prev, nullptr);
    VERTEX_destroy(first);

    // A middle vertex: its neighbours are joined.
    VERTEX *middle = nth(polygon, 1);
    // The ring is now 1, 2, 3, so index 1 is the vertex at x = 2. Removing it has to join 1 and 3
    // in both directions, which ring_of checks while collecting the coordinates.
    POLYGON_remove_vertex(polygon, middle);
    EXPECT_EQ(xs_of(polygon), (std::vector<double>{1, 3}));
    VERTEX_destroy(middle);

    // Down to the only vertex, then none.
    VERTEX *last = nth(polygon, 1);
    POLYGON_remove_vertex(polygon, last);
    EXPECT_EQ(xs_of(polygon), (std::vector<double>{1}));
    // With one vertex left the ring is still closed: the vertex is its own next and prev, not
    // null. Null links mark a vertex that is outside a ring.
    EXPECT_EQ(second->next, second);
    EXPECT_EQ(second->prev, second);
    // Taking out the only vertex must also clear the polygon's first-vertex pointer, or the
    // polygon would keep pointing at a vertex it no longer holds.
    POLYGON_remove_vertex(polygon, second);
    EXPECT_EQ(polygon->vertices, nullptr);
    EXPECT_EQ(POLYGON_vertex_count(polygon), 0);
    EXPECT_EQ(second->polygon, nullptr);

    // A free vertex can join another ring.
    POLYGON_add_vertex(polygon, second, nullptr);
    EXPECT_EQ(polygon->vertices, second);
    // The vertex at x = 3 was removed and never put back, so the test destroys it. The second
    // vertex is in the ring again and is left to POLYGON_destroy.
    VERTEX_destroy(last);
    POLYGON_destroy(polygon);
}

TEST(PolygonRingDeathTest, RemoveVertexMisuseEndsTheProcess)
{
    POLYGON *polygon = polygon_of({vec(0, 0, 0), vec(1, 0, 0)});
    POLYGON *other = polygon_of({vec(5, 0, 0)});
    VERTEX *free_vertex = vertex_at(1, 0, 0);
    EXPECT_FATAL(POLYGON_remove_vertex(nullptr, polygon->vertices), "POLYGON_remove_vertex: null data pointer!");
    EXPECT_FATAL(POLYGON_remove_vertex(polygon, nullptr), "POLYGON_remove_vertex: null data pointer!");
    // Membership is what counts: a vertex of another polygon and a vertex of no polygon are
    // refused with the same message.
    EXPECT_FATAL(POLYGON_remove_vertex(polygon, other->vertices), "POLYGON_remove_vertex: target not in poly");
    EXPECT_FATAL(POLYGON_remove_vertex(polygon, free_vertex), "POLYGON_remove_vertex: target not in poly");
    VERTEX_destroy(free_vertex);
    POLYGON_destroy(polygon);
    POLYGON_destroy(other);
}

TEST(PolygonRingDeathTest, VertexCountOfANullPolygonEndsTheProcess)
{
    EXPECT_FATAL(POLYGON_vertex_count(nullptr), "POLYGON_vertex_count: null data pointer!");
}

// ---- links cut by removal and destruction ------------------------------------

// Squares a (0,0) (1,0) (1,1) (0,1) and b (1,1) (1,0) (2,0) (2,1) linked along
// x = 1, and squares c (0,1) (1,1) (1,2) (0,2) linked to a along y = 1.
class PolygonLinks : public ::testing::Test {
protected:
    // VERTEX_link is given two vertices at the same position: the start of the edge in one polygon
    // and the end of the matching edge in the other. The neighbours run the shared edge in
    // opposite directions, so the link back sits on the vertex before the second argument and
    // points to the one after the first.
    void SetUp() override
    {
        a = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(1, 1, 0), vec(0, 1, 0)});
        b = polygon_of({vec(1, 1, 0), vec(1, 0, 0), vec(2, 0, 0), vec(2, 1, 0)});
        c = polygon_of({vec(0, 1, 0), vec(1, 1, 0), vec(1, 2, 0), vec(0, 2, 0)});
        // a's edge (1,0)-(1,1) with b's (1,1)-(1,0).
        VERTEX_link(nth(a, 1), nth(b, 1));
        // a's edge (1,1)-(0,1) with c's (0,1)-(1,1).
        VERTEX_link(nth(a, 2), nth(c, 1));
        // Checks the reverse links, which were not named in the calls: b's (1,1) must point to a's
        // (1,1), and c's (0,1) to a's (0,1). A fatal failure in SetUp makes googletest skip the
        // test body, so no test runs on half-linked squares.
        ASSERT_EQ(nth(b, 0)->adjacent, nth(a, 2));
        ASSERT_EQ(nth(c, 0)->adjacent, nth(a, 3));
    }
    // Runs even when SetUp fails or a test has already destroyed a polygon. This works because the
    // pointers start as null and POLYGON_destroy accepts null.
    void TearDown() override
    {
        POLYGON_destroy(a);
        POLYGON_destroy(b);
        POLYGON_destroy(c);
    }
    POLYGON *a = nullptr;
    POLYGON *b = nullptr;
    POLYGON *c = nullptr;
};

TEST_F(PolygonLinks, RemovingAVertexCutsBothOfItsEdges)
{
    // a's (1,1) ends the edge linked to b and starts the edge linked to c.
    VERTEX *corner = nth(a, 2);
    // An edge's link is stored on its start vertex, so cutting the edge that ends at the corner
    // means clearing a's (1,0), the vertex before it. The partners b's (1,1) and c's (0,1) must be
    // cleared too, or they would point at a vertex outside the ring.
    POLYGON_remove_vertex(a, corner);
    EXPECT_EQ(corner->adjacent, nullptr);
    EXPECT_EQ(nth(a, 1)->adjacent, nullptr);
    EXPECT_EQ(nth(b, 0)->adjacent, nullptr);
    EXPECT_EQ(nth(c, 0)->adjacent, nullptr);
    VERTEX_destroy(corner);
}

TEST_F(PolygonLinks, DestroyingAPolygonLeavesNoLinkToIt)
{
    POLYGON_destroy(a);
    // Without this, TearDown would destroy the same polygon a second time.
    a = nullptr;
    for (POLYGON *neighbour : {b, c}) {
        for (VERTEX *vertex : ring_of(neighbour)) EXPECT_EQ(vertex->adjacent, nullptr);
    }
}

TEST_F(PolygonLinks, DestroyingARingVertexTakesItOutFirst)
{
    VERTEX_destroy(nth(a, 2));
    // What remains of a is (0,0), (1,0), (0,1), hence 0, 1, 0. The vertex was destroyed without a
    // call to POLYGON_remove_vertex, so VERTEX_destroy has to close the ring and cut the links
    // itself.
    EXPECT_EQ(xs_of(a), (std::vector<double>{0, 1, 0}));
    EXPECT_EQ(nth(b, 0)->adjacent, nullptr);
    EXPECT_EQ(nth(c, 0)->adjacent, nullptr);
    VERTEX_destroy(nullptr);
}

// ---- destroy and duplicate -------------------------------------------------------

TEST(PolygonLifecycle, DestroyRefusesWhileHeldAndLeavesItsMaterial)
{
    MATERIAL *material = MATERIAL_construct("brick");
    POLYGON *polygon = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    POLYGON_assign_material(polygon, material);

    // The count is set by hand to act as a holder. Destruction is refused while it is above zero,
    // and the refusal must come before any vertex or list entry is touched.
    polygon->references = 1;
    POLYGON_destroy(polygon);
    // Still a whole polygon, still listed.
    EXPECT_EQ(POLYGON_vertex_count(polygon), 3);
    EXPECT_TRUE(material_lists(polygon->material, polygon));

    polygon->references = 0;
    POLYGON_destroy(polygon);
    // The list head must be null again after the real destruction; a leftover entry would point at
    // a destroyed polygon.
    EXPECT_EQ(material->polygons, nullptr);
    MATERIAL_destroy(material);
}

TEST(PolygonLifecycle, DestroyAfterTheMeshLetsGo)
{
    MESH *mesh = MESH_construct();
    POLYGON *polygon = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    MESH_add_polygon(mesh, polygon);
    // Membership in the mesh is enough to block destruction here, with no count set by the test.
    // The polygon has to be removed from the mesh before the second call can take effect.
    POLYGON_destroy(polygon);
    EXPECT_EQ(POLYGON_vertex_count(polygon), 3);
    MESH_remove_polygon(mesh, polygon);
    POLYGON_destroy(polygon);
    MESH_destroy(mesh);
}

TEST(PolygonLifecycle, DuplicateCopiesEverythingButRecordsAndLinks)
{
    MATERIAL *material = MATERIAL_construct("stone");
    POLYGON *source = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(1, 1, 0), vec(0, 1, 0)});
    POLYGON *neighbour = polygon_of({vec(1, 1, 0), vec(1, 0, 0), vec(2, 0, 0)});
    // The source edge is linked on purpose, so that the null adjacent pointers expected in the
    // copy differ from what the source holds.
    VERTEX_link(nth(source, 1), nth(neighbour, 1));
    VERTEX_assign_texture_coordinates(nth(source, 2), 0.5, 0.25);
    VERTEX_assign_visibility(nth(source, 3), 1);
    POLYGON_assign_material(source, material);
    POLYGON_assign_orientation(source, 1);
    source->flags |= POLYGON_FLAG_CONSUMED;
    POLYGON_calculate_normal(source);
    // The values from here on are deliberately unlike those of a new polygon, so a field that was
    // not copied shows up. The reference count and index are also set, but for the opposite
    // reason: the copy must start with both at 0.
    source->normal.index = 4;
    std::strcpy(source->file_name, "scene.asc");
    std::strcpy(source->object_name, "box");
    source->face_number = 12;
    source->reserved = 77;
    source->references = 2;
    source->index = 5;

    POLYGON *copy = POLYGON_duplicate(source);
    std::vector<VERTEX *> original = ring_of(source);
    std::vector<VERTEX *> copied = ring_of(copy);
    // This must be fatal, because the loop below indexes both vectors by the size of the copied
    // one.
    ASSERT_EQ(copied.size(), original.size());
    for (size_t i = 0; i < copied.size(); ++i) {
        EXPECT_NE(copied[i], original[i]);
        // Comparing bytes covers the whole VECTOR, including its type, index and count, and not
        // just the coordinates.
        EXPECT_EQ(std::memcmp(&copied[i]->position, &original[i]->position, sizeof(VECTOR)), 0) << i;
        EXPECT_EQ(copied[i]->attributes, original[i]->attributes) << i;
        EXPECT_EQ(copied[i]->u, original[i]->u) << i;
        EXPECT_EQ(copied[i]->adjacent, nullptr) << i;
    }
    EXPECT_EQ(copy->material, material);
    // Duplication adds the copy to the material's list beside the source. Setting the copy's
    // pointer alone would leave the two sides out of step.
    EXPECT_TRUE(material_lists(material, source));
    EXPECT_TRUE(material_lists(material, copy));
    EXPECT_EQ(std::memcmp(&copy->normal, &source->normal, sizeof(VECTOR)), 0);
    EXPECT_EQ(copy->flags, POLYGON_FLAG_ORIENTATION | POLYGON_FLAG_CONSUMED);
    EXPECT_STREQ(copy->file_name, "scene.asc");
    EXPECT_STREQ(copy->object_name, "box");
    EXPECT_EQ(copy->face_number, 12);
    EXPECT_EQ(copy->reserved, 77);
    EXPECT_EQ(copy->references, 0);
    EXPECT_EQ(copy->index, 0);

    POLYGON_destroy(copy);
    // The count was set to 2 above, and POLYGON_destroy would refuse the source while it stands.
    // The copy needs no such reset.
    source->references = 0;
    POLYGON_destroy(source);
    POLYGON_destroy(neighbour);
    MATERIAL_destroy(material);
}

TEST(PolygonLifecycleDeathTest, DuplicateMisuseEndsTheProcess)
{
    EXPECT_FATAL(POLYGON_duplicate(nullptr), "POLYGON_duplicate: null data pointer!");
    POLYGON *empty = POLYGON_construct();
    // An empty ring is not copied as an empty polygon: its null first vertex reaches
    // VERTEX_duplicate, which is why the message carries that function's name.
    EXPECT_FATAL(POLYGON_duplicate(empty), "VERTEX_duplicate: null input pointer!");
    POLYGON_destroy(empty);
}

// ---- attributes ------------------------------------------------------------------

TEST(PolygonAttributes, CopyMovesTheTargetBetweenMaterials)
{
    MATERIAL *old_material = MATERIAL_construct("old");
    MATERIAL *new_material = MATERIAL_construct("new");
    POLYGON *source = polygon_of({vec(0, 0, 0)});
    POLYGON *target = polygon_of({vec(5, 0, 0), vec(6, 0, 0)});
    POLYGON_assign_material(source, new_material);
    POLYGON_assign_material(target, old_material);
    source->normal = vec(0, 0, 1);
    // A count other than the default lets the byte comparison show that the whole normal is
    // copied, not just x, y and z.
    source->normal.count = 3;
    source->flags = POLYGON_FLAG_CONSUMED;
    std::strcpy(source->file_name, "f");
    std::strcpy(target->object_name, "old name");
    target->index = 8;
    target->references = 1;

    POLYGON_copy_attributes(target, source);
    EXPECT_EQ(target->material, new_material);
    // The target was the old material's only polygon, so a null list proves that it was taken off
    // there as well as added to the new material.
    EXPECT_EQ(old_material->polygons, nullptr);
    EXPECT_TRUE(material_lists(new_material, target));
    EXPECT_EQ(std::memcmp(&target->normal, &source->normal, sizeof(VECTOR)), 0);
    EXPECT_EQ(target->flags, static_cast<uint32_t>(POLYGON_FLAG_CONSUMED));
    EXPECT_STREQ(target->file_name, "f");
    // The source's name is empty, and that too must overwrite the old one.
    EXPECT_STREQ(target->object_name, "");
    // Tag, index, references and the ring stay the target's own.
    EXPECT_EQ(target->type, POLYGON_TYPE);
    EXPECT_EQ(target->index, 8);
    EXPECT_EQ(target->references, 1);
    EXPECT_EQ(xs_of(target), (std::vector<double>{5, 6}));

    target->references = 0;
    POLYGON_destroy(target);
    POLYGON_destroy(source);
    MATERIAL_destroy(old_material);
    MATERIAL_destroy(new_material);
}

TEST(PolygonAttributes, CopyOfAFullNameFieldStaysTerminated)
{
    POLYGON *source = POLYGON_construct();
    POLYGON *target = POLYGON_construct();
    // Fills the fields to the last byte, leaving no terminator for the copy to find.
    std::memset(source->file_name, 'f', sizeof source->file_name);
    std::memset(source->object_name, 'o', sizeof source->object_name);
    // The target starts full as well, so its terminator must be written by the copy and cannot be
    // a zero left over from construction. Of the source's characters 31 come through; without a
    // terminator the std::string below would read on past the field.
    std::memset(target->file_name, 'x', sizeof target->file_name);
    POLYGON_copy_attributes(target, source);
    EXPECT_EQ(std::string(target->file_name), std::string(31, 'f'));
    EXPECT_EQ(std::string(target->object_name), std::string(31, 'o'));
    POLYGON_destroy(target);
    POLYGON_destroy(source);
}

TEST(PolygonAttributesDeathTest, AssignMaterialKeepsBothSidesInStep)
{
    MATERIAL *first = MATERIAL_construct("first");
    MATERIAL *second = MATERIAL_construct("second");
    POLYGON *polygon = POLYGON_construct();

    POLYGON_assign_material(polygon, first);
    EXPECT_EQ(polygon->material, first);
    EXPECT_TRUE(material_lists(first, polygon));
    // The same material again: listed once.
    POLYGON_assign_material(polygon, first);
    // Assigning the current material again must not add a second entry, since an extra one could
    // outlive the polygon after a single removal.
    EXPECT_EQ(DLLIST_length(first->polygons), 1);

    POLYGON_assign_material(polygon, second);
    EXPECT_EQ(first->polygons, nullptr);
    EXPECT_TRUE(material_lists(second, polygon));

    // A null material is a valid argument that detaches the polygon: its pointer is cleared and
    // its list entry removed. Only a null polygon is fatal.
    POLYGON_assign_material(polygon, nullptr);
    EXPECT_EQ(polygon->material, nullptr);
    EXPECT_EQ(second->polygons, nullptr);

    POLYGON_destroy(polygon);
    MATERIAL_destroy(first);
    MATERIAL_destroy(second);

    EXPECT_FATAL(POLYGON_assign_material(nullptr, nullptr), "POLYGON_assign_material: null data pointer!");
}

TEST(PolygonAttributesDeathTest, OrientationTakesOnlyTheLowestBit)
{
    struct Case {
        int32_t value;
        uint32_t bit;
    };
    // The value is not treated as true or false: 2 and -2 are nonzero but give 0. 3 ends in binary
    // 11 and gives 1, and -1 has its lowest bit set in two's complement and gives 1.
    const Case cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {-1, 1}, {-2, 0}};
    POLYGON *polygon = POLYGON_construct();
    for (const Case &c : cases) {
        // Each case starts with the opposite orientation bit, so the call has to change it. For
        // value 2 the bit starts at 1 and must be cleared. The other flag is set throughout and
        // must survive.
        polygon->flags = POLYGON_FLAG_CONSUMED | (c.bit ^ 1u);
        POLYGON_assign_orientation(polygon, c.value);
        EXPECT_EQ(polygon->flags, POLYGON_FLAG_CONSUMED | c.bit) << c.value;
    }
    POLYGON_destroy(polygon);

    EXPECT_FATAL(POLYGON_assign_orientation(nullptr, 1), "POLYGON_assign_orientation: null data pointer!");
}

// ---- the normal ----------------------------------------------------------------

TEST(PolygonNormal, UnitNormalOfTheFirstCorner)
{
    // Each case builds a square with sides of length scale. At scale 7 the edges leaving the first
    // corner are (7,0,0) and (0,7,0), whose cross product is (0,0,49); normalising gives (0,0,1).
    // Orientation 1 reverses the sign.
    struct Case {
        uint32_t orientation;
        double scale;
        VECTOR expected;
    };
    const Case cases[] = {
        {0, 1.0, vec(0, 0, 1)},
        {1, 1.0, vec(0, 0, -1)},
        {0, 7.0, vec(0, 0, 1)},
    };
    for (const Case &c : cases) {
        const double s = c.scale;
        POLYGON *square = polygon_of({vec(0, 0, 0), vec(s, 0, 0), vec(s, s, 0), vec(0, s, 0)});
        // Values unlike the defaults, set before the calculation, to show that it leaves these two
        // members alone.
        square->normal.index = 6;
        square->normal.count = 7;
        POLYGON_assign_orientation(square, static_cast<int32_t>(c.orientation));
        POLYGON_calculate_normal(square);
        EXPECT_DOUBLE_EQ(square->normal.x, c.expected.x);
        EXPECT_DOUBLE_EQ(square->normal.y, c.expected.y);
        EXPECT_DOUBLE_EQ(square->normal.z, c.expected.z);
        // Only the components are written.
        EXPECT_EQ(square->normal.type, VECTOR_TYPE);
        EXPECT_EQ(square->normal.index, 6);
        EXPECT_EQ(square->normal.count, 7);
        POLYGON_destroy(square);
    }

    // A tilted triangle: (1,0,0) x (0,1,1) = (0,-1,1), normalised.
    POLYGON *tilted = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 1)});
    POLYGON_calculate_normal(tilted);
    EXPECT_DOUBLE_EQ(tilted->normal.x, 0.0);
    EXPECT_DOUBLE_EQ(tilted->normal.y, -1.0 / std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(tilted->normal.z, 1.0 / std::sqrt(2.0));
    POLYGON_destroy(tilted);
}

TEST(PolygonNormal, OnlyTheFirstCornerCounts)
{
    // A counter-clockwise arrowhead whose first corner is reflex: that corner
    // alone decides, so the normal points down.
    POLYGON *arrow = polygon_of({vec(1, 1, 0), vec(0, 0, 0), vec(2, 1, 0), vec(0, 2, 0)});
    // The corner is formed by the first vertex with its next and prev, not by the first three
    // vertices. From (1,1) the edges are (-1,-1) to next and (-1,1) to prev, and their cross
    // product has z = -1 - 1 = -2, so the unit normal has z = -1. Using vertices 0, 1 and 2 would
    // give +1 instead.
    POLYGON_calculate_normal(arrow);
    EXPECT_DOUBLE_EQ(arrow->normal.z, -1.0);
    POLYGON_destroy(arrow);

    // Collinear first corner: the zero vector, even though later corners bend.
    POLYGON *collinear = polygon_of({vec(1, 0, 0), vec(2, 0, 0), vec(5, 5, 0), vec(0, 0, 0)});
    // Starting from (9,9,9) shows that the zero vector is actually written. The edges from (1,0,0)
    // are (1,0,0) and (-1,0,0), so the cross product has no length to divide by.
    collinear->normal = vec(9, 9, 9);
    POLYGON_calculate_normal(collinear);
    EXPECT_EQ(collinear->normal.x, 0.0);
    EXPECT_EQ(collinear->normal.y, 0.0);
    EXPECT_EQ(collinear->normal.z, 0.0);
    POLYGON_destroy(collinear);
}

TEST(PolygonNormal, FewerThanThreeVerticesLeaveItUnchanged)
{
    // The list holds polygons with zero, one and two vertices, none of which has a corner. The
    // loop destroys each one as it goes.
    for (POLYGON *polygon :
         {POLYGON_construct(), polygon_of({vec(0, 0, 0)}), polygon_of({vec(0, 0, 0), vec(1, 0, 0)})}) {
        // This vector has length 5, so it could not be mistaken for a computed unit normal, nor
        // for the zero vector of a collinear corner.
        polygon->normal = vec(3, 4, 5);
        POLYGON_calculate_normal(polygon);
        EXPECT_EQ(polygon->normal.x, 3.0);
        EXPECT_EQ(polygon->normal.y, 4.0);
        EXPECT_EQ(polygon->normal.z, 5.0);
        POLYGON_destroy(polygon);
    }
    // A null polygon is ignored here, unlike in POLYGON_assign_orientation, where it ends the
    // process.
    POLYGON_calculate_normal(nullptr);
}

} // namespace
