// Unlinking by criteria: which links each operation removes, that both sides
// of a shared edge go together, and the console text, which is the progress
// title and nothing else.
#include "internal.h"
#include "conditioning/unlink_reference.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The text ends in a carriage return, so a title printed after it starts at the left edge again.
const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";

// Two triangles sharing the edge a-b: p runs a -> b, q runs b -> a. The link
// is p0 -> q1 with its mirror q0 -> p1; normals are set so that the pair is
// coplanar.
struct LinkedPair {
    POLYGON *p;
    POLYGON *q;
    MESH *mesh;

    // The corners at the origin are p0 and q1, those at (1, 0, 0) are p1 and q0. With no
    // materials, coordinates, colours or drawn edges set, a fresh pair gives only the
    // unconditional operation a reason to unlink.
    LinkedPair()
    {
        p = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
        q = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, -1, 0)});
        for (POLYGON *polygon : {p, q}) VECTOR_initialize(&polygon->normal, 0, 0, 1);
        mesh = MESH_construct();
        MESH_add_polygon(mesh, q);
        MESH_add_polygon(mesh, p);
        VERTEX_link(nth(p, 0), nth(q, 1));
    }
    ~LinkedPair() { MESH_destroy(mesh); }

    // This is not the negation of unlinked(): a pair that lost one side only satisfies neither, so
    // both expectations catch half-removed links.
    bool linked() const { return nth(p, 0)->adjacent == nth(q, 1) && nth(q, 0)->adjacent == nth(p, 1); }
    bool unlinked() const { return nth(p, 0)->adjacent == nullptr && nth(q, 0)->adjacent == nullptr; }
};

void set_uv(VERTEX *vertex, double u, double v)
{
    VERTEX_assign_texture_coordinates(vertex, u, v);
}

// The bytes are stored in a, r, g, b order; the cases below vary r alone.
void set_color(VERTEX *vertex, uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    const uint8_t color[4] = {a, r, g, b};
    VERTEX_assign_color(vertex, color);
}

// ---- the six operations, their titles and the null mesh ---------------------------

struct Operation {
    // The name also starts the expected null-mesh message and selects the materials case, so it
    // must match the function exactly.
    const char *name;
    std::function<void(MESH *)> run;
    std::string console; // everything printed, for a mesh whose one link is removed
};

// The order matters: the large-mesh test pairs these entries by index with its own criteria and
// runs, taking only name and console text from here. The zero tolerances serve the console test.
std::vector<Operation> operations()
{
    return {
        {"MESH_unlink_all_polygons", [](MESH *m) { MESH_unlink_all_polygons(m); }, CLEAR + "Unlinking all polygons..."},
        {"MESH_unlink_non_coplanar_polygons", [](MESH *m) { MESH_unlink_non_coplanar_polygons(m, 0.0); },
         CLEAR + "Unlinking non-coplanar polygons..." + CLEAR},
        {"MESH_unlink_polygons_separated_by_visible_edges",
         [](MESH *m) { MESH_unlink_polygons_separated_by_visible_edges(m); },
         CLEAR + "Unlinking polygons separated by visible edges..."},
        {"MESH_unlink_polygons_with_different_materials",
         [](MESH *m) { MESH_unlink_polygons_with_different_materials(m); },
         CLEAR + "Unlinking polygons with different materials..."},
        {"MESH_unlink_polygons_with_discontinuous_texture_coordinates",
         [](MESH *m) { MESH_unlink_polygons_with_discontinuous_texture_coordinates(m, 0.0); },
         CLEAR + "Unlinking polys w/different texture coords..."},
        {"MESH_unlink_polygons_with_different_colors",
         [](MESH *m) { MESH_unlink_polygons_with_different_colors(m, 0.0); },
         CLEAR + "Unlinking polys w/different color values..."},
    };
}

// Googletest runs suites whose names end in DeathTest ahead of the others.
TEST(UnlinkPolygonsDeathTest, ConsoleShowsTheTitleOnlyWhetherOrNotLinksGo)
{
    MATERIAL *wood = MATERIAL_construct("wood");
    MATERIAL *stone = MATERIAL_construct("stone");
    for (const Operation &operation : operations()) {
        SCOPED_TRACE(operation.name);
        // A pair that every criterion separates: different normals, a drawn
        // edge, different materials, and (within q's material, on a second
        // pair) texture coordinates and colours on one side only.
        LinkedPair pair;
        // The normals become (0, 0, 1) and (0, 0, -1), which differ by 2 in z against a tolerance
        // of 0.
        pair.q->normal.z = -1;
        VERTEX_assign_visibility(nth(pair.p, 0), 1);
        // Zero coordinates are enough: q1 has none, and having them on one side only counts as a
        // discontinuity. The colour below works the same way.
        set_uv(nth(pair.p, 0), 0, 0);
        set_color(nth(pair.p, 0), 0, 0, 0, 0);
        // Only the materials operation gets two materials. The texture and colour operations skip
        // edges between different materials, so assigning wood and stone for them would keep the
        // link and fail the unlinked check.
        bool by_material = std::string(operation.name).find("materials") != std::string::npos;
        if (by_material) {
            POLYGON_assign_material(pair.p, wood);
            POLYGON_assign_material(pair.q, stone);
        }
        EXPECT_EQ(capture_stdout([&] { operation.run(pair.mesh); }), operation.console);
        EXPECT_TRUE(pair.unlinked());
        // Both polygons let go of their materials before the pair is destroyed at the end of this
        // pass; the materials themselves serve all passes.
        if (by_material) {
            POLYGON_assign_material(pair.p, nullptr);
            POLYGON_assign_material(pair.q, nullptr);
        }

        // Without links the text is the same.
        MESH *empty = MESH_construct();
        EXPECT_EQ(capture_stdout([&] { operation.run(empty); }), operation.console);
        MESH_destroy(empty);

        EXPECT_FATAL(operation.run(nullptr), std::string(operation.name) + ": null input pointer!");
    }
    MATERIAL_destroy(wood);
    MATERIAL_destroy(stone);
}

// ---- the criteria -----------------------------------------------------------------

struct CriterionCase {
    // A case prepares a fresh linked pair, runs one operation on its mesh, and states whether both
    // sides of the link must be gone (removed) or both still in place.
    const char *name;
    std::function<void(LinkedPair &)> prepare;
    std::function<void(MESH *)> run;
    bool removed;
};

TEST(UnlinkPolygons, CriteriaDecideBothSidesOfTheEdge)
{
    // Two records share a name and a third differs only in case. The materials operation goes by
    // name, so wood and wood_again keep their link, whereas the texture operation already treats
    // these two records as different.
    MATERIAL *wood = MATERIAL_construct("wood");
    MATERIAL *wood_again = MATERIAL_construct("wood");
    MATERIAL *capital = MATERIAL_construct("Wood");
    // The returned closure captures by value because mp and mq end with this call, while the
    // closure is stored in the case table and run later. The other factories below do the same.
    auto materials = [](MATERIAL *mp, MATERIAL *mq) {
        return [=](LinkedPair &pair) {
            POLYGON_assign_material(pair.p, mp);
            POLYGON_assign_material(pair.q, mq);
        };
    };
    auto coplanar = [](double tolerance) {
        return [=](MESH *m) { capture_stdout([&] { MESH_unlink_non_coplanar_polygons(m, tolerance); }); };
    };
    auto visible = [](MESH *m) { capture_stdout([&] { MESH_unlink_polygons_separated_by_visible_edges(m); }); };
    auto by_material = [](MESH *m) { capture_stdout([&] { MESH_unlink_polygons_with_different_materials(m); }); };
    auto texture = [](double tolerance) {
        return [=](MESH *m) {
            capture_stdout([&] { MESH_unlink_polygons_with_discontinuous_texture_coordinates(m, tolerance); });
        };
    };
    auto colors = [](double tolerance) {
        return [=](MESH *m) { capture_stdout([&] { MESH_unlink_polygons_with_different_colors(m, tolerance); }); };
    };
    auto nothing = [](LinkedPair &) {};
    // p0 and q1 lie at one end of the edge, p1 and q0 at the other.
    auto uv_at = [](double p0u, double q1u, double p1u, double q0u) {
        return [=](LinkedPair &pair) {
            set_uv(nth(pair.p, 0), p0u, 0);
            set_uv(nth(pair.q, 1), q1u, 0);
            set_uv(nth(pair.p, 1), p1u, 0);
            set_uv(nth(pair.q, 0), q0u, 0);
        };
    };
    // Same pairing as uv_at: red_at(10, 13, 200, 200) differs by 3 at the first end, which exceeds
    // a tolerance of 2.
    auto red_at = [](uint8_t p0, uint8_t q1, uint8_t p1, uint8_t q0) {
        return [=](LinkedPair &pair) {
            set_color(nth(pair.p, 0), 0, p0, 0, 0);
            set_color(nth(pair.q, 1), 0, q1, 0, 0);
            set_color(nth(pair.p, 1), 0, p1, 0, 0);
            set_color(nth(pair.q, 0), 0, q0, 0, 0);
        };
    };

    // A difference equal to the tolerance keeps the link. The boundary values are exact in binary,
    // such as 1 - 0.75 = 0.25, so rounding can't tip these cases. A missing coordinate or colour
    // is no distance at all: it separates even at tolerances of 100 and 255.
    const CriterionCase cases[] = {
        {"coplanar: same normals", nothing, coplanar(0.0), false},
        {"coplanar: normals differ by the tolerance", [](LinkedPair &pair) { pair.q->normal.z = 0.75; }, coplanar(0.25),
         false},
        {"coplanar: normals differ by more", [](LinkedPair &pair) { pair.q->normal.x = 0.26; }, coplanar(0.25), true},

        {"visible: no edge drawn", nothing, visible, false},
        {"visible: drawn on the first side", [](LinkedPair &pair) { VERTEX_assign_visibility(nth(pair.p, 0), 1); },
         visible, true},
        {"visible: drawn on the other side", [](LinkedPair &pair) { VERTEX_assign_visibility(nth(pair.q, 0), 1); },
         visible, true},
        {"visible: another edge drawn",
         [](LinkedPair &pair) {
             // A corner's flag belongs to the edge that leaves it, so these two mark p1 -> p2 and
             // q1 -> q2. Although q1 is the corner p0 links to, q's flag for the shared edge sits
             // on q0.
             VERTEX_assign_visibility(nth(pair.p, 1), 1);
             VERTEX_assign_visibility(nth(pair.q, 1), 1);
         },
         visible, false},

        {"materials: none", nothing, by_material, false},
        {"materials: one side only", materials(wood, nullptr), by_material, false},
        {"materials: the same record", materials(wood, wood), by_material, false},
        {"materials: two records of one name", materials(wood, wood_again), by_material, false},
        {"materials: names differ in case", materials(wood, capital), by_material, true},

        {"texture: none", nothing, texture(0.0), false},
        {"texture: equal at both ends", uv_at(1, 1, 2, 2), texture(0.0), false},
        {"texture: within the tolerance", uv_at(1, 1.5, 2, 2.5), texture(0.5), false},
        {"texture: differ at the first end", uv_at(1, 1.5, 2, 2), texture(0.25), true},
        {"texture: differ at the other end", uv_at(1, 1, 2, 2.5), texture(0.25), true},
        {"texture: one side without coordinates", [](LinkedPair &pair) { set_uv(nth(pair.p, 0), 0, 0); },
         texture(100.0), true},
        {"texture: jump between different materials",
         [&](LinkedPair &pair) {
             // Both ends jump by 9 at a tolerance of 0, yet the link stays because the materials
             // are separate records, even though their names are equal.
             uv_at(0, 9, 0, 9)(pair);
             materials(wood, wood_again)(pair);
         },
         texture(0.0), false},
        {"texture: jump within one material",
         [&](LinkedPair &pair) {
             uv_at(0, 9, 0, 9)(pair);
             materials(wood, wood)(pair);
         },
         texture(0.0), true},

        {"colors: none", nothing, colors(0.0), false},
        {"colors: within the tolerance", red_at(10, 12, 200, 198), colors(2.0), false},
        {"colors: differ at the first end", red_at(10, 13, 200, 200), colors(2.0), true},
        {"colors: differ at the other end", red_at(10, 10, 200, 197), colors(2.0), true},
        {"colors: one side without colour", [](LinkedPair &pair) { set_color(nth(pair.q, 0), 0, 0, 0, 0); },
         colors(255.0), true},
        {"colors: jump between different materials",
         [&](LinkedPair &pair) {
             // No material against wood also counts as different materials, so the full jump of
             // 255 is ignored.
             red_at(0, 255, 0, 255)(pair);
             materials(nullptr, wood)(pair);
         },
         colors(0.0), false},
    };
    for (const CriterionCase &c : cases) {
        SCOPED_TRACE(c.name);
        LinkedPair pair;
        c.prepare(pair);
        c.run(pair.mesh);
        if (c.removed) {
            EXPECT_TRUE(pair.unlinked());
        } else {
            EXPECT_TRUE(pair.linked());
        }
        // The materials outlive every pair, since the closures in the table hold plain pointers to
        // them; each pair drops its references before it is destroyed.
        POLYGON_assign_material(pair.p, nullptr);
        POLYGON_assign_material(pair.q, nullptr);
    }
    MATERIAL_destroy(wood);
    MATERIAL_destroy(wood_again);
    MATERIAL_destroy(capital);
}

TEST(UnlinkPolygons, UnlinkAllClearsEveryLinkOfALinkedGrid)
{
    // A linked grid of triangles, plus a one-sided link whose mirror points
    // elsewhere: both kinds go.
    MESH *mesh = MESH_construct();
    // 25 squares of two triangles each give 50 triangles with 150 corners. Of these, 20 lie on the
    // outer border, which leaves 130 corners with a neighbour to link to.
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) {
            MESH_add_polygon(mesh, polygon_of({vec(i, j, 0), vec(i + 1, j, 0), vec(i + 1, j + 1, 0)}));
            MESH_add_polygon(mesh, polygon_of({vec(i, j, 0), vec(i + 1, j + 1, 0), vec(i, j + 1, 0)}));
        }
    }
    capture_stdout([&] { MESH_link_all_adjacent_polygons(mesh, 1e-9); });
    std::vector<POLYGON *> polygons = polygons_of(mesh);
    VERTEX *one_sided = nth(polygons[0], 0);
    // Writing the field directly, instead of calling VERTEX_link, sets no mirror on the other
    // side.
    one_sided->adjacent = nth(polygons[7], 2);

    int before = 0;
    for (POLYGON *polygon : polygons) {
        for (VERTEX *vertex : vertices_of(polygon)) before += vertex->adjacent != nullptr;
    }
    // Without this guard the test would also pass if linking had failed and there was nothing to
    // remove.
    ASSERT_GT(before, 100);
    capture_stdout([&] { MESH_unlink_all_polygons(mesh); });
    for (POLYGON *polygon : polygons) {
        for (VERTEX *vertex : vertices_of(polygon)) EXPECT_EQ(vertex->adjacent, nullptr);
    }
    MESH_destroy(mesh);
}

TEST(UnlinkPolygons, OneSidedLinkLeavesTheOtherEdgeAlone)
{
    // p0 -> q1 while q0 holds a link of its own to r: removing p0's link
    // keeps q0's.
    LinkedPair pair;
    // r1 lies at (1, 0, 0), the same place as q0, so the link made below joins corners that
    // coincide.
    POLYGON *r = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 0, 1)});
    VECTOR_initialize(&r->normal, 0, 0, 1);
    MESH_add_polygon(pair.mesh, r);
    // This replaces q0's mirror link to p1, so p0 -> q1 is now one-sided.
    nth(pair.q, 0)->adjacent = nth(r, 1);
    // The criterion now holds for p0 but not for q0, as neither q0 nor r0 is flagged. The link q0
    // -> r1 could therefore only vanish if removing p0's link cleared the other side without
    // checking where it points.
    VERTEX_assign_visibility(nth(pair.p, 0), 1);
    capture_stdout([&] { MESH_unlink_polygons_separated_by_visible_edges(pair.mesh); });
    EXPECT_EQ(nth(pair.p, 0)->adjacent, nullptr);
    EXPECT_EQ(nth(pair.q, 0)->adjacent, nth(r, 1));
    nth(pair.q, 0)->adjacent = nullptr;
}

// ---- large meshes: the decisions taken ahead against the plain walk ---------------

// A randomized scene large enough for the helper threads: triangles and quads,
// a few rings longer than a helper's share, a second mesh that links reach
// into, two-way and one-way links, polygons listed twice, and normals,
// materials, texture coordinates, colours and drawn edges from small sets
// (NaN normals among them) so that every criterion both holds and fails.
struct RandomScene {
    MESH *mesh = nullptr;
    MESH *other = nullptr;
    std::vector<VERTEX *> corners; // of both meshes, in construction order
    // One record per extra list entry; a polygon drawn more than once appears here as often.
    std::vector<POLYGON *> listed_twice;
    std::vector<MATERIAL *> materials;

    // The same seed must rebuild the same scene, since the large-mesh test compares two of them.
    // The links are made last, over the corners of both meshes, so that they can cross between
    // them.
    explicit RandomScene(uint32_t seed)
    {
        std::mt19937 random(seed);
        auto below = [&](uint32_t n) { return static_cast<uint32_t>(random() % n); };
        materials = {MATERIAL_construct("wood"), MATERIAL_construct("wood"), MATERIAL_construct("stone")};
        const double nan = std::nan("");
        // The second normal is 0.00005 away from the first, inside the 1e-4 tolerance used by the
        // test, while the third is far outside it.
        const VECTOR normals[] = {vec(0, 0, 1), vec(0, 0, 1.00005), vec(0, 1, 0), vec(nan, 0, 1)};
        mesh = MESH_construct();
        other = MESH_construct();
        std::vector<POLYGON *> polygons; // of the first mesh
        for (int i = 0; i < 26000; ++i) {
            // The long rings come at i = 17, 9017 and 18017, each with 9000 corners; other
            // polygons are triangles or quads.
            uint32_t sides = i % 9000 == 17 ? 9000 : 3 + below(2);
            POLYGON *polygon = POLYGON_construct();
            for (uint32_t s = 0; s < sides; ++s) {
                VERTEX *vertex = vertex_at(i, s, 0);
                // About a third of the corners get no coordinates, and likewise no colour, so
                // edges with data on one side only occur too.
                if (below(3) != 0) set_uv(vertex, below(2), 0.5 * below(2));
                if (below(3) != 0) set_color(vertex, 0, static_cast<uint8_t>(below(2)), 0, 0);
                VERTEX_assign_visibility(vertex, below(8) == 0 ? 1 : 0);
                POLYGON_add_vertex(polygon, vertex, polygon->vertices);
            }
            polygon->normal = normals[below(4)];
            // A draw of 3 leaves the polygon without a material.
            uint32_t material = below(4);
            if (material < 3) POLYGON_assign_material(polygon, materials[material]);
            // Every tenth polygon goes to the second mesh, so 23400 land in the first and 2600 in
            // the second.
            MESH_add_polygon(i % 10 == 9 ? other : mesh, polygon);
            if (i % 10 != 9) polygons.push_back(polygon);
            for (VERTEX *vertex : vertices_of(polygon)) corners.push_back(vertex);
        }
        // Links between any two polygons; one in six one-way.
        for (VERTEX *a : corners) {
            // A corner may already be linked as the mirror of an earlier one; about a quarter of
            // the rest stay unlinked.
            if (a->adjacent != nullptr || below(4) == 0) continue;
            VERTEX *b = corners[below(static_cast<uint32_t>(corners.size()))];
            if (b->polygon == a->polygon) continue;
            if (below(6) == 0) {
                a->adjacent = b;
            } else {
                VERTEX_link(a, b);
            }
        }
        for (int i = 0; i < 40; ++i) {
            POLYGON *polygon = polygons[below(static_cast<uint32_t>(polygons.size()))];
            mesh->polygons = DLLIST_add_entry(mesh->polygons, polygon);
            listed_twice.push_back(polygon);
        }
    }

    // The order matters. The extra list entries go first, so that each polygon is listed once when
    // its mesh is destroyed. Links are cleared while both meshes still exist, because they cross
    // between them, and the materials go last because polygons refer to them.
    ~RandomScene()
    {
        for (POLYGON *polygon : listed_twice) mesh->polygons = DLLIST_remove_entry(mesh->polygons, polygon);
        for (VERTEX *vertex : corners) vertex->adjacent = nullptr;
        MESH_destroy(mesh);
        MESH_destroy(other);
        for (MATERIAL *material : materials) MATERIAL_destroy(material);
    }

    // Where each corner links to, as corner numbers (-1 for none).
    std::vector<long> links() const
    {
        // Numbers rather than pointers make two separately built scenes comparable. A link to a
        // corner outside the scene makes at() throw.
        std::unordered_map<const VERTEX *, long> number;
        for (std::size_t i = 0; i < corners.size(); ++i) number[corners[i]] = static_cast<long>(i);
        std::vector<long> out;
        for (VERTEX *vertex : corners) out.push_back(vertex->adjacent == nullptr ? -1 : number.at(vertex->adjacent));
        return out;
    }
};

TEST(UnlinkPolygons, LargeMeshesLoseTheLinksThePlainWalkRemoves)
{
    // Each tolerance lies between the scene's values: coordinates differ by 0, 0.5 or 1 against
    // 0.25, and red by 0 or 1 against 0.5.
    const double coplanar = 1e-4;
    const double texture = 0.25;
    const double colors = 0.5;
    // This compares records, not names: two polygons without material match, but the two "wood"
    // records do not.
    auto same_material = [](VERTEX *a, VERTEX *b) { return a->polygon->material == b->polygon->material; };
    const std::function<bool(VERTEX *, VERTEX *)> criteria[] = {
        [](VERTEX *, VERTEX *) { return true; },
        [&](VERTEX *a, VERTEX *b) { return reference_not_coplanar(a, b, coplanar); },
        [](VERTEX *a, VERTEX *b) {
            // The shared edge starts at a in one ring and at b->prev in the other, so these two
            // corners carry its flags.
            return (a->attributes & VERTEX_ATTR_VISIBLE) != 0 || (b->prev->attributes & VERTEX_ATTR_VISIBLE) != 0;
        },
        reference_different_materials,
        [&](VERTEX *a, VERTEX *b) {
            // a meets b at one end of the edge, and a->next meets b->prev at the other.
            return same_material(a, b) && (VERTEX_compare_texture_coordinates(a, b, texture) != 0 ||
                                           VERTEX_compare_texture_coordinates(a->next, b->prev, texture) != 0);
        },
        [&](VERTEX *a, VERTEX *b) {
            return same_material(a, b) &&
                   (VERTEX_compare_colors(a, b, colors) != 0 || VERTEX_compare_colors(a->next, b->prev, colors) != 0);
        },
    };
    // These repeat the table's operations with this test's tolerances, and must stay in the same
    // order as criteria and operations().
    const std::function<void(MESH *)> runs[] = {
        [](MESH *m) { MESH_unlink_all_polygons(m); },
        [&](MESH *m) { MESH_unlink_non_coplanar_polygons(m, coplanar); },
        [](MESH *m) { MESH_unlink_polygons_separated_by_visible_edges(m); },
        [](MESH *m) { MESH_unlink_polygons_with_different_materials(m); },
        [&](MESH *m) { MESH_unlink_polygons_with_discontinuous_texture_coordinates(m, texture); },
        [&](MESH *m) { MESH_unlink_polygons_with_different_colors(m, colors); },
    };
    std::vector<Operation> table = operations();
    for (std::size_t o = 0; o < table.size(); ++o) {
        for (uint32_t seed : {1u, 2u}) {
            SCOPED_TRACE(std::string(table[o].name) + " seed " + std::to_string(seed));
            // Both scenes are identical at first: one gets the plain walk, the other the library's
            // operation.
            RandomScene walked(seed);
            RandomScene decided(seed);
            std::vector<long> before = decided.links();
            reference_unlink_where(walked.mesh, criteria[o]);
            std::string console = capture_stdout([&] { runs[o](decided.mesh); });
            EXPECT_EQ(console, table[o].console);
            // The second mesh is not passed to the operation, but its corners are compared as
            // well, which covers links that reach across.
            std::vector<long> after = decided.links();
            EXPECT_EQ(after, walked.links());
            // Guards against a criterion that never holds, where both scenes would agree by
            // staying untouched.
            EXPECT_NE(after, before);
        }
    }
}

} // namespace
