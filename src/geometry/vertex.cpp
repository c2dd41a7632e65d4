// VERTEX: one corner of one polygon. Construction and duplication, the
// attribute setters and comparisons, interpolation of attributes along an
// edge, adjacency links of shared edges, and where the edge leaving a vertex
// crosses a plane. Taking a vertex out of its ring lives with the polygon.
#include "base/base.h"
#include "geometry/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The interpolation parameter of target on the segment start-end, taken on
// the first axis (x, y, z) along which the ends differ by at least the fixed
// threshold. Ends that coincide in position give 0: the start's attributes.
double edge_parameter(const VECTOR &target, const VECTOR &start, const VECTOR &end)
{
    const double VECTOR::*axes[] = {&VECTOR::x, &VECTOR::y, &VECTOR::z};
    for (const double VECTOR::*axis : axes) {
        double span = end.*axis - start.*axis;
        if (std::fabs(span) >= GEOMETRY_EPSILON) return (target.*axis - start.*axis) / span;
    }
    return 0.0;
}

// start + trunc(t * (end - start)) stored as a byte, the difference taken as
// a signed whole number. A step too large for an int32 (a target far off the
// segment, or a NaN parameter) counts as no step.
uint8_t interpolate_byte(uint8_t start, uint8_t end, double t)
{
    int difference = static_cast<int>(end) - static_cast<int>(start);
    double step = std::trunc(t * difference);
    if (!(std::fabs(step) < 2147483648.0)) step = 0.0;
    return static_cast<uint8_t>(static_cast<unsigned>(start) + static_cast<unsigned>(static_cast<int32_t>(step)));
}

// Signed distance of a point from the plane a, b, c, d.
double plane_distance(const VECTOR &point, double a, double b, double c, double d)
{
    return a * point.x + b * point.y + c * point.z + d;
}

} // namespace

VERTEX *VERTEX_construct(VECTOR *position)
{
    if (position == nullptr) MESH_report_fatal_error("VERTEX_construct: input pointer is NULL!");
    VERTEX *vertex = FRAME_new_record<VERTEX>("VERTEX_construct: insufficient memory!");
    vertex->type = VERTEX_TYPE;
    vertex->position = *position;
    return vertex;
}

VERTEX *VERTEX_duplicate(VERTEX *vertex)
{
    if (vertex == nullptr) MESH_report_fatal_error("VERTEX_duplicate: null input pointer!");
    VERTEX *copy = VERTEX_construct(&vertex->position);
    if ((vertex->attributes & VERTEX_ATTR_UV) != 0) {
        copy->u = vertex->u;
        copy->v = vertex->v;
    }
    if ((vertex->attributes & VERTEX_ATTR_COLOR) != 0) std::memcpy(copy->color, vertex->color, sizeof copy->color);
    FRAME_copy_name(copy->file_name, vertex->file_name);
    FRAME_copy_name(copy->object_name, vertex->object_name);
    copy->file_index = vertex->file_index;
    copy->attributes = vertex->attributes;
    copy->reserved = vertex->reserved;
    return copy;
}

void VERTEX_link(VERTEX *p, VERTEX *q)
{
    if (p == nullptr || q == nullptr) return;
    p->adjacent = q;
    // The mirror link of the shared edge; an existing link on q's side stays.
    if (q->prev->adjacent == nullptr) q->prev->adjacent = p->next;
}

void VERTEX_unlink(VERTEX *vertex)
{
    if (vertex == nullptr || vertex->adjacent == nullptr) return;
    // Only the mirrored link is cleared; a link on the other side that points
    // elsewhere belongs to another edge.
    VERTEX *mirror = vertex->adjacent->prev;
    if (mirror->adjacent == vertex->next) mirror->adjacent = nullptr;
    vertex->adjacent = nullptr;
}

void VERTEX_assign_texture_coordinates(VERTEX *vertex, double u, double v)
{
    if (vertex == nullptr) return;
    vertex->attributes |= VERTEX_ATTR_UV;
    vertex->u = u;
    vertex->v = v;
}

void VERTEX_assign_color(VERTEX *vertex, const uint8_t *color)
{
    if (vertex == nullptr) return;
    vertex->attributes |= VERTEX_ATTR_COLOR;
    std::memcpy(vertex->color, color, sizeof vertex->color);
}

void VERTEX_assign_visibility(VERTEX *vertex, int32_t visible)
{
    if (vertex == nullptr) return;
    if (visible != 0) {
        vertex->attributes |= VERTEX_ATTR_VISIBLE;
    } else {
        vertex->attributes &= ~static_cast<uint32_t>(VERTEX_ATTR_VISIBLE);
    }
}

void VERTEX_interpolate_attributes(VERTEX *target, VERTEX *start, VERTEX *end)
{
    if (target == nullptr || start == nullptr || end == nullptr) return;
    double t = edge_parameter(target->position, start->position, end->position);

    if ((start->attributes & end->attributes & VERTEX_ATTR_UV) != 0) {
        target->attributes |= VERTEX_ATTR_UV;
        target->u = start->u + (end->u - start->u) * t;
        target->v = start->v + (end->v - start->v) * t;
    }
    if ((start->attributes & end->attributes & VERTEX_ATTR_COLOR) != 0) {
        target->attributes |= VERTEX_ATTR_COLOR;
        for (std::size_t i = 0; i < sizeof target->color; ++i) {
            target->color[i] = interpolate_byte(start->color[i], end->color[i], t);
        }
    }
}

int32_t VERTEX_compare_texture_coordinates(VERTEX *a, VERTEX *b, double tolerance)
{
    bool a_has = (a->attributes & VERTEX_ATTR_UV) != 0;
    bool b_has = (b->attributes & VERTEX_ATTR_UV) != 0;
    if (!a_has && !b_has) return 0;
    if (a_has != b_has) return 1;
    bool same = std::fabs(a->u - b->u) <= tolerance && std::fabs(a->v - b->v) <= tolerance;
    return same ? 0 : 1;
}

int32_t VERTEX_compare_colors(VERTEX *a, VERTEX *b, double tolerance)
{
    bool a_has = (a->attributes & VERTEX_ATTR_COLOR) != 0;
    bool b_has = (b->attributes & VERTEX_ATTR_COLOR) != 0;
    if (!a_has && !b_has) return 0;
    if (a_has != b_has) return 1;
    for (std::size_t i = 0; i < sizeof a->color; ++i) {
        int difference = std::abs(static_cast<int>(a->color[i]) - static_cast<int>(b->color[i]));
        if (!(difference <= tolerance)) return 1;
    }
    return 0;
}

int32_t VERTEX_edge_intersects_plane(VERTEX *vertex, double a, double b, double c, double d, double tolerance,
                                     VECTOR *out)
{
    // A crossing at a vertex is reported by the edge that ends there.
    int32_t start_side = VECTOR_side_of_plane(&vertex->position, a, b, c, d, tolerance);
    if (start_side == PLANE_ON) return 0;

    VERTEX *next = vertex->next;
    int32_t end_side = VECTOR_side_of_plane(&next->position, a, b, c, d, tolerance);
    if (end_side == PLANE_ON) {
        // The boundary passes through the plane at next only when the vertex
        // after it lies on the other side; otherwise it touches or runs along.
        int32_t after_side = VECTOR_side_of_plane(&next->next->position, a, b, c, d, tolerance);
        if (after_side == PLANE_ON || after_side == start_side) return 0;
        out->x = next->position.x;
        out->y = next->position.y;
        out->z = next->position.z;
        return 1;
    }
    if (end_side == start_side) return 0;

    VECTOR direction{};
    VECTOR_subtract(&next->position, &vertex->position, &direction);
    double t = -plane_distance(vertex->position, a, b, c, d) / (a * direction.x + b * direction.y + c * direction.z);
    out->x = vertex->position.x + t * direction.x;
    out->y = vertex->position.y + t * direction.y;
    out->z = vertex->position.z + t * direction.z;
    return 1;
}
