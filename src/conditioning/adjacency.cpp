// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

int32_t MESH_link_vertex_to_adjacent(MESH *, VERTEX *, double)
{
    MESH_report_fatal_error("%s", "MESH_link_vertex_to_adjacent: not built yet");
}
void MESH_link_all_adjacent_polygons(MESH *, double)
{
    MESH_report_fatal_error("%s", "MESH_link_all_adjacent_polygons: not built yet");
}
