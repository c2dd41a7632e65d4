// Splitting of polygons with too many sides into fans around their first
// vertex: each cut takes a piece off the start of the ring, and the polygon
// keeps the remainder.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "conditioning/conditioning.h"

namespace {

// Cuts one piece of max_sides vertices off the start of the polygon's ring:
// a copy of the first vertex, the next max_sides - 2 vertices moved out of
// the polygon, and a copy of the vertex that then follows the first one.
// The piece joins the mesh at the head of its list.
void cut_fan_piece(MESH *mesh, POLYGON *polygon, uint32_t max_sides)
{
    POLYGON *piece = POLYGON_construct();
    POLYGON_copy_attributes(piece, polygon);
    VERTEX *first = polygon->vertices;
    // Inserting ahead of the piece's first vertex appends to its ring.
    POLYGON_add_vertex(piece, VERTEX_duplicate(first), piece->vertices);
    for (uint32_t moved = 0; moved + 2 < max_sides; ++moved) {
        POLYGON_add_vertex(piece, POLYGON_remove_vertex(polygon, first->next), piece->vertices);
    }
    POLYGON_add_vertex(piece, VERTEX_duplicate(first->next), piece->vertices);
    MESH_add_polygon(mesh, piece);
}

} // namespace

void MESH_split_polygons_exceeding_max_sides(MESH *mesh, uint32_t max_sides)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_split_polygons_exceeding_max_sides: null input pointer!");
    // Fewer than three sides would cut pieces that take no vertex away, forever.
    if (max_sides < 3) {
        MESH_report_fatal_error("MESH_split_polygons_exceeding_max_sides: max_sides must be at least 3!");
    }
    MESH_report_trace("\rin  MESH_split_polygons\n");
    MESH_report_clear_line();
    MESH_report_message("Splitting polygons...");

    FRAME_progress progress;
    // Pieces join at the head of the list, behind the walk, so they are not visited.
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        // Each cut takes exactly max_sides - 2 vertices away, so the ring is
        // counted once rather than before every cut.
        int64_t sides = POLYGON_vertex_count(polygon);
        while (sides > static_cast<int64_t>(max_sides)) {
            cut_fan_piece(mesh, polygon, max_sides);
            sides -= static_cast<int64_t>(max_sides) - 2;
        }
        progress.step();
    });

    FRAME_leave_operation("MESH_split_polygons");
}
