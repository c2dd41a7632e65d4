// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

void ASC_load_mesh(MESH *, DLLIST **, const char *, const char *, int32_t)
{
    MESH_report_fatal_error("%s", "ASC_load_mesh: not built yet");
}
int32_t ASC_count_mesh_objects(const char *)
{
    MESH_report_fatal_error("%s", "ASC_count_mesh_objects: not built yet");
}
void ASC_get_mesh_object_names(const char *, char **)
{
    MESH_report_fatal_error("%s", "ASC_get_mesh_object_names: not built yet");
}
