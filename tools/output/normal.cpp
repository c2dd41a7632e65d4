// The face normal hosts compute themselves where the records hold none.
#include "output.h"

#include <cmath>
#include <utility>

namespace output {

std::array<double, 3> corner_normal(const POLYGON *polygon)
{
    const VERTEX *first = polygon->vertices;
    // The ring is circular: a lone vertex is its own next, and two vertices lead back after two
    // steps.
    if (first == nullptr || first->next == first || first->next->next == first) return {0, 0, 0};
    const VECTOR &p = first->position, &n = first->next->position, &l = first->prev->position;
    std::array<double, 3> a{n.x - p.x, n.y - p.y, n.z - p.z}, b{l.x - p.x, l.y - p.y, l.z - p.z};
    // Exchanging the edges negates their cross product: (1,0,0) and (0,1,0) give z = 1, swapped z
    // = -1.
    if ((polygon->flags & POLYGON_FLAG_ORIENTATION) != 0) std::swap(a, b);
    std::array<double, 3> normal{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    if (normal[0] == 0.0 && normal[1] == 0.0 && normal[2] == 0.0) return normal;
    double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    // Components near 1e-200 are not zero, yet their squares underflow to 0, so the length needs
    // its own test before dividing.
    if (length > 0.0) {
        for (double &c : normal) c /= length;
    }
    return normal;
}

} // namespace output
