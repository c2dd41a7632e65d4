// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

int32_t MESH_report_coordinate_range_violations(MESH *, int32_t, double, double)
{
    MESH_report_fatal_error("%s", "MESH_report_coordinate_range_violations: not built yet");
}
void MESH_offset_coordinates(MESH *, int32_t, ...)
{
    MESH_report_fatal_error("%s", "MESH_offset_coordinates: not built yet");
}
void MESH_scale_coordinates(MESH *, int32_t, ...)
{
    MESH_report_fatal_error("%s", "MESH_scale_coordinates: not built yet");
}
