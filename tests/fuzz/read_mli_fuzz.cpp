// Fuzz target of the material library reader, completing a list whose names
// the seed libraries use.
#include "fuzz_support.h"
#include "import/import.h"
#include "model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_path(data, size);
    fuzz_run([&] {
        DLLIST *materials = nullptr;
        for (const char *name : {"WOOD", "STEEL", "GLASS", "BRICK"}) MATERIAL_add_to_list(&materials, name);
        MLI_get_material_attributes(materials, path);
        MATERIAL_destroy_list(materials);
    });
    return 0;
}
