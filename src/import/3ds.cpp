// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

void _3DS_load_mesh(MESH *, DLLIST **, const char *, const char *, int32_t)
{
    MESH_report_fatal_error("%s", "_3DS_load_mesh: not built yet");
}
int32_t _3DS_count_mesh_objects(const char *)
{
    MESH_report_fatal_error("%s", "_3DS_count_mesh_objects: not built yet");
}
void _3DS_get_mesh_object_names(const char *, char **)
{
    MESH_report_fatal_error("%s", "_3DS_get_mesh_object_names: not built yet");
}
MATERIAL *_3DS_read_material_block(CHUNK_FILE *, CHUNK *)
{
    MESH_report_fatal_error("%s", "_3DS_read_material_block: not built yet");
}
