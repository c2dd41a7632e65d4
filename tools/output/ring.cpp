// The written frame: where the writers put a vertex, the order in which
// they give a polygon's ring, and the polygon as the indexed formats store
// it.
#include "output.h"

#include <algorithm>
#include <cmath>

namespace output {

namespace {

// The float the formats store, with -0 as 0 so that equal values share
// their vertex.
float stored(double value)
{
    float f = static_cast<float>(value);
    return f == 0.0f ? 0.0f : f;
}

} // namespace

std::array<double, 3> written_position(const VERTEX *vertex)
{
    return {vertex->position.x, vertex->position.y, -vertex->position.z};
}

std::vector<VERTEX *> written_ring(POLYGON *polygon)
{
    std::vector<VERTEX *> ring;
    walk_ring(polygon, [&](VERTEX *vertex) { ring.push_back(vertex); });
    if ((polygon->flags & POLYGON_FLAG_ORIENTATION) != 0) std::reverse(ring.begin(), ring.end());
    return ring;
}

bool written_face(POLYGON *polygon, WrittenFace *face)
{
    face->positions.clear();
    face->uvs.clear();
    bool uv = true;
    auto add = [&](const VERTEX *vertex) {
        std::array<float, 3> p = {stored(vertex->position.x), stored(vertex->position.y), stored(-vertex->position.z)};
        // A corner at the position of the one before it adds no side.
        if (!face->positions.empty() && face->positions.back() == p) return;
        face->positions.push_back(p);
        uv = uv && (vertex->attributes & VERTEX_ATTR_UV) != 0;
        face->uvs.push_back({stored(vertex->u), stored(vertex->v)});
    };
    if ((polygon->flags & POLYGON_FLAG_ORIENTATION) != 0) {
        // The ring reversed, from its last vertex back to its first.
        if (polygon->vertices != nullptr) {
            const VERTEX *last = polygon->vertices->prev;
            const VERTEX *vertex = last;
            do {
                add(vertex);
                vertex = vertex->prev;
            } while (vertex != last);
        }
    } else {
        walk_ring(polygon, add);
    }
    while (face->positions.size() > 1 && face->positions.back() == face->positions.front()) {
        face->positions.pop_back();
        face->uvs.pop_back();
    }
    if (!uv) face->uvs.clear();
    const size_t n = face->positions.size();
    if (n < 3) return false;

    // Newell's normal of the written ring: its length is twice the area,
    // and it points the way the ring turns counter-clockwise.
    double newell[3] = {0.0, 0.0, 0.0};
    for (size_t i = 0; i < n; ++i) {
        const auto &p = face->positions[i];
        const auto &q = face->positions[(i + 1) % n];
        newell[0] += (static_cast<double>(p[1]) - q[1]) * (static_cast<double>(p[2]) + q[2]);
        newell[1] += (static_cast<double>(p[2]) - q[2]) * (static_cast<double>(p[0]) + q[0]);
        newell[2] += (static_cast<double>(p[0]) - q[0]) * (static_cast<double>(p[1]) + q[1]);
    }
    const double area = std::sqrt(newell[0] * newell[0] + newell[1] * newell[1] + newell[2] * newell[2]);
    if (!(area > 0.0)) return false;

    // The polygon's own normal in the written frame, where the mirror of
    // the z axis also turns it round; it is taken the way the written ring
    // turns, which its first corner alone may not show.
    double n_written[3] = {-polygon->normal.x, -polygon->normal.y, polygon->normal.z};
    double length = std::sqrt(n_written[0] * n_written[0] + n_written[1] * n_written[1] + n_written[2] * n_written[2]);
    if (!(length > 0.0) || !std::isfinite(length)) {
        for (int axis = 0; axis < 3; ++axis) n_written[axis] = newell[axis];
        length = area;
    } else if (n_written[0] * newell[0] + n_written[1] * newell[1] + n_written[2] * newell[2] < 0.0) {
        length = -length;
    }
    for (int axis = 0; axis < 3; ++axis) face->normal[static_cast<size_t>(axis)] = stored(n_written[axis] / length);
    return true;
}

bool has_area(const std::array<float, 3> &a, const std::array<float, 3> &b, const std::array<float, 3> &c)
{
    const double u[3] = {static_cast<double>(b[0]) - a[0], static_cast<double>(b[1]) - a[1],
                         static_cast<double>(b[2]) - a[2]};
    const double v[3] = {static_cast<double>(c[0]) - a[0], static_cast<double>(c[1]) - a[1],
                         static_cast<double>(c[2]) - a[2]};
    return u[1] * v[2] - u[2] * v[1] != 0.0 || u[2] * v[0] - u[0] * v[2] != 0.0 || u[0] * v[1] - u[1] * v[0] != 0.0;
}

std::vector<std::array<uint32_t, 3>> face_triangles(const WrittenFace &face, size_t *degenerate)
{
    std::vector<std::array<double, 3>> points;
    points.reserve(face.positions.size());
    for (const auto &p : face.positions) points.push_back({p[0], p[1], p[2]});
    std::vector<std::array<uint32_t, 3>> triangles =
        face.positions.size() == 3 ? std::vector<std::array<uint32_t, 3>>{{0, 1, 2}} : triangulate(points);
    size_t kept = 0;
    for (const auto &t : triangles) {
        if (has_area(face.positions[t[0]], face.positions[t[1]], face.positions[t[2]]))
            triangles[kept++] = t;
        else if (degenerate != nullptr)
            ++*degenerate;
    }
    triangles.resize(kept);
    return triangles;
}

} // namespace output
