// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

void MESH_calculate_polygon_normals(MESH *)
{
    MESH_report_fatal_error("%s", "MESH_calculate_polygon_normals: not built yet");
}
DLLIST *MESH_build_unique_vertex_list(MESH *, int32_t, double)
{
    MESH_report_fatal_error("%s", "MESH_build_unique_vertex_list: not built yet");
}
DLLIST *MESH_build_unique_normal_list(MESH *, double)
{
    MESH_report_fatal_error("%s", "MESH_build_unique_normal_list: not built yet");
}
DLLIST *MESH_build_unique_vertex_normal_list(MESH *, DLLIST *)
{
    MESH_report_fatal_error("%s", "MESH_build_unique_vertex_normal_list: not built yet");
}
