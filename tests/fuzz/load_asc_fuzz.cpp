// Fuzz target of the text scene reader: counting and naming the objects,
// then loading the scene.
#include "fuzz_support.h"
#include "import/import.h"
#include "model/model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = fuzz_input_path(data, size);
    // Two bits of the size choose the orientation and whether the first
    // object's name filters the load, so both paths get inputs.
    int32_t orientation = static_cast<int32_t>(size & 1);
    bool filtered = (size & 2) != 0;
    fuzz_run([&] {
        std::string filter = fuzz_object_filter(path, ASC_count_mesh_objects, ASC_get_mesh_object_names, filtered);
        MESH *mesh = MESH_construct();
        // A material already in the list is reused by name.
        DLLIST *materials = nullptr;
        MATERIAL_add_to_list(&materials, "WOOD");
        ASC_load_mesh(mesh, &materials, path, filter.empty() ? nullptr : filter.c_str(), orientation);
        MESH_destroy(mesh);
        MATERIAL_destroy_list(materials);
    });
    return 0;
}
