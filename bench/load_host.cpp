// The smallest host of the library's loader: loads one .3DS file through the
// exported functions and exits, leaving the scene to the end of the process
// as a program that loads and quits would. Timed from outside as a fresh
// process, beside lib3ds_load_host on the same file.
//   load_host FILE.3ds [FACES]
// Exits 0 when the load gave FACES faces (any count when not given).
#include "polymesh.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: load_host FILE.3ds [FACES]\n");
        return 2;
    }
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;
    DLL__3DS_load_mesh(mesh, &materials, argv[1], nullptr, 0);
    const long faces = DLL_DLLIST_length(mesh->polygons);
    std::fflush(stdout);
    return argc == 3 && faces != std::atol(argv[2]) ? 1 : 0;
}
