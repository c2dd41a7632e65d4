// polymesh bsp: builds a BSP tree over a scene and prints its size, using
// only the exported interface.
#include "polymesh.h"
#include "polymesh_tool.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace {

void usage()
{
    std::fprintf(stderr, "usage: polymesh bsp FILE|demo [index] [tolerance]\n");
}

bool parse_index(const char *text, uint32_t *index)
{
    // strtoul reads an empty text as 0 with end on the terminator, and accepts a minus sign by
    // wrapping the value round, so both are refused before it runs.
    if (text[0] == '\0' || text[0] == '-') return false;
    // strtoul reports overflow through errno and leaves it alone on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    char *end = nullptr;
    unsigned long value = std::strtoul(text, &end, 10);
    // Where unsigned long has 64 bits, 4294967296 parses without error; the last test refuses it
    // before the cast could turn it into 0.
    if (errno != 0 || *end != '\0' || value > UINT32_MAX) return false;
    *index = static_cast<uint32_t>(value);
    return true;
}

// Node count and depth (a lone root has depth 1), walked without recursion
// since a tree can be as deep as its polygon count.
void measure_tree(BSPTREE *tree, int32_t *nodes, int32_t *depth)
{
    *nodes = 0;
    *depth = 0;
    // Each entry pairs a node still to be counted with its level. A null tree pushes nothing and
    // leaves both results at 0.
    std::vector<std::pair<BSPTREE *, int32_t>> pending;
    if (tree != nullptr) pending.push_back({tree, 1});
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        ++*nodes;
        if (level > *depth) *depth = level;
        // Children go in one level below their parent; the order they come out in affects neither
        // result. A root whose front child has one back child gives 3 nodes and depth 3.
        if (node->front != nullptr) pending.push_back({node->front, level + 1});
        if (node->back != nullptr) pending.push_back({node->back, level + 1});
    }
}

} // namespace

int tool_bsp(int argc, char **argv)
{
    // argc includes the subcommand name, so 2 to 4 means a scene and up to two optional values.
    // They are positional: a tolerance can only follow an index.
    if (argc < 2 || argc > 4) {
        usage();
        return 2;
    }
    bool demo = std::strcmp(argv[1], "demo") == 0;
    // Without an index the splitter is the one DLL_BSPTREE_construct_best picks.
    bool best = argc < 3;
    uint32_t index = 0;
    double tolerance = 1e-6;
    if (!best && !parse_index(argv[2], &index)) {
        std::fprintf(stderr, "polymesh bsp: the index must be an unsigned number: %s\n", argv[2]);
        return 2;
    }
    if (argc > 3 && (!tool_parse_number(argv[3], &tolerance) || tolerance < 0.0)) {
        std::fprintf(stderr, "polymesh bsp: the tolerance must be a number of at least 0: %s\n", argv[3]);
        return 2;
    }

    DLLIST *materials = nullptr;
    MESH *mesh = tool_open_scene(argv[1], &materials);
    if (mesh == nullptr) return 2;
    // Counted ahead of the build, so that polygons the build adds to the mesh show up against the
    // second count.
    int32_t before = tool_polygon_count(mesh);

    BSPTREE *tree = best ? DLL_BSPTREE_construct_best(mesh, 1, tolerance)
                         : DLL_BSPTREE_construct(mesh, index, tolerance);
    int32_t nodes = 0;
    int32_t depth = 0;
    measure_tree(tree, &nodes, &depth);
    int32_t after = tool_polygon_count(mesh);

    if (demo)
        std::printf("BSP tree of the demo scene (%d boxes)\n", tool_demo_box_count());
    else
        std::printf("BSP tree of %s\n", argv[1]);
    if (best)
        std::printf("  splitter:        best middle candidate\n");
    else
        std::printf("  splitter:        index %u\n", static_cast<unsigned>(index));
    std::printf("  tolerance:       %g\n", tolerance);
    std::printf("  nodes:           %d\n", static_cast<int>(nodes));
    std::printf("  depth:           %d\n", static_cast<int>(depth));
    std::printf("  polygons before: %d\n", static_cast<int>(before));
    std::printf("  polygons after:  %d\n", static_cast<int>(after));

    // The tree, the mesh and the material list are each released by their own call, after the last
    // figure has been printed.
    DLL_BSPTREE_destroy(tree);
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(materials);
    return 0;
}
