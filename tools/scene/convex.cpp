// Concave polygons cut into triangles before convex consolidation, through
// the exported interface.
#include "scene/convex.h"

#include "output/output.h"

#include <array>

std::vector<POLYGON *> tool_blocking_polygons(MESH *mesh, double angle, int32_t corner_rule)
{
    std::vector<POLYGON *> found;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        POLYGON *polygon = static_cast<POLYGON *>(node->entry);
        if (DLL_POLYGON_vertex_count(polygon) < 3) continue;
        const int32_t orientation = static_cast<int32_t>(polygon->flags & POLYGON_FLAG_ORIENTATION);
        VERTEX *vertex = polygon->vertices;
        do {
            // The test consolidation makes of each corner of its input.
            int32_t corner = DLL_VECTOR_classify_angle(&vertex->prev->position, &vertex->position,
                                                       &vertex->next->position, &polygon->normal, orientation, angle);
            if (corner == CORNER_REFLEX || (corner == CORNER_STRAIGHT && corner_rule == CORNER_RULE_STRAIGHT_BLOCKS)) {
                found.push_back(polygon);
                break;
            }
            vertex = vertex->next;
        } while (vertex != polygon->vertices);
    }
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
