// Polygon normals of a whole mesh, and the averaged normal of each unique
// vertex.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "geometry/read_ahead.h"
#include "model/model.h"
#include "conditioning/conditioning.h"

#include <cstddef>
#include <cstdint>

namespace {

// A polygon's normal as a helper thread works it out, in the slot of the
// ring's first corner; set is false where the ring has fewer than three
// vertices, whose normal stays as it is.
struct NORMAL_corner {
    double x, y, z;
    bool set;
};

// The gain of working ahead was measured with three ring readers; where
// fewer can run, the plain walk is kept.
constexpr unsigned NORMAL_FEWEST_READERS = 3;

// On large meshes helper threads work out the normals from the rings, which
// they only read, and the calling thread writes them in walk order: every
// normal is written on one thread, and no helper reads one. False when the
// mesh is walked on the calling thread alone.
bool calculate_ahead(MESH *mesh)
{
    unsigned readers = READ_AHEAD_readers(mesh);
    if (readers < NORMAL_FEWEST_READERS) return false;
    auto work_out = [](VERTEX *vertex, NORMAL_corner &corner) {
        POLYGON *polygon = vertex->polygon;
        if (vertex != polygon->vertices) return;
        // The normal is calculated into a polygon of our own that has the
        // ring and the orientation, so that it comes out bit for bit as
        // the polygon's own calculation would give it.
        POLYGON own{};
        own.vertices = vertex;
        own.flags = polygon->flags;
        corner.set = vertex->next != vertex && vertex->next->next != vertex;
        if (!corner.set) return;
        POLYGON_calculate_normal(&own);
        corner = {own.normal.x, own.normal.y, own.normal.z, true};
    };
    READ_AHEAD<NORMAL_corner, decltype(work_out)> ahead(mesh, readers, work_out, "MESH_calculate_polygon_normals");
    if (!ahead.running()) return false;
    ahead.take_chunks([](READ_AHEAD_chunk<NORMAL_corner> &chunk) {
        const NORMAL_corner *first = chunk.corners;
        for (std::size_t p = 0; p < chunk.walked; first += chunk.rings[p], ++p) {
            if (chunk.rings[p] == 0 || !first->set) continue;
            VECTOR &normal = static_cast<POLYGON *>(chunk.nodes[p]->entry)->normal;
            normal.x = first->x;
            normal.y = first->y;
            normal.z = first->z;
        }
        // The rings too long for the chunk's slot.
        for (std::size_t p = chunk.walked; p < chunk.polygons; ++p) {
            POLYGON_calculate_normal(static_cast<POLYGON *>(chunk.nodes[p]->entry));
        }
        return true;
    });
    return true;
}

} // namespace

void MESH_calculate_polygon_normals(MESH *mesh)
{
    // Nothing to calculate without a mesh; the operation reports nothing of its own.
    if (mesh == nullptr) return;
    FRAME_enter_operation("MESH_calculate_polygon_normals", "Calculating polygon normals...");
    if (!calculate_ahead(mesh)) {
        MESH_for_each_polygon(mesh, [](POLYGON *polygon) { POLYGON_calculate_normal(polygon); });
    }
    MESH_report_trace("\rout MESH_calculate_polygon_normals\n");
}

DLLIST *MESH_build_unique_vertex_normal_list(MESH *mesh, DLLIST *unique_vertices)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: MESH pointer is NULL.");
    int32_t count = DLLIST_length(unique_vertices);
    if (count == 0)
        MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: invalid unique_vertex_list pointer.");
    auto *normals = static_cast<VECTOR *>(MEM_alloc(count, static_cast<int32_t>(sizeof(VECTOR))));
    if (normals == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: insufficient memory!");
    for (int32_t i = 0; i < count; ++i) VECTOR_initialize(&normals[i], 0.0, 0.0, 0.0);

    MESH_report_clear_line();
    MESH_report_message("Building unique vertex normal list...");
    FRAME_progress progress;
    // The sums are taken in walk order; reading ahead only asks early for
    // the records and sums the walk is about to meet.
    MESH_for_each_polygon_reading_ahead(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            const VERTEX *ahead = vertex->next;
            if (ahead->index >= 0 && ahead->index < count) MESH_read_soon(&normals[ahead->index], sizeof(VECTOR));
            if (vertex->index < 0 || vertex->index >= count) {
                MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: invalid unique vertex index!");
            }
            VECTOR *sum = &normals[vertex->index];
            VECTOR_add(sum, &polygon->normal, sum);
            ++sum->count;
            progress.step();
        });
    });

    DLLIST *list = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        VECTOR *normal = &normals[i];
        if (normal->count == 0) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: unused vertex in list");
        normal->x /= normal->count;
        normal->y /= normal->count;
        normal->z /= normal->count;
        normal->count = 0;
        normal->index = i;
        list = DLLIST_add_entry(list, normal);
    }
    return list;
}
