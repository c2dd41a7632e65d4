// The figures info prints, counted in one walk with a hash set per bucket
// and shared out to threads, against the plain count, and the scene room's
// range check, also shared out to threads, against the first polygon out of
// range in list order, which the figures' walk also finds. The figures: every corner's
// position key gathered per object and for the scene, sorted and made
// unique, and the box kept by one running comparison in list order. The
// scenes are random records with many repeated positions, -0 beside 0, NaNs
// of several bit patterns, objects whose polygons come in interleaved runs,
// names the caller does not list and listed names no polygon holds.
#include "scene/figures.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using PositionKey = std::array<uint64_t, 3>;

PositionKey reference_key(const VERTEX *vertex)
{
    PositionKey key{};
    const double coordinates[3] = {vertex->position.x + 0.0, vertex->position.y + 0.0, vertex->position.z + 0.0};
    for (size_t axis = 0; axis < 3; ++axis) std::memcpy(&key[axis], &coordinates[axis], 8);
    return key;
}

size_t distinct(std::vector<PositionKey> keys)
{
    std::sort(keys.begin(), keys.end());
    return static_cast<size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
}

// The plain count: objects in the listed order, then as the list meets them.
SceneFigures reference_figures(const MESH *mesh, const std::vector<std::string> &names)
{
    SceneFigures figures;
    std::map<std::string, size_t> slot;
    std::vector<std::vector<PositionKey>> keys;
    auto object_of = [&](const std::string &name) -> size_t {
        auto found = slot.find(name);
        if (found != slot.end()) return found->second;
        slot.emplace(name, figures.objects.size());
        figures.objects.emplace_back();
        figures.objects.back().name = name;
        keys.emplace_back();
        return figures.objects.size() - 1;
    };
    for (const std::string &name : names) object_of(name);
    for (const DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        const POLYGON *polygon = static_cast<const POLYGON *>(node->entry);
        const size_t at = object_of(std::string(polygon->object_name, strnlen(polygon->object_name, 32)));
        ObjectFigures &object = figures.objects[at];
        object.faces += 1;
        if (polygon->material != nullptr) {
            object.materials.insert(polygon->material);
            figures.faces_with_material += 1;
        }
        const VERTEX *vertex = polygon->vertices;
        if (vertex == nullptr) continue;
        do {
            object.corners += 1;
            if ((vertex->attributes & VERTEX_ATTR_UV) != 0) object.textured_corners += 1;
            keys[at].push_back(reference_key(vertex));
            const double position[3] = {vertex->position.x, vertex->position.y, vertex->position.z};
            for (int axis = 0; axis < 3; ++axis) {
                if (!object.boxed || position[axis] < object.low[axis]) object.low[axis] = position[axis];
                if (!object.boxed || position[axis] > object.high[axis]) object.high[axis] = position[axis];
            }
            object.boxed = true;
            vertex = vertex->next;
        } while (vertex != polygon->vertices);
    }
    std::vector<PositionKey> all;
    ObjectFigures &total = figures.total;
    for (size_t at = 0; at < figures.objects.size(); ++at) {
        ObjectFigures &object = figures.objects[at];
        object.positions = distinct(keys[at]);
        all.insert(all.end(), keys[at].begin(), keys[at].end());
        tool_add_to_total(&total, object);
    }
    total.positions = distinct(all);
    return figures;
}

// Bounds compared by their bits: a NaN's pattern and the sign of 0 show.
std::string bits(const double values[3])
{
    std::string text;
    for (int axis = 0; axis < 3; ++axis) {
        uint64_t word = 0;
        std::memcpy(&word, &values[axis], 8);
        text += std::to_string(word) + " ";
    }
    return text;
}

void expect_same(const ObjectFigures &got, const ObjectFigures &want, const std::string &what)
{
    EXPECT_EQ(got.name, want.name) << what;
    EXPECT_EQ(got.faces, want.faces) << what;
    EXPECT_EQ(got.corners, want.corners) << what;
    EXPECT_EQ(got.textured_corners, want.textured_corners) << what;
    EXPECT_EQ(got.positions, want.positions) << what;
    EXPECT_EQ(got.materials, want.materials) << what;
    EXPECT_EQ(got.boxed, want.boxed) << what;
    if (want.boxed) {
        EXPECT_EQ(bits(got.low), bits(want.low)) << what;
        EXPECT_EQ(bits(got.high), bits(want.high)) << what;
    }
}

// Records made by hand, held until the scene goes: the walk reads records
// only, as any host may.
struct RandomScene {
    MESH mesh{};
    std::deque<DLLIST> nodes;
    std::deque<POLYGON> polygons;
    std::deque<VERTEX> vertices;
    MATERIAL materials[3]{};
    std::vector<std::string> names;
};

double quiet_nan_with(uint64_t payload, bool negative)
{
    uint64_t word = 0x7ff8000000000000ULL | payload | (negative ? 0x8000000000000000ULL : 0);
    double value = 0.0;
    std::memcpy(&value, &word, 8);
    return value;
}

// With `narrow`, only 0, -0, 1 and NaN: the bounds are then often a tie of
// -0 and 0 met in different parts.
void make_scene(RandomScene *scene, std::mt19937 *random, size_t polygon_count, bool narrow)
{
    // Few values, so that positions repeat; -0 and 0, and NaNs that differ
    // in sign or payload, among them.
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.0,
                             2.5,
                             1e300,
                             -1e-300,
                             quiet_nan_with(0, false),
                             quiet_nan_with(0, true),
                             quiet_nan_with(5, false),
                             std::numeric_limits<double>::infinity()};
    const char *object_pool[] = {"Alpha", "Beta", "Gamma", "Delta", "a name of thirty-two characters!"};
    const double narrow_values[] = {0.0, -0.0, 1.0, quiet_nan_with(0, false)};
    const double *pool = narrow ? narrow_values : values;
    std::uniform_int_distribution<int> value(
        0, static_cast<int>(narrow ? std::size(narrow_values) : std::size(values)) - 1);
    std::uniform_int_distribution<int> few(0, 9);
    auto pick = [&](int count) { return std::uniform_int_distribution<int>(0, count - 1)(*random); };

    // Some objects listed, one twice, one that no polygon holds.
    scene->names = {"Gamma", "Alpha", "Unused", "Gamma"};
    const int names_kind = pick(3);
    if (names_kind == 1) scene->names.clear();
    if (names_kind == 2) scene->names = {"Beta"};

    // Values near each other in the list reuse a small window of positions,
    // as neighbouring faces do, so that both the recent table and the
    // buckets see repeats; a run of one object, then another.
    std::vector<std::array<double, 3>> window;
    int object = pick(5);
    int run = 0;
    for (size_t p = 0; p < polygon_count; ++p) {
        if (run-- <= 0) {
            object = pick(5);
            run = pick(200);
        }
        POLYGON &polygon = scene->polygons.emplace_back();
        polygon.type = POLYGON_TYPE;
        // Bytes after the terminator differ: the name is the text before it.
        std::memset(polygon.object_name, pick(2) == 0 ? 0 : 'x', sizeof polygon.object_name);
        std::memcpy(polygon.object_name, object_pool[object],
                    std::min(sizeof polygon.object_name, std::strlen(object_pool[object]) + 1));
        const int material = pick(5);
        polygon.material = material < 3 ? &scene->materials[material] : nullptr;
        const int sides = few(*random) == 0 ? pick(2) : 3 + pick(3);
        VERTEX *first = nullptr;
        VERTEX *last = nullptr;
        for (int s = 0; s < sides; ++s) {
            VERTEX &vertex = scene->vertices.emplace_back();
            vertex.type = VERTEX_TYPE;
            vertex.polygon = &polygon;
            if (window.empty() || few(*random) < 3) {
                window.push_back({pool[value(*random)], pool[value(*random)], pool[value(*random)]});
                if (window.size() > 40) window.erase(window.begin());
            }
            const std::array<double, 3> &at = window[static_cast<size_t>(pick(static_cast<int>(window.size())))];
            VECTOR position{};
            position.type = VECTOR_TYPE;
            position.x = at[0];
            position.y = at[1];
            position.z = at[2];
            vertex.position = position;
            vertex.attributes = pick(3) == 0 ? 0u : static_cast<uint32_t>(VERTEX_ATTR_UV);
            if (first == nullptr) first = &vertex;
            vertex.prev = last;
            if (last != nullptr) last->next = &vertex;
            last = &vertex;
        }
        if (first != nullptr) {
            last->next = first;
            first->prev = last;
        }
        polygon.vertices = first;
        DLLIST &node = scene->nodes.emplace_back();
        node.entry = &polygon;
        node.next = scene->mesh.polygons;
        if (node.next != nullptr) node.next->prev = &node;
        scene->mesh.polygons = &node;
    }
}

TEST(SceneFigures, MatchThePlainCountOnRandomScenesForEveryThreadCount)
{
    std::mt19937 random(20270104);
    // Sizes that make one part, several parts on the list's marks, and
    // enough corners for several buckets.
    const size_t sizes[] = {0, 1, 7, 900, 2500, 9000, 23000};
    const unsigned thread_counts[] = {0, 1, 2, 3, 8};
    for (size_t size : sizes) {
        for (int round = 0; round < 4; ++round) {
            RandomScene scene;
            make_scene(&scene, &random, size, round == 3);
            const SceneFigures want = reference_figures(&scene.mesh, scene.names);
            for (unsigned threads : thread_counts) {
                const std::string what = "size " + std::to_string(size) + " round " + std::to_string(round) +
                                         " threads " + std::to_string(threads);
                const SceneFigures got = tool_scene_figures(&scene.mesh, scene.names, threads);
                ASSERT_EQ(got.objects.size(), want.objects.size()) << what;
                for (size_t i = 0; i < want.objects.size(); ++i)
                    expect_same(got.objects[i], want.objects[i], what + " object " + want.objects[i].name);
                expect_same(got.total, want.total, what + " total");
                EXPECT_EQ(got.faces_with_material, want.faces_with_material) << what;
            }
        }
    }
}

// A position two objects share counts once in the scene and once in each;
// NaNs of one pattern are one position, of two patterns two; -0 is 0; the
// box's bounds keep the first of -0 and 0 and a NaN met first.
TEST(SceneFigures, SharedPositionsSignedZerosAndNaNs)
{
    const double nan = quiet_nan_with(0, false);
    const double other_nan = quiet_nan_with(1, false);
    struct Corner {
        const char *object;
        double x, y, z;
    };
    // In list order (the first polygon of the list first), one corner a polygon.
    const std::vector<Corner> corners = {{"A", -0.0, 1.0, 2.0}, {"A", 0.0, 1.0, 2.0}, {"B", 0.0, 1.0, 2.0},
                                         {"B", nan, 0.0, 0.0},  {"B", nan, 0.0, 0.0}, {"B", other_nan, 0.0, 0.0},
                                         {"A", 3.0, -0.0, 0.0}, {"C", nan, 5.0, 5.0}, {"C", 1.0, 5.0, 5.0}};
    RandomScene scene;
    for (auto corner = corners.rbegin(); corner != corners.rend(); ++corner) {
        POLYGON &polygon = scene.polygons.emplace_back();
        std::strcpy(polygon.object_name, corner->object);
        VERTEX &vertex = scene.vertices.emplace_back();
        vertex.position.x = corner->x;
        vertex.position.y = corner->y;
        vertex.position.z = corner->z;
        vertex.next = vertex.prev = &vertex;
        polygon.vertices = &vertex;
        DLLIST &node = scene.nodes.emplace_back();
        node.entry = &polygon;
        node.next = scene.mesh.polygons;
        scene.mesh.polygons = &node;
    }
    const SceneFigures figures = tool_scene_figures(&scene.mesh, {}, 1);
    ASSERT_EQ(figures.objects.size(), 3u);
    EXPECT_EQ(figures.objects[0].positions, 2u); // (0, 1, 2) and (3, 0, 0)
    EXPECT_EQ(figures.objects[1].positions, 3u); // (0, 1, 2) and two NaN patterns
    EXPECT_EQ(figures.objects[2].positions, 2u);
    EXPECT_EQ(figures.total.positions, 6u);
    // Of -0 and 0 the first met stays; a NaN met first stays, one met later
    // changes nothing.
    EXPECT_TRUE(figures.objects[0].low[0] == 0.0 && std::signbit(figures.objects[0].low[0]));
    EXPECT_EQ(figures.objects[0].high[0], 3.0);
    EXPECT_TRUE(figures.objects[1].low[0] == 0.0 && !std::signbit(figures.objects[1].low[0]));
    EXPECT_EQ(figures.objects[1].high[0], 0.0);
    EXPECT_TRUE(std::isnan(figures.objects[2].low[0]) && std::isnan(figures.objects[2].high[0]));
    EXPECT_TRUE(std::isnan(figures.total.low[0]) == false && std::signbit(figures.total.low[0]));
}

} // namespace

// A list of polygons all in range, then the coordinates the case spoils: the
// check of the scene room and the figures' walk must name the first spoiled
// polygon in list order, whichever part of the list and however many
// threads find it.
struct SpoiledCoordinate {
    size_t polygon; // list position
    int field;      // 0-2 position x, y, z; 3 and 4 u and v
    double value;
    bool textured; // the corner carries texture coordinates
};

struct RangeCase {
    const char *name;
    std::vector<SpoiledCoordinate> spoiled;
    long want; // list position of the polygon named, -1 for none
};

TEST(SceneRangeCheck, NamesTheFirstPolygonOutOfRangeInListOrderForEveryThreadCount)
{
    const double beyond = 1e39;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::vector<RangeCase> cases = {
        {"all in range", {}, -1},
        {"the largest float is in range",
         {{700, 1, static_cast<double>(std::numeric_limits<float>::max()), false}},
         -1},
        {"the last polygon", {{4999, 2, nan, false}}, 4999},
        {"the first polygon", {{0, 0, -inf, false}}, 0},
        {"a later part's find loses to an earlier one", {{4100, 0, nan, false}, {1500, 1, beyond, false}}, 1500},
        {"two finds in one part", {{3333, 2, beyond, false}, {3334, 0, nan, false}}, 3333},
        {"texture coordinates count where the corner has them", {{2500, 3, nan, true}}, 2500},
        {"and only there", {{2500, 4, inf, false}}, -1},
    };
    constexpr size_t count = 5000;
    for (const RangeCase &c : cases) {
        std::vector<DLLIST> nodes(count);
        std::vector<POLYGON> polygons(count);
        std::vector<VERTEX> vertices(3 * count);
        MESH mesh{};
        for (size_t p = 0; p < count; ++p) {
            polygons[p].type = POLYGON_TYPE;
            VERTEX *ring = &vertices[3 * p];
            for (int k = 0; k < 3; ++k) {
                ring[k].type = VERTEX_TYPE;
                ring[k].position.x = static_cast<double>(p);
                ring[k].position.y = static_cast<double>(k);
                ring[k].next = &ring[(k + 1) % 3];
                ring[k].prev = &ring[(k + 2) % 3];
                ring[k].polygon = &polygons[p];
            }
            polygons[p].vertices = ring;
            nodes[p].entry = &polygons[p];
            nodes[p].next = p + 1 < count ? &nodes[p + 1] : nullptr;
            nodes[p].prev = p > 0 ? &nodes[p - 1] : nullptr;
        }
        mesh.polygons = &nodes[0];
        for (const SpoiledCoordinate &s : c.spoiled) {
            VERTEX &corner = vertices[3 * s.polygon + 1];
            double *fields[5] = {&corner.position.x, &corner.position.y, &corner.position.z, &corner.u, &corner.v};
            *fields[s.field] = s.value;
            if (s.textured) corner.attributes |= VERTEX_ATTR_UV;
        }
        const POLYGON *want = c.want < 0 ? nullptr : &polygons[static_cast<size_t>(c.want)];
        for (unsigned threads : {0u, 1u, 2u, 3u, 8u}) {
            EXPECT_EQ(tool_first_polygon_out_of_range(&mesh, threads), want) << c.name << ", threads " << threads;
            EXPECT_EQ(tool_scene_figures(&mesh, {}, threads).out_of_range, want)
                << c.name << ", figures, threads " << threads;
        }
    }
}
