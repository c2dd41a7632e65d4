// polymesh bsp: builds a BSP tree over a scene and prints its size, using
// only the exported interface.
#include "commands/commands.h"
#include "frame/console.h"
#include "polymesh.h"
#include "output/records.h"
#include "scene/scene.h"
#include "scene/steps.h"

#include <algorithm>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The shape of a tree: node count, depth (a lone root has depth 1), the
// nodes on each level and the depths of the leaves (nodes without a front
// or back subtree).
struct TreeShape {
    int32_t nodes = 0;
    int32_t depth = 0;
    std::vector<int32_t> levels;
    std::vector<int32_t> leaf_depths;
};

TreeShape measure_tree(BSPTREE *tree)
{
    TreeShape shape;
    output::walk_tree(tree, [&](const BSPTREE *node, size_t depth) {
        int32_t level = static_cast<int32_t>(depth) + 1;
        ++shape.nodes;
        if (level > shape.depth) shape.depth = level;
        if (shape.levels.size() <= depth) shape.levels.resize(depth + 1, 0);
        ++shape.levels[depth];
        if (node->front == nullptr && node->back == nullptr) shape.leaf_depths.push_back(level);
    });
    return shape;
}

ToolJson leaves_json(const TreeShape &shape)
{
    const std::vector<int32_t> &depths = shape.leaf_depths;
    if (depths.empty()) return {{"count", 0}, {"depth_min", nullptr}, {"depth_max", nullptr}, {"depth_mean", nullptr}};
    double sum = 0.0;
    for (int32_t depth : depths) sum += depth;
    return {{"count", depths.size()},
            {"depth_min", *std::min_element(depths.begin(), depths.end())},
            {"depth_max", *std::max_element(depths.begin(), depths.end())},
            {"depth_mean", sum / static_cast<double>(depths.size())}};
}

void print_tree(const std::string &source, bool best, long long index, double tolerance, const TreeShape &shape,
                int32_t before, int32_t after)
{
    tool_print("BSP tree of %s\n", source.c_str());
    if (best)
        tool_print("  splitter:        best middle candidate\n");
    else
        tool_print("  splitter:        index %u\n", static_cast<unsigned>(index));
    tool_print("  tolerance:       %g\n", tolerance);
    tool_print("  nodes:           %d\n", static_cast<int>(shape.nodes));
    tool_print("  depth:           %d\n", static_cast<int>(shape.depth));
    tool_print("  polygons before: %d\n", static_cast<int>(before));
    tool_print("  polygons after:  %d\n", static_cast<int>(after));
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
    TreeShape shape = measure_tree(tree);
    int32_t after = tool_polygon_count(scene.mesh);

    // The records stay to the end of the process, which gives their memory
    // back at once; kept before the figures are printed, so that nothing
    // can fail once they are out.
    const std::string source = scene.source;
    tool_keep_until_exit(nullptr, tree);
    tool_keep_until_exit(&scene);
    if (call.flag("json")) {
        tool_print_json({{"command", "bsp"},
                         {"scene", output::utf8_text(source)},
                         {"splitter", best ? ToolJson("best") : ToolJson(index)},
                         {"tolerance", tolerance},
                         {"nodes", shape.nodes},
                         {"depth", shape.depth},
                         {"polygons_before", before},
                         {"polygons_after", after},
                         {"levels", shape.levels},
                         {"leaves", leaves_json(shape)}});
    } else {
        print_tree(source, best, index, tolerance, shape, before, after);
    }
    return TOOL_DONE;
}
