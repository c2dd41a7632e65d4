// The written frame: where the writers put a vertex and the order in which
// they give a polygon's ring.
#include "output.h"

#include <algorithm>

namespace output {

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

} // namespace output
