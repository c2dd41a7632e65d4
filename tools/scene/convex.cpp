// Concave polygons cut into triangles before convex consolidation, through
// the exported interface.
#include "scene/convex.h"

#include "output/output.h"
#include "output/parallel.h"

#include <algorithm>
#include <array>

namespace {

// Polygons a thread looks at in one part of the walk.
constexpr size_t BLOCKING_PART = 16384;

// Whether consolidation would refuse a corner of the polygon: the test it
// makes of each corner of its input.
bool blocks_consolidation(POLYGON *polygon, double angle, int32_t corner_rule)
{
    // Fewer than three corners: nothing to test.
    VERTEX *first = polygon->vertices;
    if (first == nullptr || first->next == first || first->next->next == first) return false;
    const int32_t orientation = static_cast<int32_t>(polygon->flags & POLYGON_FLAG_ORIENTATION);
    VERTEX *vertex = first;
    do {
        int32_t corner = DLL_VECTOR_classify_angle(&vertex->prev->position, &vertex->position, &vertex->next->position,
                                                   &polygon->normal, orientation, angle);
        if (corner == CORNER_REFLEX || (corner == CORNER_STRAIGHT && corner_rule == CORNER_RULE_STRAIGHT_BLOCKS))
            return true;
        vertex = vertex->next;
    } while (vertex != first);
    return false;
}

} // namespace

std::vector<POLYGON *> tool_blocking_polygons(MESH *mesh, double angle, int32_t corner_rule)
{
    std::vector<POLYGON *> polygons;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next)
        polygons.push_back(static_cast<POLYGON *>(node->entry));
    // The test only reads the records, so parts of the list go to several
    // threads; the polygons found keep their list order.
    size_t parts = (polygons.size() + BLOCKING_PART - 1) / BLOCKING_PART;
    std::vector<std::vector<POLYGON *>> found_in(parts);
    output::for_each_part(parts, 2, [&](size_t part) {
        size_t end = std::min(polygons.size(), (part + 1) * BLOCKING_PART);
        for (size_t i = part * BLOCKING_PART; i < end; ++i)
            if (blocks_consolidation(polygons[i], angle, corner_rule)) found_in[part].push_back(polygons[i]);
    });
    std::vector<POLYGON *> found;
    for (const std::vector<POLYGON *> &part : found_in) found.insert(found.end(), part.begin(), part.end());
    return found;
}

void tool_split_into_triangles(MESH *mesh, const std::vector<POLYGON *> &polygons)
{
    for (POLYGON *polygon : polygons) {
        std::vector<VERTEX *> ring;
        std::vector<std::array<double, 3>> positions;
        output::walk_ring(polygon, [&](VERTEX *vertex) {
            ring.push_back(vertex);
            positions.push_back({vertex->position.x, vertex->position.y, vertex->position.z});
        });
        for (const std::array<uint32_t, 3> &triangle : output::triangulate(positions)) {
            POLYGON *piece = DLL_POLYGON_construct();
            DLL_POLYGON_copy_attributes(piece, polygon);
            for (uint32_t corner : triangle)
                DLL_POLYGON_add_vertex(piece, DLL_VERTEX_duplicate(ring[corner]), piece->vertices);
            DLL_POLYGON_calculate_normal(piece);
            DLL_MESH_add_polygon(mesh, piece);
        }
        // Out of its material's list, its links and the mesh, then gone.
        DLL_POLYGON_assign_material(polygon, nullptr);
        DLL_MESH_remove_polygon(mesh, polygon);
        DLL_POLYGON_destroy(polygon);
    }
}
