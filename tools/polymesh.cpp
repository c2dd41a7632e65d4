// polymesh: a small command-line host of the library. It calls only the
// exported interface, as any host program would.
#include "polymesh_tool.h"

#include <cstdio>
#include <cstring>

namespace {

void usage()
{
    std::printf("usage: polymesh demo\n"
                "       polymesh bsp FILE|demo [index] [tolerance]\n"
                "       polymesh grid FILE|demo SPACING [tolerance] [face-flags]\n"
                "       polymesh info FILE [--mli LIBRARY] [--object NAME]\n"
                "       polymesh condition FILE|demo [--sides N] [--angle DEGREES] [--distance D] [--corner-rule 0|2]\n");
}

} // namespace

int main(int argc, char **argv)
{
    // A call with no subcommand ends like one with an unknown name: the usage text and status 2.
    if (argc < 2) {
        usage();
        return 2;
    }
    // Every subcommand gets the arguments shifted by one, so its argv[0] is its own name and its
    // arguments start at 1: "polymesh bsp demo 5" reaches tool_bsp with argc 3 and argv[2] equal
    // to "5".
    if (std::strcmp(argv[1], "demo") == 0) return tool_demo(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "bsp") == 0) return tool_bsp(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "grid") == 0) return tool_grid(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "info") == 0) return tool_info(argc - 1, argv + 1);
    if (std::strcmp(argv[1], "condition") == 0) return tool_condition(argc - 1, argv + 1);
    usage();
    return 2;
}
