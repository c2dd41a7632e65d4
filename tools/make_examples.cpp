// make_examples: writes the example scene (scene.3ds, scene.asc and
// materials.mli) into the directory given, the repository's examples/ by
// default when run from its top.
#include "example_scene.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: make_examples [DIRECTORY]\n");
        return 2;
    }
    std::string directory = argc == 2 ? argv[1] : "examples";
    bool written = example_scene::write_file(directory + "/scene.3ds", example_scene::scene_3ds()) &&
                   example_scene::write_file(directory + "/scene.asc", example_scene::scene_asc()) &&
                   example_scene::write_file(directory + "/materials.mli", example_scene::materials_mli());
    if (!written) {
        std::fprintf(stderr, "make_examples: cannot write the examples into %s\n", directory.c_str());
        return 1;
    }
    return 0;
}
