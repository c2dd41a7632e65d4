// lib3ds reading the same file as load_host: the whole file into its own
// records, left to the end of the process.
//   lib3ds_load_host FILE.3ds [FACES]
// Exits 0 when the file gave FACES faces (any count when not given).
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: lib3ds_load_host FILE.3ds [FACES]\n");
        return 2;
    }
    Lib3dsFile *file = lib3ds_file_load(argv[1]);
    if (file == nullptr) return 1;
    long faces = 0;
    for (Lib3dsMesh *mesh = file->meshes; mesh != nullptr; mesh = mesh->next) faces += static_cast<long>(mesh->faces);
    return argc == 3 && faces != std::atol(argv[2]) ? 1 : 0;
}
