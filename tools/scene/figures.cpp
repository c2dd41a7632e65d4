// The figures of a scene for `info`, in one walk over its records.
//
// The polygons are cut into parts in list order, one per thread. Each part
// walks its polygons once: it adds up faces, corners and texture
// coordinates per object, notes the materials, keeps the box, and hands
// each corner's position, with its object, to one of a fixed number of
// buckets chosen by the position's hash; a small table of the positions
// handed on last spares the buckets the corners that repeat a position
// nearby, as neighbouring faces do. Then each bucket is counted on its own:
// all corners of one position meet in one bucket, so a hash set per bucket
// tells the distinct positions of the scene and of each object. The parts
// are folded in list order, so the figures do not depend on the number of
// threads.
#include "scene/figures.h"

#include "scene/list_parts.h"
#include "scene/scene.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr size_t NAME_WIDTH = sizeof(POLYGON::object_name);
// A smaller scene is walked by one thread: starting more costs more than it
// saves.
constexpr size_t POLYGONS_PER_THREAD = 32 * 1024;
// Positions a bucket is meant to hold at most, so that its hash set stays
// in the processor's cache; at most 2^MAX_BUCKET_BITS buckets.
constexpr size_t CORNERS_PER_BUCKET = 16 * 1024;
constexpr unsigned MAX_BUCKET_BITS = 10;
// The positions each part remembers having handed on (a power of two).
constexpr size_t RECENT_SLOTS = 4096;
constexpr uint32_t NO_OBJECT = UINT32_MAX;

// A position as its coordinates' bits, -0 made 0.
using PositionKey = std::array<uint64_t, 3>;

PositionKey position_key(const VERTEX *vertex)
{
    PositionKey key{};
    const double coordinates[3] = {vertex->position.x + 0.0, vertex->position.y + 0.0, vertex->position.z + 0.0};
    for (size_t axis = 0; axis < 3; ++axis) std::memcpy(&key[axis], &coordinates[axis], 8);
    return key;
}

// Word by word: the array's own comparison calls the C library's memcmp,
// which took a fifth of the walk.
bool same_key(const PositionKey &a, const PositionKey &b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

uint64_t mix(uint64_t value)
{
    value ^= value >> 33;
    value *= 0xff51afd7ed558ccdULL;
    value ^= value >> 33;
    value *= 0xc4ceb9fe1a85ec53ULL;
    value ^= value >> 33;
    return value;
}

uint64_t key_hash(const PositionKey &key)
{
    return mix(key[0] ^ mix(key[1] ^ mix(key[2] + 0x9e3779b97f4a7c15ULL)));
}

// A corner handed to a bucket: its position, object and the low bits of the
// position's hash (the high bits chose the bucket).
struct Corner {
    PositionKey key;
    uint32_t object;
    uint32_t hash;
};

struct ObjectPosition {
    PositionKey key;
    uint32_t object;
    bool operator==(const ObjectPosition &other) const { return same_key(key, other.key) && object == other.object; }
};

struct ObjectPositionHash {
    size_t operator()(const ObjectPosition &p) const { return static_cast<size_t>(key_hash(p.key) ^ mix(p.object)); }
};

// One bound of the box along one axis, kept so that parts fold in order to
// what one running comparison over all coordinates gives: the first
// coordinate met, and the least and greatest of the others that are numbers
// (the first met among equal ones).
struct Extent {
    bool any = false;
    bool ordered = false;
    double first = 0.0;
    double low = 0.0;
    double high = 0.0;

    void add(double at)
    {
        if (!any) {
            any = true;
            first = at;
        }
        if (std::isnan(at)) return;
        if (!ordered) {
            ordered = true;
            low = high = at;
            return;
        }
        if (at < low) low = at;
        if (at > high) high = at;
    }

    void add(const Extent &later)
    {
        if (!later.any) return;
        if (!any) {
            *this = later;
            return;
        }
        if (!later.ordered) return;
        if (!ordered) {
            ordered = true;
            low = later.low;
            high = later.high;
            return;
        }
        if (later.low < low) low = later.low;
        if (later.high > high) high = later.high;
    }

    // A NaN met first stays the bound, as a running comparison keeps it.
    double lowest() const { return std::isnan(first) ? first : low; }
    double highest() const { return std::isnan(first) ? first : high; }
};

// One object's figures within one part.
struct Share {
    bool seen = false;
    size_t first_polygon = 0;
    long faces = 0;
    long corners = 0;
    long textured_corners = 0;
    std::unordered_set<const MATERIAL *> materials;
    Extent box[3];
};

// The objects by name: those the caller lists first, then the names only
// polygons hold, numbered as the parts meet them (put in list order later).
class ObjectNames {
public:
    explicit ObjectNames(const std::vector<std::string> &names)
    {
        for (const std::string &name : names)
            if (listed_.emplace(name, static_cast<uint32_t>(all_.size())).second) all_.push_back(name);
        listed_count_ = all_.size();
    }

    uint32_t id(const char *field)
    {
        std::string name(field, strnlen(field, NAME_WIDTH));
        auto found = listed_.find(name);
        if (found != listed_.end()) return found->second;
        std::lock_guard<std::mutex> lock(mutex_);
        auto [other, added] = others_.emplace(name, static_cast<uint32_t>(all_.size()));
        if (added) all_.push_back(name);
        return other->second;
    }

    size_t listed_count() const { return listed_count_; }
    const std::vector<std::string> &all() const { return all_; }

private:
    std::unordered_map<std::string, uint32_t> listed_; // read only while the parts walk
    size_t listed_count_ = 0;
    std::mutex mutex_;
    std::unordered_map<std::string, uint32_t> others_;
    std::vector<std::string> all_;
};

struct Part {
    list_parts::Part polygons;
    std::vector<Share> shares; // by object number
    std::vector<std::vector<Corner>> buckets;
    long faces_with_material = 0;
    const POLYGON *out_of_range = nullptr; // the part's first
};

struct RecentPosition {
    PositionKey key{};
    uint32_t object = NO_OBJECT;
};

// The fields the walk reads: a polygon's up to its object name, a vertex's
// up to its attributes.
constexpr size_t POLYGON_BYTES_READ = offsetof(POLYGON, object_name) + NAME_WIDTH;
constexpr size_t VERTEX_BYTES_READ = offsetof(VERTEX, attributes) + sizeof(VERTEX::attributes);

void walk_part(Part *part, ObjectNames *names, unsigned bucket_bits)
{
    std::vector<RecentPosition> recent(RECENT_SLOTS);
    const char *last_name = nullptr;
    uint32_t object = 0;
    Share *share = nullptr;
    const MATERIAL *last_material = nullptr;
    list_parts::walk(part->polygons, POLYGON_BYTES_READ, VERTEX_BYTES_READ, [&](size_t index, const POLYGON *polygon) {
        if (last_name == nullptr || std::strncmp(polygon->object_name, last_name, NAME_WIDTH) != 0) {
            object = names->id(polygon->object_name);
            if (part->shares.size() <= object) part->shares.resize(object + 1);
            share = &part->shares[object];
            if (!share->seen) {
                share->seen = true;
                share->first_polygon = index;
            }
            last_name = polygon->object_name;
            last_material = nullptr;
        }
        share->faces += 1;
        if (polygon->material != nullptr) {
            part->faces_with_material += 1;
            if (polygon->material != last_material) share->materials.insert(polygon->material);
        }
        last_material = polygon->material;
        const VERTEX *vertex = polygon->vertices;
        if (vertex == nullptr) return true;
        do {
            share->corners += 1;
            const bool textured = (vertex->attributes & VERTEX_ATTR_UV) != 0;
            if (textured) share->textured_corners += 1;
            const bool in_range =
                tool_coordinate_in_range(vertex->position.x) && tool_coordinate_in_range(vertex->position.y) &&
                tool_coordinate_in_range(vertex->position.z) &&
                (!textured || (tool_coordinate_in_range(vertex->u) && tool_coordinate_in_range(vertex->v)));
            if (!in_range && part->out_of_range == nullptr) part->out_of_range = polygon;
            share->box[0].add(vertex->position.x);
            share->box[1].add(vertex->position.y);
            share->box[2].add(vertex->position.z);
            const PositionKey key = position_key(vertex);
            const uint64_t hash = key_hash(key);
            RecentPosition &slot = recent[hash & (RECENT_SLOTS - 1)];
            if (slot.object != object || !same_key(slot.key, key)) {
                slot.key = key;
                slot.object = object;
                const size_t bucket = bucket_bits == 0 ? 0 : static_cast<size_t>(hash >> (64 - bucket_bits));
                part->buckets[bucket].push_back({key, object, static_cast<uint32_t>(hash)});
            }
            vertex = vertex->next;
        } while (vertex != polygon->vertices);
        return true;
    });
}

// Distinct positions of the scene and per object, added up over buckets.
struct Tally {
    size_t positions = 0;
    std::vector<size_t> per_object;
};

void count_bucket(const std::vector<Part> &parts, size_t bucket, Tally *tally, std::vector<const Corner *> *table)
{
    size_t count = 0;
    for (const Part &part : parts) count += part.buckets[bucket].size();
    if (count == 0) return;
    size_t size = 16;
    while (size < 2 * count) size *= 2;
    table->assign(size, nullptr);
    // A position of several objects: the pairs besides its first object.
    std::unordered_set<ObjectPosition, ObjectPositionHash> shared;
    for (const Part &part : parts) {
        for (const Corner &corner : part.buckets[bucket]) {
            size_t at = corner.hash & (size - 1);
            const Corner *held = (*table)[at];
            while (held != nullptr && (held->hash != corner.hash || !same_key(held->key, corner.key))) {
                at = (at + 1) & (size - 1);
                held = (*table)[at];
            }
            if (held == nullptr) {
                (*table)[at] = &corner;
                tally->positions += 1;
                tally->per_object[corner.object] += 1;
            } else if (held->object != corner.object && shared.insert({corner.key, corner.object}).second) {
                tally->per_object[corner.object] += 1;
            }
        }
    }
}

} // namespace

void tool_add_to_total(ObjectFigures *total, const ObjectFigures &object)
{
    total->faces += object.faces;
    total->corners += object.corners;
    total->textured_corners += object.textured_corners;
    total->materials.insert(object.materials.begin(), object.materials.end());
    for (int axis = 0; axis < 3 && object.boxed; ++axis) {
        if (!total->boxed || object.low[axis] < total->low[axis]) total->low[axis] = object.low[axis];
        if (!total->boxed || object.high[axis] > total->high[axis]) total->high[axis] = object.high[axis];
    }
    total->boxed = total->boxed || object.boxed;
}

SceneFigures tool_scene_figures(const MESH *mesh, const std::vector<std::string> &names, unsigned threads)
{
    size_t polygon_count = 0;
    const std::vector<list_parts::Part> cut =
        list_parts::cut(mesh->polygons, threads, POLYGONS_PER_THREAD, &polygon_count);
    const size_t part_count = cut.size();
    // Three corners a polygon, as most scenes have, choose the buckets.
    unsigned bucket_bits = 0;
    while (bucket_bits < MAX_BUCKET_BITS && (CORNERS_PER_BUCKET << bucket_bits) < 3 * polygon_count) ++bucket_bits;

    ObjectNames objects(names);
    std::vector<Part> parts(part_count);
    for (size_t i = 0; i < part_count; ++i) {
        parts[i].polygons = cut[i];
        parts[i].buckets.resize(size_t(1) << bucket_bits);
    }
    list_parts::run(part_count, [&](size_t i) { walk_part(&parts[i], &objects, bucket_bits); });

    const size_t object_count = objects.all().size();
    const size_t bucket_count = size_t(1) << bucket_bits;
    std::vector<Tally> tallies(std::min(part_count, bucket_count));
    std::atomic<size_t> next_bucket{0};
    list_parts::run(tallies.size(), [&](size_t i) {
        Tally &tally = tallies[i];
        tally.per_object.assign(object_count, 0);
        std::vector<const Corner *> table;
        for (size_t bucket = next_bucket++; bucket < bucket_count; bucket = next_bucket++)
            count_bucket(parts, bucket, &tally, &table);
    });

    // The listed objects in their order, then the others as the list meets
    // them.
    std::vector<size_t> first_polygon(object_count, SIZE_MAX);
    for (const Part &part : parts)
        for (size_t id = 0; id < part.shares.size(); ++id)
            if (part.shares[id].seen) first_polygon[id] = std::min(first_polygon[id], part.shares[id].first_polygon);
    std::vector<size_t> order;
    for (size_t id = 0; id < object_count; ++id) order.push_back(id);
    std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(objects.listed_count()), order.end(),
                     [&](size_t a, size_t b) { return first_polygon[a] < first_polygon[b]; });

    SceneFigures figures;
    ObjectFigures &total = figures.total;
    for (const Tally &tally : tallies) total.positions += tally.positions;
    for (const Part &part : parts) {
        figures.faces_with_material += part.faces_with_material;
        if (figures.out_of_range == nullptr) figures.out_of_range = part.out_of_range;
    }
    for (size_t id : order) {
        ObjectFigures object;
        object.name = objects.all()[id];
        Extent box[3];
        for (const Part &part : parts) {
            if (id >= part.shares.size() || !part.shares[id].seen) continue;
            const Share &share = part.shares[id];
            object.faces += share.faces;
            object.corners += share.corners;
            object.textured_corners += share.textured_corners;
            object.materials.insert(share.materials.begin(), share.materials.end());
            for (int axis = 0; axis < 3; ++axis) box[axis].add(share.box[axis]);
        }
        for (const Tally &tally : tallies) object.positions += tally.per_object[id];
        object.boxed = box[0].any;
        for (int axis = 0; axis < 3 && object.boxed; ++axis) {
            object.low[axis] = box[axis].lowest();
            object.high[axis] = box[axis].highest();
        }

        tool_add_to_total(&total, object);
        figures.objects.push_back(std::move(object));
    }
    return figures;
}
