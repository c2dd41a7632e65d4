// Polygon normals of a whole mesh, and the averaged normal of each unique
// vertex.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "conditioning/conditioning.h"

#include <cstdint>

void MESH_calculate_polygon_normals(MESH *mesh)
{
    // Nothing to calculate without a mesh; the operation reports nothing of its own.
    if (mesh == nullptr) return;
    FRAME_enter_operation("MESH_calculate_polygon_normals", "Calculating polygon normals...");
    MESH_for_each_polygon(mesh, [](POLYGON *polygon) { POLYGON_calculate_normal(polygon); });
    MESH_report_trace("\rout MESH_calculate_polygon_normals\n");
}

DLLIST *MESH_build_unique_vertex_normal_list(MESH *mesh, DLLIST *unique_vertices)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: MESH pointer is NULL.");
    int32_t count = DLLIST_length(unique_vertices);
    if (count == 0)
        MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: invalid unique_vertex_list pointer.");
    auto *normals = static_cast<VECTOR *>(MEM_alloc(count, static_cast<int32_t>(sizeof(VECTOR))));
    if (normals == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: insufficient memory!");
    for (int32_t i = 0; i < count; ++i) VECTOR_initialize(&normals[i], 0.0, 0.0, 0.0);

    MESH_report_clear_line();
    MESH_report_message("Building unique vertex normal list...");
    FRAME_progress progress;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            if (vertex->index < 0 || vertex->index >= count) {
                MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: invalid unique vertex index!");
            }
            VECTOR *sum = &normals[vertex->index];
            VECTOR_add(sum, &polygon->normal, sum);
            ++sum->count;
            progress.step();
        });
    });

    DLLIST *list = nullptr;
    for (int32_t i = 0; i < count; ++i) {
        VECTOR *normal = &normals[i];
        if (normal->count == 0) MESH_report_fatal_error("MESH_build_unique_vertex_normal_list: unused vertex in list");
        normal->x /= normal->count;
        normal->y /= normal->count;
        normal->z /= normal->count;
        normal->count = 0;
        normal->index = i;
        list = DLLIST_add_entry(list, normal);
    }
    return list;
}
