// MESH core: a set of polygons held by reference in a DLLIST. Each polygon
// counts the meshes holding it, so a mesh destroys only the polygons that no
// other mesh still holds.
#include "base/base.h"
#include "base/open_hash.h"
#include "base/record_pool.h"
#include "base/parallel.h"
#include "base/scratch.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"

#include <algorithm>
#include <vector>

namespace {

// Corners of a box are numbered by their x, y and z digits: digit 0 is the
// minimum side, 1 the maximum side; corner "xyz" has the number 4x + 2y + z.
constexpr int BOX_CORNER_COUNT = 8;
constexpr int BOX_FACE_COUNT = 6;
constexpr int BOX_FACE_SIDES = 4;

// The corners of each face, in the order faces are added and in ring order.
// Orientation 0 runs each ring counter-clockwise seen from outside the box,
// orientation 1 clockwise: the same first corner with the other three reversed.
constexpr int BOX_FACES[2][BOX_FACE_COUNT][BOX_FACE_SIDES] = {
    {
        {0b000, 0b010, 0b110, 0b100}, // z = min.z
        {0b001, 0b101, 0b111, 0b011}, // z = max.z
        {0b011, 0b111, 0b110, 0b010}, // y = max.y
        {0b000, 0b100, 0b101, 0b001}, // y = min.y
        {0b000, 0b001, 0b011, 0b010}, // x = min.x
        {0b100, 0b110, 0b111, 0b101}, // x = max.x
    },
    {
        {0b000, 0b100, 0b110, 0b010},
        {0b001, 0b011, 0b111, 0b101},
        {0b011, 0b010, 0b110, 0b111},
        {0b000, 0b001, 0b101, 0b100},
        {0b000, 0b010, 0b011, 0b001},
        {0b100, 0b101, 0b111, 0b110},
    },
};

// The polygons a mesh's release destroys that have a material, taken out of
// their materials' lists in one walk per material instead of one search (or
// one look-up in an index of the list) per polygon. Each polygon loses the
// first node that holds it in its own material's list, as POLYGON_destroy
// takes it; which node that is does not depend on the order the polygons go
// in, so the lists end as one destroy after the other leaves them. The
// polygons are told in the lists by a flat index beside the records, by the
// pools' polygon numbers: the place of the polygon's material among the
// materials met, plus one (0 for a polygon that stays or is taken already).
// A list's walk so reads its nodes and this index, which stays in the
// caches, and never the polygons' records. Where the pools do not number a
// polygon (a plain-heap build), it is destroyed at once as before.
class MESH_doomed_polygons {
    static constexpr const char *OPERATION = "MESH_destroy";

public:
    MESH_doomed_polygons() : numbers_(MEM_pool_record_numbers(sizeof(POLYGON))) { slots_.assign(numbers_, 0); }

    // Keeps a polygon no mesh holds any more, to be destroyed by release();
    // false when it has no material or no number. Its ring goes now, while
    // the polygon is at hand; the record stays until its material's list no
    // longer holds it.
    [[gnu::noinline]] bool keep(POLYGON *polygon)
    {
        size_t number;
        if (polygon->material == nullptr || !number_of(polygon, &number)) return false;
        keep_numbered(polygon, polygon->material, number);
        POLYGON_release_ring(polygon);
        return true;
    }

    // Whether the pools give the polygon a number the index covers.
    bool numbered(const POLYGON *polygon, size_t *number) const { return number_of(polygon, number); }
    // keep() for a polygon whose material and number are known, its ring
    // left to the caller (release_rings). Runs of one material, as a mesh
    // built material by material lists them, look their place up once.
    void keep_numbered(POLYGON *polygon, MATERIAL *material, size_t number)
    {
        if (material != last_material_) {
            last_material_ = material;
            uint32_t &place = place_of_.file(material, UINT32_MAX);
            if (place == UINT32_MAX) {
                place = static_cast<uint32_t>(materials_.size());
                materials_.push_back(material);
                waiting_.push_back(0);
            }
            last_place_ = place;
        }
        ++waiting_[last_place_];
        slots_[number] = last_place_ + 1;
        polygons_.push_back(polygon);
    }

    // Takes the kept polygons out of their materials' lists, then releases
    // their records.
    [[gnu::noinline]] void release()
    {
        unlist(1);
        const size_t count = polygons_.size();
        for (size_t i = 0; i < count; ++i) {
            if (i + READ_AHEAD < count) MESH_read_soon(polygons_[i + READ_AHEAD], MESH_POLYGON_HEAD);
            // A polygon its material does not list leaves no node behind.
            polygons_[i]->material = nullptr;
            POLYGON_destroy(polygons_[i]);
        }
    }

    // release() on the threads for polygons whose links are cut already
    // and whose rings are whole: their records and their rings' records
    // wait in `records`, which the threads then release shard by shard.
    void release_on_threads(unsigned threads, MEM_pool_shard_release &records)
    {
        unlist(threads);
        const size_t count = polygons_.size();
        const size_t chunks = records.chunks();
        FRAME_run_tasks(chunks, threads, [&](size_t chunk, unsigned) {
            const size_t end = count * (chunk + 1) / chunks;
            for (size_t i = count * chunk / chunks; i < end; ++i) {
                if (i + READ_AHEAD < end) MESH_read_soon(polygons_[i + READ_AHEAD], MESH_POLYGON_HEAD);
                POLYGON *polygon = polygons_[i];
                VERTEX *first = polygon->vertices;
                if (first != nullptr) {
                    VERTEX *vertex = first;
                    do {
                        records.add(chunk, vertex);
                        vertex = vertex->next;
                    } while (vertex != first);
                }
                records.add(chunk, polygon);
            }
        });
        records.release(threads);
    }

private:
    // Takes the kept polygons out of their materials' lists. Each
    // material's list is walked by one task, which unhooks only nodes of its
    // own list and clears only the index entries of its own material;
    // another list's walk may read such an entry meanwhile (it finds a place
    // that is not its own either way), so the entries are read and written
    // atomically.
    void unlist(unsigned threads)
    {
        FRAME_run_tasks(materials_.size(), threads, [&](size_t m, unsigned) {
            MATERIAL *material = materials_[m];
            const auto own = static_cast<uint32_t>(m + 1);
            uint32_t waiting = waiting_[m];
            DLLIST *node = material->polygons;
            while (node != nullptr && waiting > 0) {
                DLLIST *next = node->next;
                size_t number;
                if (number_of(static_cast<const POLYGON *>(node->entry), &number) &&
                    __atomic_load_n(&slots_[number], __ATOMIC_RELAXED) == own) {
                    // Its first node only: with its entry cleared, a second
                    // node stays, as it would.
                    material->polygons = DLLIST_remove_node(material->polygons, node);
                    __atomic_store_n(&slots_[number], 0, __ATOMIC_RELAXED);
                    --waiting;
                }
                node = next;
            }
        });
    }

    // How far ahead of a walk over the kept polygons their records are asked for.
    static constexpr size_t READ_AHEAD = 16;

    bool number_of(const POLYGON *polygon, size_t *number) const
    {
        return MEM_pool_record_number(polygon, number) && *number < numbers_;
    }

    size_t numbers_;
    SCRATCH_array<uint32_t> slots_{OPERATION};                 // by polygon number: its material's place + 1, or 0
    HASH_map<const MATERIAL *, uint32_t> place_of_{OPERATION}; // each material's place in materials_
    SCRATCH_array<MATERIAL *> materials_{OPERATION};           // in the order first met
    SCRATCH_array<uint32_t> waiting_{OPERATION};               // kept polygons still in each material's list
    SCRATCH_array<POLYGON *> polygons_{OPERATION};
    // keep_numbered's last material and its place.
    const MATERIAL *last_material_ = nullptr;
    uint32_t last_place_ = 0;
};

// Cuts every adjacency link of the polygon's edges, on both sides.
void unlink_polygon(POLYGON *polygon)
{
    POLYGON_for_each_vertex(polygon, [](VERTEX *vertex) { VERTEX_unlink(vertex); });
}

// The eight corners of the box min-max. The corners next to the minimum
// corner are offset from it, the ones next to the maximum corner from that
// one, so each corner's coordinates come from the nearer given corner.
void build_box_corners(const VECTOR *min, const VECTOR *max, VECTOR corners[BOX_CORNER_COUNT])
{
    double ex = max->x - min->x;
    double ey = max->y - min->y;
    double ez = max->z - min->z;
    VECTOR_initialize(&corners[0b000], min->x, min->y, min->z);
    VECTOR_initialize(&corners[0b100], min->x + ex, min->y, min->z);
    VECTOR_initialize(&corners[0b010], min->x, min->y + ey, min->z);
    VECTOR_initialize(&corners[0b001], min->x, min->y, min->z + ez);
    VECTOR_initialize(&corners[0b111], max->x, max->y, max->z);
    VECTOR_initialize(&corners[0b011], max->x - ex, max->y, max->z);
    VECTOR_initialize(&corners[0b101], max->x, max->y - ey, max->z);
    VECTOR_initialize(&corners[0b110], max->x, max->y, max->z - ez);
}

void dump_vertex(const VERTEX *vertex)
{
    MESH_report_message("\n              id %2d: x=%8.3lf y=%8.3lf z=%8.3lf", vertex->file_index, vertex->position.x,
                        vertex->position.y, vertex->position.z);
    if (vertex->attributes & VERTEX_ATTR_UV) MESH_report_message(" u=%6.2lf v=%6.2lf", vertex->u, vertex->v);
    if (vertex->attributes & VERTEX_ATTR_COLOR) {
        MESH_report_message(" a=%3d r=%3d g=%3d b=%3d", vertex->color[0], vertex->color[1], vertex->color[2],
                            vertex->color[3]);
    }
}

void dump_polygon(POLYGON *polygon)
{
    int32_t sides = POLYGON_vertex_count(polygon);
    MESH_report_message("\n\n   Object: %10s ID: %d  nSides: %2d", polygon->object_name, polygon->face_number, sides);
    if (polygon->material != nullptr) {
        MESH_report_message("  material: %s", polygon->material->name);
    } else {
        MESH_report_message("  no material");
    }
    MESH_report_message("\n           Normal:    x=%lf  y=%lf  z=%lf", polygon->normal.x, polygon->normal.y,
                        polygon->normal.z);
    MESH_report_message("\n           Vertices: ");
    const VERTEX *vertex = polygon->vertices;
    for (int32_t i = 0; i < sides; ++i) {
        dump_vertex(vertex);
        vertex = vertex->next;
    }
}

// Below this many polygons a thread more costs more than it saves.
constexpr size_t MESH_DESTROY_LEAST_POLYGONS_PER_THREAD = 20000;
constexpr unsigned MESH_DESTROY_LEAST_THREADS = 4;

} // namespace

MESH *MESH_construct()
{
    MESH *mesh = FRAME_new_record<MESH>("MESH_construct: insufficient memory!");
    mesh->type = MESH_TYPE;
    return mesh;
}

void MESH_destroy(MESH *mesh)
{
    if (mesh == nullptr) return;
    const unsigned threads = MEM_pool_serves_records()
                                 ? FRAME_task_threads(static_cast<size_t>(DLLIST_length(mesh->polygons)),
                                                      MESH_DESTROY_LEAST_POLYGONS_PER_THREAD)
                                 : 1;
    // Two threads release no faster than one: their gain goes in handing
    // records back to each other's shards.
    if (threads >= MESH_DESTROY_LEAST_THREADS) {
        MESH_destroy_on_threads(mesh, threads);
        return;
    }
    // Every link of the mesh is cut while all its polygons still exist: a
    // one-sided link into a polygon destroyed earlier in the walk would
    // otherwise be followed into freed memory when its own polygon goes.
    MESH_read_ahead unlinking(mesh->polygons);
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        unlinking.step();
        unlink_polygon(static_cast<POLYGON *>(node->entry));
    }
    // Always the first node, so the walk stays linear. POLYGON_destroy
    // refuses while another mesh still counts the polygon; the cache keeps
    // the material list removals from searching a long list every time.
    POLYGON_release_cache released;
    MEM_pool_bulk_release bulk;
    // Where the pools number the polygons, those with a material wait in
    // `doomed` and leave their materials' lists together afterwards.
    MESH_doomed_polygons doomed;
    // The links are cut already, so each node is simply unhooked.
    MESH_read_ahead releasing(mesh->polygons);
    while (mesh->polygons != nullptr) {
        releasing.step();
        DLLIST *node = mesh->polygons;
        POLYGON *polygon = static_cast<POLYGON *>(node->entry);
        mesh->polygons = DLLIST_remove_node(mesh->polygons, node);
        polygon->references -= 1;
        if (polygon->references != 0 || !doomed.keep(polygon)) POLYGON_destroy_cached(released, polygon);
    }
    doomed.release();
    MEM_free(mesh);
}

// The release of a large mesh with its work on the threads. The calling
// thread reads the list's nodes; then, chunk by chunk on the threads, each
// node is noted for release, each polygon counted down (atomically: a
// polygon the mesh lists twice may be counted down by two chunks, and the
// one that reaches zero takes it), the polygons no mesh holds any more noted
// with their materials and numbers, and the rings looked at for links. The
// links are cut (if any) once every polygon has been counted, before
// anything is destroyed; then the materials' lists let go of the polygons,
// and the nodes, rings and polygons are released shard by shard.
void MESH_destroy_on_threads(MESH *mesh, unsigned threads)
{
    MEM_pool_bulk_release bulk;
    std::vector<DLLIST *> nodes;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) nodes.push_back(node);
    mesh->polygons = nullptr;
    struct Let_go {
        POLYGON *polygon;
        MATERIAL *material;
        size_t number; // SIZE_MAX: no material or no number
    };
    struct Chunk {
        std::vector<Let_go> let_go;
        bool linked = false;
    };
    const size_t count = nodes.size();
    const size_t chunks = static_cast<size_t>(threads) * 4;
    std::vector<Chunk> of_chunk(chunks);
    std::vector<POLYGON *> polygons(count);
    MESH_doomed_polygons doomed;
    MEM_pool_shard_release records(chunks);
    FRAME_run_tasks(chunks, threads, [&](size_t c, unsigned) {
        Chunk &chunk = of_chunk[c];
        for (size_t i = count * c / chunks; i < count * (c + 1) / chunks; ++i) {
            POLYGON *polygon = static_cast<POLYGON *>(nodes[i]->entry);
            records.add(c, nodes[i]);
            polygons[i] = polygon;
            if (!chunk.linked) {
                POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                    if (vertex->adjacent != nullptr) chunk.linked = true;
                });
            }
            if (__atomic_sub_fetch(&polygon->references, 1, __ATOMIC_RELAXED) != 0) continue;
            size_t number = SIZE_MAX;
            MATERIAL *material = polygon->material;
            if (material == nullptr || !doomed.numbered(polygon, &number)) number = SIZE_MAX;
            chunk.let_go.push_back({polygon, material, number});
        }
    });
    bool linked = false;
    for (const Chunk &chunk : of_chunk) linked = linked || chunk.linked;
    if (linked) {
        for (POLYGON *polygon : polygons) unlink_polygon(polygon);
    }
    // Those without a material or a number are destroyed one by one.
    POLYGON_release_cache released;
    for (const Chunk &chunk : of_chunk) {
        for (const Let_go &polygon : chunk.let_go) {
            if (polygon.number == SIZE_MAX) {
                POLYGON_destroy_cached(released, polygon.polygon);
            } else {
                doomed.keep_numbered(polygon.polygon, polygon.material, polygon.number);
            }
        }
    }
    doomed.release_on_threads(threads, records);
    MEM_free(mesh);
}

void MESH_add_polygon(MESH *mesh, POLYGON *polygon)
{
    if (mesh == nullptr || polygon == nullptr) MESH_report_fatal_error("MESH_add_polygon: input pointer is NULL.");
    if (mesh->polygons != nullptr) {
        const POLYGON *first = static_cast<const POLYGON *>(mesh->polygons->entry);
        if ((first->flags & POLYGON_FLAG_ORIENTATION) != (polygon->flags & POLYGON_FLAG_ORIENTATION)) {
            MESH_report_fatal_error("MESH_add_polygon: must have same orientation.");
        }
    }
    mesh->polygons = DLLIST_add_entry(mesh->polygons, polygon);
    polygon->references += 1;
}

POLYGON *MESH_remove_polygon(MESH *mesh, POLYGON *polygon)
{
    if (mesh == nullptr || polygon == nullptr) MESH_report_fatal_error("MESH_remove_polygon: input pointer is NULL.");
    unlink_polygon(polygon);
    mesh->polygons = DLLIST_remove_entry(mesh->polygons, polygon);
    // Counted down even when the mesh did not hold it, as callers expect.
    polygon->references -= 1;
    return polygon;
}

POLYGON *MESH_remove_polygon_node(MESH *mesh, DLLIST *node)
{
    if (mesh == nullptr || node == nullptr) {
        MESH_report_fatal_error("MESH_remove_polygon_node: input pointer is NULL.");
    }
    POLYGON *polygon = static_cast<POLYGON *>(node->entry);
    unlink_polygon(polygon);
    mesh->polygons = DLLIST_remove_node(mesh->polygons, node);
    polygon->references -= 1;
    return polygon;
}

void MESH_add_box(MESH *mesh, VECTOR *min, VECTOR *max, int32_t orientation)
{
    if (min == nullptr || max == nullptr) MESH_report_fatal_error("MESH_add_box: null input pointer!");
    if (orientation != 0 && orientation != 1) MESH_report_fatal_error("MESH_add_box: orientation must be 0 or 1!");
    VECTOR corners[BOX_CORNER_COUNT];
    build_box_corners(min, max, corners);
    for (const auto &face : BOX_FACES[orientation]) {
        VERTEX *ring[BOX_FACE_SIDES];
        for (int i = 0; i < BOX_FACE_SIDES; ++i) ring[i] = VERTEX_construct(&corners[face[i]]);
        POLYGON *polygon = POLYGON_construct();
        POLYGON_assign_orientation(polygon, orientation);
        // Inserting ahead of the first vertex appends, so the ring keeps the
        // listed order and starts at the first listed corner.
        for (VERTEX *vertex : ring) POLYGON_add_vertex(polygon, vertex, polygon->vertices);
        MESH_add_polygon(mesh, polygon);
    }
}

void MESH_merge_mesh(MESH *target, MESH *source)
{
    if (target == nullptr || source == nullptr) return;
    // Each move takes the source's current first node; the following node is
    // read before the move, so merging a mesh into itself ends too.
    for (DLLIST *node = source->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        MESH_add_polygon(target, MESH_remove_polygon_node(source, node));
        node = following;
    }
}

void MESH_substitute_material(MESH *mesh, MATERIAL *old_material, MATERIAL *new_material)
{
    if (mesh == nullptr || old_material == nullptr || new_material == nullptr) return;
    // The cache keeps the removals from the old material's list from
    // searching it once per polygon when the two lists run in other orders.
    POLYGON_release_cache moved;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        if (polygon->material == old_material) POLYGON_assign_material_cached(moved, polygon, new_material);
    });
}

double MESH_average_vertices_per_polygon(MESH *mesh)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_average_vertices_per_polygon: null input pointer!");
    int32_t polygons = DLLIST_length(mesh->polygons);
    if (polygons == 0) return 0.0;
    double vertices = 0.0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) { vertices += POLYGON_vertex_count(polygon); });
    return vertices / polygons;
}

void MESH_dump(MESH *mesh)
{
    MESH_report_message("\n\nMESH_dump:");
    if (mesh == nullptr) {
        MESH_report_message("\n\nMESH pointer is NULL.");
        return;
    }
    int32_t polygons = DLLIST_length(mesh->polygons);
    if (polygons == 0) return;
    MESH_report_message("\n\nPOLYGONS: (%d)", polygons);
    MESH_for_each_polygon(mesh, dump_polygon);
    MESH_report_message("\n\nAvertage vertices per poly: %.2lf", MESH_average_vertices_per_polygon(mesh));
}
