// polymesh bsp: builds a BSP tree over a scene and prints its size, using
// only the exported interface.
#include "commands/commands.h"
#include "frame/console.h"
#include "polymesh.h"
#include "scene/scene.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace {

// Node count and depth (a lone root has depth 1), walked without recursion
// since a tree can be as deep as its polygon count.
void measure_tree(BSPTREE *tree, int32_t *nodes, int32_t *depth)
{
    *nodes = 0;
    *depth = 0;
    std::vector<std::pair<BSPTREE *, int32_t>> pending;
    if (tree != nullptr) pending.push_back({tree, 1});
    while (!pending.empty()) {
        auto [node, level] = pending.back();
        pending.pop_back();
        ++*nodes;
        if (level > *depth) *depth = level;
        if (node->front != nullptr) pending.push_back({node->front, level + 1});
        if (node->back != nullptr) pending.push_back({node->back, level + 1});
    }
}

} // namespace

int tool_bsp(const ToolCall &call)
{
    // Without an index the splitter is the one DLL_BSPTREE_construct_best picks.
    bool best = !call.given("INDEX");
    long long index = 0;
    double tolerance = 1e-6;
    if (!call.integer("INDEX", 0, UINT32_MAX, &index)) return TOOL_USAGE;
    if (!call.number("TOLERANCE", 0.0, HUGE_VAL, &tolerance)) return TOOL_USAGE;

    Scene scene;
    if (!tool_open_scene(call.argument("SCENE"), &scene)) return TOOL_FAILED;
    int32_t before = tool_polygon_count(scene.mesh);

    BSPTREE *tree = nullptr;
    {
        LibraryCall library("building the BSP tree");
        tree = best ? DLL_BSPTREE_construct_best(scene.mesh, 1, tolerance)
                    : DLL_BSPTREE_construct(scene.mesh, static_cast<uint32_t>(index), tolerance);
    }
    int32_t nodes = 0;
    int32_t depth = 0;
    measure_tree(tree, &nodes, &depth);
    int32_t after = tool_polygon_count(scene.mesh);

    tool_print("BSP tree of %s\n", scene.source.c_str());
    if (best)
        tool_print("  splitter:        best middle candidate\n");
    else
        tool_print("  splitter:        index %u\n", static_cast<unsigned>(index));
    tool_print("  tolerance:       %g\n", tolerance);
    tool_print("  nodes:           %d\n", static_cast<int>(nodes));
    tool_print("  depth:           %d\n", static_cast<int>(depth));
    tool_print("  polygons before: %d\n", static_cast<int>(before));
    tool_print("  polygons after:  %d\n", static_cast<int>(after));

    LibraryCall library("releasing the tree");
    DLL_BSPTREE_destroy(tree);
    return TOOL_DONE;
}
