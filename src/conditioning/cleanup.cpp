// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

void MESH_remove_coinstant_polygon_vertices(MESH *, double)
{
    MESH_report_fatal_error("%s", "MESH_remove_coinstant_polygon_vertices: not built yet");
}
void MESH_consolidate_collinear_polygon_edges(MESH *, double)
{
    MESH_report_fatal_error("%s", "MESH_consolidate_collinear_polygon_edges: not built yet");
}
