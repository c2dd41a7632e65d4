// Vertex clean-up: removal of repeated corners and of corners at which the
// boundary runs straight. Both walk every ring the same way and drop the
// polygons left with fewer than three vertices.
#include "base/base.h"
#include "base/open_hash.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "conditioning/conditioning.h"

namespace {

struct cleanup_counts {
    int32_t vertices = 0; // vertices removed from rings
    int32_t polygons = 0; // polygons taken out of the mesh
};

// Walks the ring once around from its first vertex. While the test holds on
// the kept vertex, its successor is destroyed and the same vertex is tested
// against its new successor; otherwise the walk steps on. Stops when two or
// fewer vertices are left. Returns the number of vertices destroyed.
template <class Test>
int32_t clean_ring(POLYGON *polygon, Test holds)
{
    int32_t removed = 0;
    VERTEX *vertex = polygon->vertices;
    if (vertex == nullptr) return 0;
    for (;;) {
        if (vertex->prev == vertex->next) break;
        if (holds(vertex)) {
            // Destroying the first vertex moves the polygon's first vertex on,
            // so the stop test below still meets it.
            VERTEX_destroy(vertex->next);
            ++removed;
            continue;
        }
        vertex = vertex->next;
        if (vertex == polygon->vertices) break;
    }
    return removed;
}

// Cleans every ring of the mesh in list order and removes each polygon left
// with fewer than three vertices. Removing a polygon takes the first node of
// the list that holds it. That is the walk's own node unless the polygon is
// listed more than once and an earlier node holding it is still in the list;
// only then is the list searched. The release cache keeps the material lists
// from being searched once per destroyed polygon.
template <class Test>
cleanup_counts clean_mesh(MESH *mesh, Test holds)
{
    cleanup_counts counts;
    FRAME_progress progress;
    POLYGON_release_cache released;
    // Polygons held more than once: how many earlier nodes of the list, still
    // in it, hold each. Exhausted memory is reported as the exported
    // operation's (a null operation).
    HASH_map<const POLYGON *, int> earlier_nodes(nullptr);
    // Only the walk's own node or an earlier one is removed.
    MESH_read_ahead ahead(mesh->polygons);
    for (DLLIST *node = mesh->polygons; node != nullptr;) {
        DLLIST *following = node->next;
        ahead.step();
        POLYGON *polygon = static_cast<POLYGON *>(node->entry);
        counts.vertices += clean_ring(polygon, holds);
        bool shared = polygon->references > 1;
        const int *earlier = shared ? earlier_nodes.find(polygon) : nullptr;
        bool listed_earlier = earlier != nullptr && *earlier > 0;
        if (POLYGON_vertex_count(polygon) < 3) {
            // A polygon another mesh (or another node of this list) still
            // holds survives the destroy but loses this node all the same.
            // An earlier node that goes instead leaves this one behind it in
            // the list, so the count of earlier nodes stays.
            POLYGON *removed =
                listed_earlier ? MESH_remove_polygon(mesh, polygon) : MESH_remove_polygon_node(mesh, node);
            POLYGON_destroy_cached(released, removed);
            ++counts.polygons;
        } else if (shared) {
            ++earlier_nodes.file(polygon, 0);
        }
        progress.step();
        node = following;
    }
    return counts;
}

} // namespace

void MESH_remove_coinstant_polygon_vertices(MESH *mesh, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_remove_coinstant_polygon_vertices: null input pointer!");
    FRAME_enter_operation("MESH_remove_coinstant_polygon_vertices", "Removing coinstant vertices from polygons...");

    cleanup_counts counts = clean_mesh(mesh, [tolerance](VERTEX *vertex) {
        return VECTOR_compare(&vertex->position, &vertex->next->position, tolerance) == 0;
    });

    MESH_report_clear_line();
    if (counts.vertices != 0) MESH_report_trace("Removed %d coinstant vertices\n", counts.vertices);
    if (counts.polygons != 0) MESH_report_trace("Destroyed %d polygons\n", counts.polygons);
    FRAME_trace_exit("MESH_remove_coinstant_polygon_vertices");
}

void MESH_consolidate_collinear_polygon_edges(MESH *mesh, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_consolidate_collinear_polygon_edges: null input pointer!");
    FRAME_enter_operation("MESH_consolidate_collinear_polygon_edges", "Consolidating collinear edges...");

    // The corner measured is the one at the successor, always from the kept
    // vertex, so a run of straight corners collapses into one edge.
    const double sine = VECTOR_angle_tolerance_sine(tolerance);
    cleanup_counts counts = clean_mesh(mesh, [sine](VERTEX *vertex) {
        VERTEX *corner = vertex->next;
        return VECTOR_classify_angle_by_sine(&vertex->position, &corner->position, &corner->next->position, nullptr, 0,
                                             sine) == CORNER_STRAIGHT;
    });

    MESH_report_clear_line();
    if (counts.vertices != 0) MESH_report_trace("Consolidated %d edges\n", counts.vertices);
    FRAME_trace_exit("MESH_consolidate_collinear_polygon_edges");
}
