// Fuzz target of the text scene reader: counting and naming the objects,
// then loading the scene.
#include "frame/frame.h"
#include "fuzz_support.h"
#include "import/import.h"
#include "model/model.h"

#include <cstring>
#include <vector>

namespace {

FuzzFile *input = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_silence_stdout();
    input = new FuzzFile;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *path = input->write(data, size);
    // Two bits of the size choose the orientation and whether the first
    // object's name filters the load, so both paths get inputs.
    int32_t orientation = static_cast<int32_t>(size & 1);
    bool filtered = (size & 2) != 0;
    fuzz_run([&] {
        int32_t count = ASC_count_mesh_objects(path);
        std::vector<char *> names(static_cast<size_t>(count > 0 ? count : 0), nullptr);
        if (count > 0) ASC_get_mesh_object_names(path, names.data());
        std::string filter = filtered && count > 0 && names[0] != nullptr ? std::string(names[0], strnlen(names[0], 31)) : std::string();
        for (char *name : names) MEM_free(name);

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
