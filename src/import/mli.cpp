// Placeholder: the operations below are not built yet and end the process.
#include "internal.h"

void MLI_get_material_attributes(DLLIST *, const char *)
{
    MESH_report_fatal_error("%s", "MLI_get_material_attributes: not built yet");
}
