// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

void MESH_unlink_all_polygons(MESH *)
{
    MESH_report_fatal_error("%s", "MESH_unlink_all_polygons: not built yet");
}
void MESH_unlink_non_coplanar_polygons(MESH *, double)
{
    MESH_report_fatal_error("%s", "MESH_unlink_non_coplanar_polygons: not built yet");
}
void MESH_unlink_polygons_separated_by_visible_edges(MESH *)
{
    MESH_report_fatal_error("%s", "MESH_unlink_polygons_separated_by_visible_edges: not built yet");
}
void MESH_unlink_polygons_with_different_materials(MESH *)
{
    MESH_report_fatal_error("%s", "MESH_unlink_polygons_with_different_materials: not built yet");
}
void MESH_unlink_polygons_with_discontinuous_texture_coordinates(MESH *, double)
{
    MESH_report_fatal_error("%s", "MESH_unlink_polygons_with_discontinuous_texture_coordinates: not built yet");
}
void MESH_unlink_polygons_with_different_colors(MESH *, double)
{
    MESH_report_fatal_error("%s", "MESH_unlink_polygons_with_different_colors: not built yet");
}
