// Polygon against plane: which side a polygon lies on, and cutting a polygon
// into the piece in front of a plane and the piece behind it.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"

namespace {

// A new polygon carrying the source's material, normal, flags and source fields.
POLYGON *new_piece(POLYGON *source)
{
    POLYGON *piece = POLYGON_construct();
    POLYGON_copy_attributes(piece, source);
    return piece;
}

// Appends the vertex at the end of the piece's ring.
void append_vertex(POLYGON *piece, VERTEX *vertex)
{
    POLYGON_add_vertex(piece, vertex, piece->vertices);
}

// Counts the places where the boundary crosses the plane, with the same
// crossing rule the cut uses, so that a ring the cut cannot describe with two
// pieces is refused before anything is allocated.
int count_crossings(POLYGON *polygon, double a, double b, double c, double d, double tolerance)
{
    int crossings = 0;
    VECTOR scratch;
    VECTOR_initialize(&scratch, 0.0, 0.0, 0.0);
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
        if (VERTEX_edge_intersects_plane(vertex, a, b, c, d, tolerance, &scratch)) ++crossings;
    });
    return crossings;
}

} // namespace

int32_t POLYGON_side_of_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance)
{
    int in_front = 0;
    int behind = 0;
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
        switch (VECTOR_side_of_plane(&vertex->position, a, b, c, d, tolerance)) {
        case PLANE_FRONT: ++in_front; break;
        case PLANE_BACK: ++behind; break;
        default: break;
        }
    });
    if (in_front == 0 && behind == 0) return PLANE_ON;
    if (behind == 0) return PLANE_FRONT;
    if (in_front == 0) return PLANE_BACK;
    return PLANE_SPANNING;
}

// The first piece receives the copy of the source's first vertex; a selector
// names the piece that receives copies of source vertices and switches at
// every crossing. A crossing adds a new vertex to the first piece and a copy
// of it to the second, unless the boundary crosses at the vertex that ends
// the edge: that vertex then follows as a copy in the other piece.
int32_t POLYGON_partition_with_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                                     POLYGON **front, POLYGON **back)
{
    if (polygon == nullptr || front == nullptr || back == nullptr)
        MESH_report_fatal_error("POLYGON_partition: null input pointer!");
    *back = nullptr;
    *front = nullptr;

    // An odd count leaves the selector on the second piece at the end of the
    // walk. Two pieces describe a boundary that crosses the plane twice at
    // most; a further crossing would start yet another second piece.
    int crossings = count_crossings(polygon, a, b, c, d, tolerance);
    if (crossings % 2 != 0) MESH_report_fatal_error("POLYGON_partition: split not finished!");
    if (crossings > 2)
        MESH_report_fatal_error("POLYGON_partition: boundary crosses the plane more than twice (concave polygon)!");

    POLYGON *first = new_piece(polygon);
    POLYGON *second = nullptr;
    POLYGON *selected = first;
    VECTOR crossing;
    VECTOR_initialize(&crossing, 0.0, 0.0, 0.0);

    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
        append_vertex(selected, VERTEX_duplicate(vertex));
        if (!VERTEX_edge_intersects_plane(vertex, a, b, c, d, tolerance, &crossing)) return;
        if (selected == first) second = new_piece(polygon);
        VERTEX *cut = VERTEX_construct(&crossing);
        VERTEX_interpolate_attributes(cut, vertex, vertex->next);
        if (VECTOR_compare(&crossing, &vertex->next->position, tolerance) != 0) {
            VERTEX *twin = VERTEX_duplicate(cut);
            append_vertex(first, cut);
            append_vertex(second, twin);
        } else {
            append_vertex(selected, cut);
        }
        selected = (selected == first) ? second : first;
    });

    if (selected != first) MESH_report_fatal_error("POLYGON_partition: split not finished!");

    int32_t side = POLYGON_side_of_plane(first, a, b, c, d, tolerance);
    if (side == PLANE_BACK) {
        *back = first;
        *front = second;
    } else {
        *front = first;
        *back = second;
    }
    return second != nullptr ? PARTITION_SPLIT : side;
}
