// Polygon against plane: which side a polygon lies on, and cutting a polygon
// into the piece in front of a plane and the piece behind it. No geometry
// ends the process: a boundary the two-piece walk cannot describe is split
// at the exact plane instead.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"

#include <cmath>
#include <cstddef>
#include <vector>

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
        case PLANE_FRONT:
            ++in_front;
            break;
        case PLANE_BACK:
            ++behind;
            break;
        default:
            break;
        }
    });
    if (in_front == 0 && behind == 0) return PLANE_ON;
    if (behind == 0) return PLANE_FRONT;
    if (in_front == 0) return PLANE_BACK;
    return PLANE_SPANNING;
}

namespace {

// Puts the first piece where its side says and the second piece, if any, on
// the other side; the result is 4 with two pieces, else the first piece's side.
int32_t hand_out(POLYGON *first, POLYGON *second, double a, double b, double c, double d, double tolerance,
                 POLYGON **front, POLYGON **back, bool *back_made_first)
{
    int32_t side = POLYGON_side_of_plane(first, a, b, c, d, tolerance);
    if (side == PLANE_BACK) {
        *back = first;
        *front = second;
    } else {
        *front = first;
        *back = second;
    }
    if (back_made_first != nullptr) *back_made_first = side == PLANE_BACK;
    return second != nullptr ? PARTITION_SPLIT : side;
}

// The two-piece walk. The first piece receives the copy of the source's
// first vertex; a selector names the piece that receives copies of source
// vertices and switches at every crossing. A crossing adds a new vertex to
// the first piece and a copy of it to the second, unless the boundary
// crosses at the vertex that ends the edge: that vertex then follows as a
// copy in the other piece. Describes every boundary that crosses the plane
// twice or not at all.
int32_t split_in_two(POLYGON *polygon, double a, double b, double c, double d, double tolerance, POLYGON **front,
                     POLYGON **back, bool *back_made_first)
{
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
    return hand_out(first, second, a, b, c, d, tolerance, front, back, back_made_first);
}

// A whole copy of the source: its attributes and a duplicate of every vertex
// in ring order.
POLYGON *whole_copy(POLYGON *polygon)
{
    POLYGON *copy = new_piece(polygon);
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) { append_vertex(copy, VERTEX_duplicate(vertex)); });
    return copy;
}

constexpr int EXACT_FRONT = 1;
constexpr int EXACT_BACK = 2;

// The split at the exact plane, for boundaries the two-piece walk cannot
// describe (an odd number of crossings, or more than two). Distances are
// a*x + b*y + c*z + d without tolerance. The front piece takes, in ring
// order, the vertices at distance > 0, the back piece those at distance < 0,
// and both a new vertex at every edge whose ends lie strictly on opposite
// sides; a run of vertices at distance exactly 0 joins the pieces of the
// non-zero vertices at its two ends. A piece is made when it receives its
// first vertex. An edge of a piece that is not a source edge or the start of
// one runs along the cut: the copy it starts at loses its visibility bit.
int32_t split_at_exact_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                             POLYGON **front, POLYGON **back, bool *back_made_first)
{
    std::vector<VERTEX *> ring;
    std::vector<int> sign;
    bool unordered = false;
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
        const VECTOR &p = vertex->position;
        double distance = a * p.x + b * p.y + c * p.z + d;
        if (std::isnan(distance)) unordered = true;
        ring.push_back(vertex);
        sign.push_back(distance > 0.0 ? 1 : (distance < 0.0 ? -1 : 0));
    });
    size_t n = ring.size();
    size_t anchor = 0;
    while (anchor < n && sign[anchor] == 0) ++anchor;
    if (unordered || anchor == n) {
        *front = whole_copy(polygon);
        if (back_made_first != nullptr) *back_made_first = false;
        return unordered ? PARTITION_FRONT : POLYGON_side_of_plane(*front, a, b, c, d, tolerance);
    }

    // The pieces each vertex goes to: its own side, or for a vertex at
    // distance 0 the sides of the nearest non-zero vertices before and after it.
    auto side_of = [](int s) { return s > 0 ? EXACT_FRONT : EXACT_BACK; };
    std::vector<int> pieces(n, 0);
    int before = 0;
    for (size_t step = 0; step < n; ++step) { // forward from a non-zero vertex, once round
        size_t i = (anchor + step) % n;
        pieces[i] = sign[i] != 0 ? side_of(sign[i]) : before;
        if (sign[i] != 0) before = side_of(sign[i]);
    }
    int after = 0;
    for (size_t step = 0; step < n; ++step) { // backward from the same vertex
        size_t i = (anchor + n - step) % n;
        if (sign[i] == 0) pieces[i] |= after;
        if (sign[i] != 0) after = side_of(sign[i]);
    }

    // Each piece: the record, and per vertex the source index it copies (or
    // the index of the edge it was cut from, marked as new).
    struct building {
        POLYGON *piece = nullptr;
        std::vector<size_t> source;
        std::vector<bool> is_new;
    };
    building made[2];
    POLYGON *order[2] = {nullptr, nullptr};
    auto target = [&](int which) -> building & {
        building &slot = made[which == EXACT_FRONT ? 0 : 1];
        if (slot.piece == nullptr) {
            slot.piece = new_piece(polygon);
            order[order[0] == nullptr ? 0 : 1] = slot.piece;
        }
        return slot;
    };
    auto add = [](building &slot, VERTEX *vertex, size_t source, bool is_new) {
        append_vertex(slot.piece, vertex);
        slot.source.push_back(source);
        slot.is_new.push_back(is_new);
    };
    for (size_t i = 0; i < n; ++i) {
        VERTEX *vertex = ring[i];
        for (int which : {EXACT_FRONT, EXACT_BACK}) {
            if ((pieces[i] & which) != 0) add(target(which), VERTEX_duplicate(vertex), i, false);
        }
        size_t j = (i + 1) % n;
        if (sign[i] * sign[j] >= 0) continue;
        VERTEX *next = ring[j];
        VECTOR direction{};
        VECTOR_subtract(&next->position, &vertex->position, &direction);
        const VECTOR &p = vertex->position;
        double t = -(a * p.x + b * p.y + c * p.z + d) / (a * direction.x + b * direction.y + c * direction.z);
        VECTOR crossing;
        VECTOR_initialize(&crossing, p.x + t * direction.x, p.y + t * direction.y, p.z + t * direction.z);
        VERTEX *cut = VERTEX_construct(&crossing);
        VERTEX_interpolate_attributes(cut, vertex, next);
        VERTEX *twin = VERTEX_duplicate(cut);
        add(target(EXACT_FRONT), cut, i, true);
        add(target(EXACT_BACK), twin, i, true);
    }

    for (building &slot : made) {
        size_t count = slot.source.size();
        VERTEX *vertex = slot.piece != nullptr ? slot.piece->vertices : nullptr;
        for (size_t k = 0; k < count; ++k, vertex = vertex->next) {
            if (slot.is_new[k]) continue;
            size_t following = (k + 1) % count;
            bool source_edge = slot.is_new[following] ? slot.source[following] == slot.source[k]
                                                      : slot.source[following] == (slot.source[k] + 1) % n;
            if (!source_edge || count == 1) vertex->attributes &= ~static_cast<uint32_t>(VERTEX_ATTR_VISIBLE);
        }
    }
    return hand_out(order[0], order[1], a, b, c, d, tolerance, front, back, back_made_first);
}

} // namespace

int32_t POLYGON_partition_ordered(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                                  POLYGON **front, POLYGON **back, bool *back_made_first)
{
    if (polygon == nullptr || front == nullptr || back == nullptr)
        MESH_report_fatal_error("POLYGON_partition: null input pointer!");
    *back = nullptr;
    *front = nullptr;
    // The two-piece walk describes a boundary that crosses twice or not at
    // all; an odd count (a pass through a run of on-plane vertices at one
    // place and a crossing at another) or more crossings need the exact plane.
    int crossings = count_crossings(polygon, a, b, c, d, tolerance);
    if (crossings == 0 || crossings == 2)
        return split_in_two(polygon, a, b, c, d, tolerance, front, back, back_made_first);
    return split_at_exact_plane(polygon, a, b, c, d, tolerance, front, back, back_made_first);
}

int32_t POLYGON_partition_with_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                                     POLYGON **front, POLYGON **back)
{
    return POLYGON_partition_ordered(polygon, a, b, c, d, tolerance, front, back, nullptr);
}
