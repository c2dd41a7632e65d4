// Adjacency linking: the shared-edge test at its tolerance bounds, the order
// in which candidates win, the console text of the whole-mesh walk, the
// single-vertex search, and the indexed whole-mesh linking compared with the
// plain search on random meshes, and linking without room for its arrays.
#include "internal.h"
#include "conditioning/adjacency_reference.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"
#include "support/one_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define ADJACENCY_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ADJACENCY_TEST_ASAN 1
#endif
#endif

#if !defined(ADJACENCY_TEST_ASAN)
#include <sys/resource.h>
#endif

namespace {

const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";
const std::string TITLE = "Linking all adjacent polygons...";
constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// A mesh whose list holds the polygons in the given order (the list takes
// new polygons at its head, so they are added last to first).
MESH *mesh_in_order(const std::vector<POLYGON *> &polygons)
{
    MESH *mesh = MESH_construct();
    for (auto it = polygons.rbegin(); it != polygons.rend(); ++it) MESH_add_polygon(mesh, *it);
    return mesh;
}

std::string link_all(MESH *mesh, double tolerance)
{
    return capture_stdout([&] { MESH_link_all_adjacent_polygons(mesh, tolerance); });
}

// Every vertex of the mesh's polygons, in list and ring order.
std::vector<VERTEX *> all_vertices(MESH *mesh)
{
    std::vector<VERTEX *> out;
    for (POLYGON *polygon : polygons_of(mesh)) {
        for (VERTEX *vertex : vertices_of(polygon)) out.push_back(vertex);
    }
    return out;
}

std::vector<VERTEX *> links_of(MESH *mesh)
{
    std::vector<VERTEX *> out;
    for (VERTEX *vertex : all_vertices(mesh)) out.push_back(vertex->adjacent);
    return out;
}

// ---- the shared-edge test ------------------------------------------------------

TEST(LinkAllAdjacentPolygons, OppositeWindingLinksBothSidesSameWindingNone)
{
    // P runs a -> b, Q runs b -> a along the same edge.
    POLYGON *p = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    POLYGON *q = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, -1, 0)});
    MESH *mesh = mesh_in_order({p, q});
    link_all(mesh, 1e-6);
    EXPECT_EQ(nth(p, 0)->adjacent, nth(q, 1));
    EXPECT_EQ(nth(q, 0)->adjacent, nth(p, 1));
    for (VERTEX *other : {nth(p, 1), nth(p, 2), nth(q, 1), nth(q, 2)}) EXPECT_EQ(other->adjacent, nullptr);
    MESH_destroy(mesh);

    POLYGON *same = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, -1, 0)});
    POLYGON *first = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    mesh = mesh_in_order({first, same});
    link_all(mesh, 1e-6);
    for (VERTEX *link : links_of(mesh)) EXPECT_EQ(link, nullptr);
    MESH_destroy(mesh);
}

// Two triangles on the edge (o,0,0)-(o,1024,0), P first; Q's copy of the first
// corner has its x coordinate moved to `moved`.
struct ToleranceCase {
    const char *name;
    double base;
    double moved;
    double tolerance;
    bool linked;
};

TEST(LinkAllAdjacentPolygons, ToleranceIsInclusivePerCoordinate)
{
    const double above = 0.25 + std::ldexp(1.0, -30);
    const ToleranceCase cases[] = {
        {"difference equal to the tolerance", 0.0, 0.25, 0.25, true},
        {"negative difference equal to the tolerance", 0.0, -0.25, 0.25, true},
        {"difference just above the tolerance", 0.0, above, 0.25, false},
        {"zero tolerance, equal", 0.0, 0.0, 0.0, true},
        {"zero tolerance, minus zero against zero", 0.0, -0.0, 0.0, true},
        {"minus zero tolerance, equal", 0.0, 0.0, -0.0, true},
        {"zero tolerance, smallest difference", 0.0, std::numeric_limits<double>::denorm_min(), 0.0, false},
        {"tiny tolerance, tie", 0.0, 1e-300, 1e-300, true},
        {"negative tolerance, equal", 0.0, 0.0, -1.0, false},
        {"NaN tolerance, equal", 0.0, 0.0, NaN, false},
        {"NaN coordinate", 0.0, NaN, 0.5, false},
        {"infinite coordinate", 0.0, INF, 0.5, false},
        {"large coordinates, tie one unit apart", 1e18, 1e18 + 128, 128, true},
        {"large coordinates, one unit apart", 1e18, 1e18 + 128, 64, false},
        {"large coordinates, tiny tolerance", 1e18, 1e18, 1e-300, true},
        {"huge coordinates, zero tolerance", -1e300, -1e300, 0.0, true},
    };
    for (const ToleranceCase &c : cases) {
        SCOPED_TRACE(c.name);
        double o = c.base;
        POLYGON *p = polygon_of({vec(o, 0, 0), vec(o, 1024, 0), vec(o, 0, 1024)});
        POLYGON *q = polygon_of({vec(o, 1024, 0), vec(c.moved, 0, 0), vec(o, 0, -1024)});
        MESH *mesh = mesh_in_order({p, q});
        link_all(mesh, c.tolerance);
        EXPECT_EQ(nth(p, 0)->adjacent, c.linked ? nth(q, 1) : nullptr);
        EXPECT_EQ(nth(q, 0)->adjacent, c.linked ? nth(p, 1) : nullptr);
        int links = 0;
        for (VERTEX *link : links_of(mesh)) links += link != nullptr;
        EXPECT_EQ(links, c.linked ? 2 : 0);

        // The single-vertex search applies the same test.
        for (VERTEX *vertex : all_vertices(mesh)) vertex->adjacent = nullptr;
        int32_t result = -1;
        std::string printed =
            capture_stdout([&] { result = MESH_link_vertex_to_adjacent(mesh, nth(p, 0), c.tolerance); });
        EXPECT_EQ(result, c.linked ? 1 : 0);
        EXPECT_EQ(printed, "");
        EXPECT_EQ(nth(p, 0)->adjacent, c.linked ? nth(q, 1) : nullptr);
        MESH_destroy(mesh);
    }
}

// ---- which candidate wins --------------------------------------------------------

TEST(LinkAllAdjacentPolygons, EarliestPolygonLinksToFirstLaterCandidate)
{
    // Four polygons on the edge a-b: p and s run a -> b, q and r b -> a.
    POLYGON *p = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    POLYGON *q = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, -1, 0)});
    POLYGON *r = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, 0, 1)});
    POLYGON *s = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 0, -1)});
    MESH *mesh = mesh_in_order({p, q, r, s});
    link_all(mesh, 1e-9);
    // p takes q; r's edge is left for s, the only later copy running the other way.
    EXPECT_EQ(nth(p, 0)->adjacent, nth(q, 1));
    EXPECT_EQ(nth(q, 0)->adjacent, nth(p, 1));
    EXPECT_EQ(nth(r, 0)->adjacent, nth(s, 1));
    EXPECT_EQ(nth(s, 0)->adjacent, nth(r, 1));
    MESH_destroy(mesh);
}

TEST(LinkAllAdjacentPolygons, EdgeTakenEarlierIsNotOfferedAgain)
{
    // p and q both run a -> b, r runs b -> a. Once p holds r's edge, q finds
    // no free copy of it; a link made before the walk blocks the same way.
    POLYGON *p = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    POLYGON *q = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 0, 1)});
    POLYGON *r = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, -1, 0)});
    MESH *mesh = mesh_in_order({p, q, r});
    link_all(mesh, 1e-9);
    EXPECT_EQ(nth(p, 0)->adjacent, nth(r, 1));
    EXPECT_EQ(nth(q, 0)->adjacent, nullptr);
    MESH_destroy(mesh);

    p = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    q = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, -1, 0)});
    r = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, 0, 1)});
    POLYGON *far = polygon_of({vec(5, 5, 5), vec(6, 5, 5), vec(5, 6, 5)});
    VERTEX *elsewhere = nth(far, 0);
    nth(q, 0)->adjacent = elsewhere;
    mesh = mesh_in_order({p, q, r});
    link_all(mesh, 1e-9);
    EXPECT_EQ(nth(p, 0)->adjacent, nth(r, 1));
    EXPECT_EQ(nth(q, 0)->adjacent, elsewhere);
    MESH_destroy(mesh);
    POLYGON_destroy(far);
}

TEST(LinkAllAdjacentPolygons, OwnRingIsSearchedOnlyForASingleVertex)
{
    // The ring a, b, a, c offers its own edge b -> a to the edge a -> b.
    POLYGON *p = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 0, 0), vec(0, 1, 0)});
    MESH *mesh = mesh_in_order({p});
    link_all(mesh, 1e-9);
    for (VERTEX *link : links_of(mesh)) EXPECT_EQ(link, nullptr);
    EXPECT_EQ(MESH_link_vertex_to_adjacent(mesh, nth(p, 0), 1e-9), 1);
    EXPECT_EQ(nth(p, 0)->adjacent, nth(p, 2));
    EXPECT_EQ(nth(p, 1)->adjacent, nth(p, 1));
    MESH_destroy(mesh);
}

TEST(LinkAllAdjacentPolygons, SecondRunChangesNothing)
{
    std::vector<POLYGON *> polygons;
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) {
            polygons.push_back(polygon_of({vec(i, j, 0), vec(i + 1, j, 0), vec(i + 1, j + 1, 0)}));
            polygons.push_back(polygon_of({vec(i, j, 0), vec(i + 1, j + 1, 0), vec(i, j + 1, 0)}));
        }
    }
    MESH *mesh = mesh_in_order(polygons);
    link_all(mesh, 1e-9);
    std::vector<VERTEX *> first = links_of(mesh);
    int links = 0;
    for (VERTEX *link : first) links += link != nullptr;
    EXPECT_EQ(links, 2 * (6 * 5 * 2 + 36)); // grid edges inside plus one diagonal per cell, both sides
    link_all(mesh, 1e-9);
    EXPECT_EQ(links_of(mesh), first);
    MESH_destroy(mesh);
}

// ---- console text ----------------------------------------------------------------

TEST(LinkAllAdjacentPolygons, PrintsTitleAndCounterEvery32Vertices)
{
    struct Case {
        std::vector<int> sides; // vertices per polygon; 0 is a polygon without vertices
        std::string counter;
    };
    const Case cases[] = {
        {{}, ""},
        {{3, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 0}, ""},
        {{4, 4, 4, 4, 4, 4, 4, 4, 0, 4, 4, 4, 4, 4, 4, 4, 4}, "   32\b\b\b\b\b   64\b\b\b\b\b"},
        {{100}, "   32\b\b\b\b\b   64\b\b\b\b\b   96\b\b\b\b\b"},
    };
    for (const Case &c : cases) {
        std::vector<POLYGON *> polygons;
        for (int sides : c.sides) {
            POLYGON *polygon = POLYGON_construct();
            for (int i = 0; i < sides; ++i) {
                double angle = 6.283185307179586 * i / sides;
                POLYGON_add_vertex(polygon, vertex_at(std::cos(angle), std::sin(angle), 0), polygon->vertices);
            }
            polygons.push_back(polygon);
        }
        MESH *mesh = mesh_in_order(polygons);
        EXPECT_EQ(link_all(mesh, 1e-6), CLEAR + TITLE + c.counter + CLEAR);
        MESH_destroy(mesh);
    }
}

TEST(LinkAllAdjacentPolygonsDeathTest, NullMeshEndsTheProcess)
{
    EXPECT_FATAL(MESH_link_all_adjacent_polygons(nullptr, 0.0), "MESH_link_all_adjacent_polygons: null input pointer!");
}

// ---- the single-vertex search --------------------------------------------------

TEST(LinkVertexToAdjacent, SearchesTheWholeListFromItsHead)
{
    // r precedes p in the list and wins over q, which follows it.
    POLYGON *r = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, 0, 1)});
    POLYGON *p = polygon_of({vec(0, 0, 0), vec(1, 0, 0), vec(0, 1, 0)});
    POLYGON *q = polygon_of({vec(1, 0, 0), vec(0, 0, 0), vec(0, -1, 0)});
    MESH *mesh = mesh_in_order({r, p, q});
    POLYGON *far = polygon_of({vec(9, 9, 9), vec(8, 9, 9), vec(9, 8, 9)});
    nth(p, 0)->adjacent = nth(far, 0);
    EXPECT_EQ(MESH_link_vertex_to_adjacent(mesh, nth(p, 0), 1e-9), 1);
    EXPECT_EQ(nth(p, 0)->adjacent, nth(r, 1)); // the old link is replaced
    EXPECT_EQ(nth(r, 0)->adjacent, nth(p, 1));

    // r's copy of the edge is taken now; q still offers a free one, and after
    // that nothing is left.
    EXPECT_EQ(MESH_link_vertex_to_adjacent(mesh, nth(p, 0), 1e-9), 1);
    EXPECT_EQ(nth(p, 0)->adjacent, nth(q, 1));
    EXPECT_EQ(MESH_link_vertex_to_adjacent(mesh, nth(p, 0), 1e-9), 0);
    EXPECT_EQ(nth(p, 0)->adjacent, nth(q, 1));
    MESH_destroy(mesh);
    POLYGON_destroy(far);

    MESH *empty = MESH_construct();
    VERTEX *lone = vertex_at(0, 0, 0);
    POLYGON *ring = POLYGON_construct();
    POLYGON_add_vertex(ring, lone, nullptr);
    EXPECT_EQ(MESH_link_vertex_to_adjacent(empty, lone, 1.0), 0);
    MESH_destroy(empty);
    POLYGON_destroy(ring);
}

TEST(LinkVertexToAdjacentDeathTest, MisuseEndsTheProcess)
{
    MESH *mesh = MESH_construct();
    VERTEX *free_vertex = vertex_at(0, 0, 0);
    EXPECT_FATAL(MESH_link_vertex_to_adjacent(nullptr, free_vertex, 0.0),
                 "MESH_link_vertex_to_adjacent: null input pointer!");
    EXPECT_FATAL(MESH_link_vertex_to_adjacent(mesh, nullptr, 0.0), "MESH_link_vertex_to_adjacent: null input pointer!");
    EXPECT_FATAL(MESH_link_vertex_to_adjacent(mesh, free_vertex, 0.0),
                 "MESH_link_vertex_to_adjacent: vertex is in no ring!");
    VERTEX_destroy(free_vertex);
    MESH_destroy(mesh);
}

// ---- indexed linking against the plain search ------------------------------------

// A random scene, described so that it can be built twice alike.
struct Scene {
    std::vector<std::vector<Point>> polygons;  // list order; empty = no vertices
    std::vector<int> reuse;                    // >= 0: the same record as that earlier entry
    std::vector<std::pair<int, int>> prelinks; // vertex numbers linked before the walk
    double tolerance = 0.0;
};

struct Built {
    MESH *mesh;
    std::vector<VERTEX *> vertices; // each record once, in creation order
};

Built build(const Scene &scene)
{
    Built out{MESH_construct(), {}};
    std::vector<POLYGON *> records;
    std::vector<POLYGON *> order;
    for (std::size_t i = 0; i < scene.polygons.size(); ++i) {
        if (scene.reuse[i] >= 0) {
            order.push_back(order[static_cast<std::size_t>(scene.reuse[i])]);
            continue;
        }
        POLYGON *polygon = polygon_through(scene.polygons[i]);
        for (VERTEX *vertex : vertices_of(polygon)) out.vertices.push_back(vertex);
        order.push_back(polygon);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) MESH_add_polygon(out.mesh, *it);
    for (auto [from, to] : scene.prelinks) {
        VERTEX_link(out.vertices[static_cast<std::size_t>(from)], out.vertices[static_cast<std::size_t>(to)]);
    }
    return out;
}

// Links made one-sided by the scene may point into polygons that the mesh
// releases earlier, so they are cleared before the mesh is destroyed.
void release(Built &built)
{
    for (VERTEX *vertex : built.vertices) vertex->adjacent = nullptr;
    MESH_destroy(built.mesh);
}

// Each vertex's link as the number of the vertex it points at, -1 for none.
std::vector<long> link_numbers(const Built &built)
{
    std::unordered_map<VERTEX *, long> number;
    for (std::size_t i = 0; i < built.vertices.size(); ++i) number[built.vertices[i]] = static_cast<long>(i);
    std::vector<long> out;
    for (VERTEX *vertex : built.vertices) out.push_back(vertex->adjacent ? number.at(vertex->adjacent) : -1);
    return out;
}

Scene random_scene(std::mt19937 &random)
{
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0, 1)(random) < p; };
    const double steps[] = {0.25, 0.1, 1.0, 1e-3, 3.0};
    const double offsets[] = {0.0, 0.0, 0.0, -7.5, 1e6, 1e15, 1e300};
    double step = steps[pick(5)];
    double offset = offsets[pick(7)];
    int lattice = 2 + pick(3);

    Scene scene;
    const double tolerances[] = {0.0,   -0.0, step, step / 2, step * (1 - 1e-12), 2 * step, 1e-300, 1e300,
                                 1e308, INF,  NaN,  -1.0,     step * 0.1};
    scene.tolerance = tolerances[pick(13)];

    auto coordinate = [&]() {
        double value = offset + step * pick(lattice);
        if (chance(0.03)) {
            const double unusual[] = {-0.0, NaN, INF, -INF, 1e300};
            value = unusual[pick(5)];
        } else if (chance(0.15) && std::isfinite(scene.tolerance) && scene.tolerance > 0) {
            value += chance(0.5) ? scene.tolerance : -scene.tolerance;
        }
        return value;
    };
    int count = 1 + pick(60);
    int vertices = 0;
    for (int i = 0; i < count; ++i) {
        std::vector<Point> points;
        int reuse = -1;
        if (i > 0 && chance(0.05)) {
            reuse = pick(i); // the record that entry holds, which may itself be a reused one
        } else if (i > 0 && chance(0.2)) {
            // A copy of an earlier polygon, in the same or the other winding.
            points = scene.polygons[static_cast<std::size_t>(pick(i))];
            if (chance(0.5)) std::reverse(points.begin(), points.end());
        } else if (!chance(0.08)) {
            int sides = 1 + pick(5);
            for (int k = 0; k < sides; ++k) points.push_back({coordinate(), coordinate(), coordinate()});
        }
        if (reuse < 0) vertices += static_cast<int>(points.size());
        scene.polygons.push_back(points);
        scene.reuse.push_back(reuse);
    }
    if (vertices > 0 && chance(0.3)) {
        for (int k = pick(4); k >= 0; --k) scene.prelinks.push_back({pick(vertices), pick(vertices)});
    }
    return scene;
}

TEST(LinkAllAdjacentPolygons, MatchesPlainSearchOnRandomMeshes)
{
    std::mt19937 random(20261222);
    int linked_scenes = 0;
    for (int round = 0; round < 3000; ++round) {
        Scene scene = random_scene(random);
        Built plain = build(scene);
        Built indexed = build(scene);
        reference_link_all_adjacent_polygons(plain.mesh, scene.tolerance);
        link_all(indexed.mesh, scene.tolerance);
        std::vector<long> expected = link_numbers(plain);
        ASSERT_EQ(link_numbers(indexed), expected) << "round " << round << " tolerance " << scene.tolerance;
        for (long link : expected) {
            if (link >= 0) {
                ++linked_scenes;
                break;
            }
        }
        release(plain);
        release(indexed);
    }
    // The scenes must exercise linking, not only its absence.
    EXPECT_GT(linked_scenes, 1000);
}

// A triangulated grid with mixed windings, shuffled list order and duplicated
// triangles, at coordinates and tolerances where the cells are small.
TEST(LinkAllAdjacentPolygons, MatchesPlainSearchOnShuffledGrids)
{
    struct Case {
        double origin;
        double spacing;
        double tolerance;
    };
    const Case cases[] = {{0.0, 1.0, 1e-6}, {-3.3, 0.1, 0.1}, {1e9, 0.5, 1e-12}, {0.0, 1.0, 0.0}, {0.0, 1e-3, 1e-3}};
    std::mt19937 random(7);
    for (const Case &c : cases) {
        Scene scene;
        scene.tolerance = c.tolerance;
        const int n = 24;
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                auto at = [&](int x, int y) { return Point{c.origin + c.spacing * x, c.origin + c.spacing * y, 0.0}; };
                std::vector<Point> lower = {at(i, j), at(i + 1, j), at(i + 1, j + 1)};
                std::vector<Point> upper = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
                if (random() % 2) std::reverse(lower.begin(), lower.end());
                if (random() % 2) std::reverse(upper.begin(), upper.end());
                scene.polygons.push_back(lower);
                scene.polygons.push_back(upper);
                if (random() % 10 == 0) scene.polygons.push_back(upper);
            }
        }
        std::shuffle(scene.polygons.begin(), scene.polygons.end(), random);
        scene.reuse.assign(scene.polygons.size(), -1);
        Built plain = build(scene);
        Built indexed = build(scene);
        reference_link_all_adjacent_polygons(plain.mesh, scene.tolerance);
        link_all(indexed.mesh, scene.tolerance);
        EXPECT_EQ(link_numbers(indexed), link_numbers(plain)) << "spacing " << c.spacing;
        release(plain);
        release(indexed);
    }
}

} // namespace

namespace {

// Closed prisms of three- to nine-sided ends, thousands of them, so that the
// mesh is read ahead on helper threads and some chunks of polygons hold more
// corners than a chunk's room; a few faces turned over, held twice or
// linked beforehand. Nearly every edge finds its partner within its prism,
// which keeps the plain search quick.
TEST(LinkAllAdjacentPolygons, LargeMeshesMatchThePlainSearch)
{
    std::mt19937 random(4242);
    auto chance = [&](double p) { return std::uniform_real_distribution<double>(0.0, 1.0)(random) < p; };
    for (double tolerance : {1e-6, 0.0}) {
        Scene scene;
        scene.tolerance = tolerance;
        for (int prism = 0; prism < 3500; ++prism) {
            int n = 3 + static_cast<int>(random() % 7);
            double cx = 20.0 * (prism % 100), cy = 20.0 * (prism / 100);
            std::vector<Point> bottom, top;
            for (int i = 0; i < n; ++i) {
                bottom.push_back({cx + i, cy + (i * i % 7), 0.0});
                top.push_back({cx + i, cy + (i * i % 7), 1.0});
            }
            std::vector<std::vector<Point>> faces;
            faces.push_back(std::vector<Point>(bottom.rbegin(), bottom.rend()));
            faces.push_back(top);
            for (int i = 0; i < n; ++i) {
                int j = (i + 1) % n;
                faces.push_back({bottom[i], bottom[j], top[j], top[i]});
            }
            std::shuffle(faces.begin(), faces.end(), random);
            for (std::vector<Point> &face : faces) {
                if (chance(0.002)) std::reverse(face.begin(), face.end());
                scene.polygons.push_back(face);
                scene.reuse.push_back(-1);
                if (chance(0.01)) {
                    scene.polygons.push_back({});
                    scene.reuse.push_back(static_cast<int>(scene.polygons.size()) - 2);
                }
            }
        }
        for (int k = 0; k < 5; ++k)
            scene.prelinks.push_back({static_cast<int>(random() % 1000), static_cast<int>(random() % 1000)});
        Built plain = build(scene);
        Built indexed = build(scene);
        ASSERT_GT(plain.vertices.size(), 100000u);
        reference_link_all_adjacent_polygons(plain.mesh, scene.tolerance);
        link_all(indexed.mesh, scene.tolerance);
        EXPECT_EQ(link_numbers(indexed), link_numbers(plain)) << "tolerance " << tolerance;
        release(plain);
        release(indexed);
    }
}

// Edges that many polygons share in both windings: each corner has more
// candidates at its position than the threaded search keeps, so the walk
// searches those again itself; and edges with fewer, which it takes from
// what the search kept. Both must pick what the plain search picks.
TEST(LinkAllAdjacentPolygons, CrowdedEdgesMatchThePlainSearch)
{
    for (int copies : {3, 8, 9, 20}) {
        Scene scene;
        scene.tolerance = 0.5;
        for (int k = 0; k < copies; ++k) {
            // Apexes differ, the shared edge from (0,0,0) to (1,0,0) lies
            // within the tolerance of itself in every copy.
            double wobble = (k % 3) * 0.25;
            std::vector<Point> up = {{0.0, wobble, 0.0}, {1.0, 0.0, wobble}, {0.5, 2.0 + k, 0.0}};
            std::vector<Point> down(up.rbegin(), up.rend());
            scene.polygons.push_back(k % 2 ? down : up);
            scene.polygons.push_back(k % 2 ? up : down);
        }
        scene.reuse.assign(scene.polygons.size(), -1);
        Built plain = build(scene);
        Built indexed = build(scene);
        reference_link_all_adjacent_polygons(plain.mesh, scene.tolerance);
        link_all(indexed.mesh, scene.tolerance);
        EXPECT_EQ(link_numbers(indexed), link_numbers(plain)) << copies << " copies";
        release(plain);
        release(indexed);
    }
}

// A mesh large enough to be linked on several threads: a shuffled grid of
// both windings whose positions lie exactly the tolerance apart, or on cell
// borders, with duplicated, repeated and prelinked faces. The threaded run
// must make the links of a run on one core.
TEST(LinkAllAdjacentPolygons, ThreadedLinksMatchOneCore)
{
    std::mt19937 random(90210);
    for (double tolerance : {0.25, 1e-6}) {
        Scene scene;
        scene.tolerance = tolerance;
        const int n = 260;
        auto at = [&](int x, int y) {
            double dx = (random() % 3 == 0) ? tolerance : 0.0, dy = (random() % 5 == 0) ? -tolerance : 0.0;
            return Point{x + dx, y + dy, (random() % 7 == 0) ? tolerance : 0.0};
        };
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                std::vector<Point> lower = {at(i, j), at(i + 1, j), at(i + 1, j + 1)};
                std::vector<Point> upper = {at(i, j), at(i + 1, j + 1), at(i, j + 1)};
                if (random() % 4 == 0) std::reverse(lower.begin(), lower.end());
                if (random() % 4 == 0) std::reverse(upper.begin(), upper.end());
                scene.polygons.push_back(lower);
                scene.polygons.push_back(upper);
                if (random() % 20 == 0) scene.polygons.push_back(upper);
            }
        }
        std::shuffle(scene.polygons.begin(), scene.polygons.end(), random);
        scene.reuse.assign(scene.polygons.size(), -1);
        for (std::size_t i = 1; i < scene.reuse.size(); i += 997) {
            scene.reuse[i] = static_cast<int>(i - 1);
            scene.polygons[i].clear();
        }
        for (int k = 0; k < 50; ++k)
            scene.prelinks.push_back({static_cast<int>(random() % 100000), static_cast<int>(random() % 100000)});
        Built one = build(scene);
        Built threaded = build(scene);
        ASSERT_GT(one.vertices.size(), 400000u);
        std::string one_text = on_one_core([&] { return link_all(one.mesh, scene.tolerance); });
        std::string threaded_text = link_all(threaded.mesh, scene.tolerance);
        EXPECT_EQ(link_numbers(threaded), link_numbers(one)) << "tolerance " << tolerance;
        EXPECT_EQ(threaded_text, one_text);
        release(one);
        release(threaded);
    }
}

#if !defined(ADJACENCY_TEST_ASAN)
// Leaves the process little more address space than it uses, so that the
// operation's scratch arrays cannot be had. (The sanitizer build reserves
// its shadow memory up front, so it cannot run this.)
void limit_address_space()
{
    unsigned long pages = 0;
    FILE *statm = std::fopen("/proc/self/statm", "r");
    if (statm != nullptr) {
        if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{1} << 20);
    setrlimit(RLIMIT_AS, &limit);
}

// A grid of triangles large enough that linking and the exact unique list
// need megabytes of scratch memory.
MESH *large_grid()
{
    MESH *mesh = MESH_construct();
    for (int i = 0; i < 300; ++i) {
        for (int j = 0; j < 300; ++j) {
            MESH_add_polygon(mesh, polygon_of({vec(i, j, 0), vec(i + 1, j, 0), vec(i + 1, j + 1, 0)}));
            MESH_add_polygon(mesh, polygon_of({vec(i, j, 0), vec(i + 1, j + 1, 0), vec(i, j + 1, 0)}));
        }
    }
    return mesh;
}

TEST(LinkAllAdjacentPolygonsDeathTest, NoRoomForItsArraysEndsInItsReport)
{
    MESH *mesh = large_grid();
    EXPECT_EXIT(
        {
            fatal_test_redirect();
            limit_address_space();
            MESH_link_all_adjacent_polygons(mesh, 1e-6);
        },
        ::testing::ExitedWithCode(1), "ERROR: MESH_link_all_adjacent_polygons: insufficient memory!");
    MESH_destroy(mesh);
}
#endif

} // namespace
