// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

void MESH_split_polygons_exceeding_max_sides(MESH *, uint32_t)
{
    MESH_report_fatal_error("%s", "MESH_split_polygons_exceeding_max_sides: not built yet");
}
