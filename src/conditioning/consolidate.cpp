// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

int32_t POLYGON_consolidate_convex(POLYGON *, VERTEX *, VERTEX *, POLYGON *, double, int32_t)
{
    MESH_report_fatal_error("%s", "POLYGON_consolidate_convex: not built yet");
}
void MESH_consolidate_into_convex_polygons(MESH *, double, int32_t)
{
    MESH_report_fatal_error("%s", "MESH_consolidate_into_convex_polygons: not built yet");
}
int32_t MESH_consolidation_pass_counter()
{
    MESH_report_fatal_error("%s", "MESH_consolidation_pass_counter: not built yet");
}
