// Polygon against box and polygon against polygon, both built from plane tests.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"

#include <cstddef>
#include <vector>

namespace {

// One face plane of an axis-aligned box: the plane normal is the axis, the
// class that puts the polygon outside is PLANE_BACK at a minimum face and
// PLANE_FRONT at a maximum face, and a polygon lying in the face counts as
// touching the box only while the face's flag is set.
struct box_face {
    double a, b, c;
    bool is_minimum;
    int32_t flag;
};

constexpr box_face BOX_FACES[] = {
    {1.0, 0.0, 0.0, true, FACE_FLAG_MIN_X}, {1.0, 0.0, 0.0, false, FACE_FLAG_MAX_X},
    {0.0, 1.0, 0.0, true, FACE_FLAG_MIN_Y}, {0.0, 1.0, 0.0, false, FACE_FLAG_MAX_Y},
    {0.0, 0.0, 1.0, true, FACE_FLAG_MIN_Z}, {0.0, 0.0, 1.0, false, FACE_FLAG_MAX_Z},
};

// The component of the corner along the face's axis.
double along_axis(const box_face &face, const VECTOR *corner)
{
    if (face.a != 0.0) return corner->x;
    if (face.b != 0.0) return corner->y;
    return corner->z;
}

// Where the ring of `ring` crosses the plane of `plane_of`: the first crossing
// in *first, the last later one in *last. Returns the number of crossings.
// A boundary that crosses only once also passes between the sides through a
// run of two or more on-plane vertices, which is no crossing of its own; the
// last vertex of the last such run in ring order then stands in for the
// second point.
int plane_crossings(POLYGON *ring, POLYGON *plane_of, double tolerance, VECTOR *first, VECTOR *last)
{
    VECTOR &n = plane_of->normal;
    double d = -VECTOR_dot_product(&n, &plane_of->vertices->position);
    int found = 0;
    VECTOR point;
    VECTOR_initialize(&point, 0.0, 0.0, 0.0);
    POLYGON_for_each_vertex(ring, [&](VERTEX *vertex) {
        if (!VERTEX_edge_intersects_plane(vertex, n.x, n.y, n.z, d, tolerance, &point)) return;
        VECTOR *target = (found == 0) ? first : last;
        target->x = point.x;
        target->y = point.y;
        target->z = point.z;
        ++found;
    });
    if (found != 1) return found;

    std::vector<VERTEX *> vertices;
    std::vector<int32_t> sides;
    POLYGON_for_each_vertex(ring, [&](VERTEX *vertex) {
        vertices.push_back(vertex);
        sides.push_back(VECTOR_side_of_plane(&vertex->position, n.x, n.y, n.z, d, tolerance));
    });
    size_t count = vertices.size();
    const VERTEX *run_end = nullptr;
    for (size_t i = 0; i < count; ++i) {
        size_t following = (i + 1) % count;
        if (sides[i] != PLANE_ON || sides[following] == PLANE_ON) continue;
        size_t length = 1;
        while (length < count && sides[(i + count - length) % count] == PLANE_ON) ++length;
        int32_t before = sides[(i + count - length) % count];
        if (length >= 2 && length < count && before != sides[following]) run_end = vertices[i];
    }
    const VECTOR &end = run_end != nullptr ? run_end->position : *first;
    last->x = end.x;
    last->y = end.y;
    last->z = end.z;
    return 2;
}

} // namespace

int32_t POLYGON_intersects_box(POLYGON *polygon, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance)
{
    for (const box_face &face : BOX_FACES) {
        double offset = -along_axis(face, face.is_minimum ? min : max);
        int32_t side = POLYGON_side_of_plane(polygon, face.a, face.b, face.c, offset, tolerance);
        int32_t outside = face.is_minimum ? PLANE_BACK : PLANE_FRONT;
        if (side == outside) return 0;
        if (side == PLANE_ON && (face_flags & face.flag) == 0) return 0;
    }
    return 1;
}

// Not symmetric: asks whether an end of the stretch where A meets B's plane
// lies within the box of the stretch where B meets A's plane.
int32_t POLYGON_intersects_polygon(POLYGON *a, POLYGON *b, double tolerance)
{
    if (a == nullptr || b == nullptr) MESH_report_fatal_error("POLYGON_intersects_with_poly: null input pointer!");
    // Each plane takes its offset from the polygon's first vertex.
    if (a->vertices == nullptr || b->vertices == nullptr)
        MESH_report_fatal_error("POLYGON_intersects_with_poly: polygon without vertices!");

    VECTOR p1, p2, q1, q2;
    VECTOR_initialize(&p1, 0.0, 0.0, 0.0);
    VECTOR_initialize(&p2, 0.0, 0.0, 0.0);
    VECTOR_initialize(&q1, 0.0, 0.0, 0.0);
    VECTOR_initialize(&q2, 0.0, 0.0, 0.0);

    if (plane_crossings(a, b, tolerance, &p1, &p2) == 0) return 0;
    if (plane_crossings(b, a, tolerance, &q1, &q2) == 0) return 0;

    if (VECTOR_inside_box(&p1, &q1, &q2, tolerance)) return 1;
    if (VECTOR_inside_box(&p2, &q1, &q2, tolerance)) return 1;
    return 0;
}
