// Writes the layered scene (layered_scene_3ds.h) as a .3DS file, for timing
// whole processes from outside:
//   layered_scene_writer OUT.3ds [OBJECTS]
// OBJECTS grid objects of 180 x 180 vertices (40 by default: 2,563,280
// faces; 160: 10,253,120).
#include "layered_scene_3ds.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: layered_scene_writer OUT.3ds [OBJECTS]\n");
        return 2;
    }
    const int objects = argc == 3 ? std::atoi(argv[2]) : layered::OBJECTS;
    if (objects < 1) {
        std::fprintf(stderr, "layered_scene_writer: OBJECTS must be a positive count\n");
        return 2;
    }
    if (!layered::write_scene(argv[1], objects)) {
        std::fprintf(stderr, "layered_scene_writer: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: %d objects, %lld faces\n", argv[1], objects,
                static_cast<long long>(objects) * layered::FACES_PER_OBJECT);
    return 0;
}
