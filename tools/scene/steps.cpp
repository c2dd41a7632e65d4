// The steps of export and render, using only the exported interface.
#include "scene/steps.h"

#include "frame/console.h"
#include "frame/platform.h"
#include "output/parallel.h"
#include "scene/condition.h"
#include "scene/grid.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// The step options once parsed: read_steps fills them and tool_run_steps acts on them. After
// read_steps returns TOOL_DONE, at most one of grid > 0 and bsp holds, and the branches of
// tool_run_steps rely on that.
struct Steps {
    bool condition = false;
    ConditionSettings settings;
    double grid = 0.0; // spacing; 0 for no grid
    bool bsp = false;
    long long bsp_index = -1; // -1: the splitter the library scores best
    double tolerance = 1e-6;
};

// Checks options only and touches no scene. On TOOL_USAGE, steps may be partly filled, so the
// caller must drop it.
int read_steps(const ToolCall &call, Steps *steps)
{
    steps->condition = call.flag("condition");
    // A setting of a step that does not run would be dropped without a word.
    for (const ToolOption &option : tool_condition_options(true))
        if (!steps->condition && call.given(option.name)) return call.refuse("--%s needs --condition", option.name);
    if (call.given("tolerance") && !call.given("grid") && !call.given("bsp"))
        return call.refuse("--tolerance needs --grid or --bsp");
    if (!tool_read_condition_settings(call, &steps->settings)) return TOOL_USAGE;
    if (call.given("grid")) {
        if (!call.number("grid", 0.0, HUGE_VAL, &steps->grid)) return TOOL_USAGE;
        // Zero needs its own refusal because a grid of 0.0 means no grid here: --grid=0 would
        // otherwise run no step without a word.
        if (steps->grid <= 0.0) return call.refuse("the grid spacing must be greater than 0: %s", call.option("grid"));
    }
    steps->bsp = call.given("bsp");
    // A bare --bsp has an empty option text and keeps bsp_index at -1. Any other value is held to
    // 0..UINT32_MAX, which the later cast to uint32_t depends on.
    if (steps->bsp && call.option("bsp")[0] != '\0' && !call.integer("bsp", 0, UINT32_MAX, &steps->bsp_index))
        return TOOL_USAGE;
    // Read whether or not it was given. The option row in tool_step_options shows the same 1e-06
    // as the initial value in Steps; change both together.
    if (!call.number("tolerance", 0.0, HUGE_VAL, &steps->tolerance)) return TOOL_USAGE;
    if (steps->grid > 0.0 && steps->bsp) return call.refuse("--grid and --bsp group the result differently; give one");
    return TOOL_DONE;
}

} // namespace

std::vector<ToolOption> tool_step_options(const std::vector<ToolOption> &own)
{
    std::vector<ToolOption> options = own;
    options.push_back({"condition", nullptr, "first run the conditioning pipeline of polymesh condition", nullptr});
    // The same list that read_steps walks, so a setting added there is both offered here and
    // refused without --condition.
    std::vector<ToolOption> condition = tool_condition_options(true);
    options.insert(options.end(), condition.begin(), condition.end());
    std::vector<ToolOption> steps = {
        {"grid", "SPACING",
         "cut by a grid of this spacing and group the pieces by grid cell (each\n"
         "polygon in the first cell that lists it, the rest in \"outside\")",
         nullptr},
        {"bsp", "INDEX",
         "build a BSP tree and group its polygons by depth; the splitter at every level is\n"
         "the polygon at position INDEX, or without INDEX the one the library scores best;\n"
         "the word after --bsp is its INDEX only when it is a number (--bsp=INDEX always is)",
         nullptr, 0, tool_is_number},
        {"tolerance", "T", "with --grid or --bsp: points this close to a plane lie on it", "1e-06"},
    };
    options.insert(options.end(), steps.begin(), steps.end());
    return options;
}

SteppedScene::~SteppedScene()
{
    // The records go before the list, since its nodes are the only way to reach them here. Reading
    // node->next after the destroy works because only the entry was released, not the node.
    for (DLLIST *node = cells; node != nullptr; node = node->next) DLL_CELL_destroy(static_cast<CELL *>(node->entry));
    DLL_DLLIST_destroy(cells);
    DLL_BSPTREE_destroy(tree);
}

void tool_keep_until_exit(DLLIST *cells, BSPTREE *tree)
{
    // Still reachable from here at exit, so leak checkers count them as
    // kept; room first, so that running out of memory keeps nothing.
    static std::vector<std::pair<DLLIST *, BSPTREE *>> *kept = new std::vector<std::pair<DLLIST *, BSPTREE *>>;
    kept->reserve(kept->size() + 1);
    kept->emplace_back(cells, tree);
}

void tool_keep_until_exit(SteppedScene *stepped)
{
    // The pointers are cleared only after the keeping succeeded. If it throws, the destructor
    // still owns both; once it succeeds, the nulls stop the destructor from releasing what was
    // kept.
    tool_keep_until_exit(stepped->cells, stepped->tree);
    stepped->cells = nullptr;
    stepped->tree = nullptr;
}

int tool_run_steps(const ToolCall &call, Scene *scene, SteppedScene *stepped, const StepNeeds &needs)
{
    Steps steps;
    int status = read_steps(call, &steps);
    if (status != TOOL_DONE) return status;
    const char *argument = call.argument("SCENE");
    // Every step works from the polygons' normals, computed by the library
    // as the scene opens. Without a step the grouping computes them on its
    // threads as it walks the polygons, when they are asked for.
    const bool step_runs = steps.condition || steps.grid > 0.0 || steps.bsp;
    if (step_runs || std::strcmp(argument, "demo") == 0) {
        if (!tool_open_scene(argument, scene)) return TOOL_FAILED;
    } else if (!tool_load_scene(argument, nullptr, scene)) {
        return TOOL_FAILED;
    }
    MESH *mesh = scene->mesh;
    // Set when the object walk has already checked the numbers, so that the end of this function
    // does not scan the groups a second time.
    bool numbers_checked = false;
    bool numbers_fit = true;
    if (tool_polygon_count(mesh) == 0) {
        tool_error("polymesh %s: %s holds no polygons\n", call.command().name, scene->source.c_str());
        return TOOL_FAILED;
    }
    // Conditioning comes first, so the grid or the tree sees its result. mesh was fetched before
    // this call and is used after it, so conditioning must keep working on that same MESH.
    if (steps.condition) tool_condition_mesh(scene, steps.settings, nullptr);
    if (steps.grid > 0.0) {
        // Asked before the cut starts, and after conditioning, so the decision rests on the mesh
        // that would really be cut.
        status = tool_refuse_grid_work(call, mesh, steps.grid);
        if (status != TOOL_DONE) return status;
        VECTOR origin, spacing;
        DLL_VECTOR_initialize(&origin, 0.0, 0.0, 0.0);
        DLL_VECTOR_initialize(&spacing, steps.grid, steps.grid, steps.grid);
        {
            LibraryCall library("cutting by the grid");
            DLL_MESH_partition_with_3D_grid(mesh, &origin, &spacing, steps.tolerance);
        }
        LibraryCall library("sorting into grid cells");
        // Origin, spacing and tolerance must match those of the cut above, or pieces would not
        // line up with the cells. The list goes straight into stepped, so its destructor releases
        // it even if the grouping below fails.
        stepped->cells =
            DLL_MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, TOOL_GRID_FACE_FLAGS, steps.tolerance);
        stepped->groups = output::scene_by_cell(mesh, stepped->cells, spacing, scene->materials);
    } else if (steps.bsp) {
        LibraryCall library("building the BSP tree");
        stepped->tree = steps.bsp_index < 0
                            ? DLL_BSPTREE_construct_best(mesh, 1, steps.tolerance)
                            : DLL_BSPTREE_construct(mesh, static_cast<uint32_t>(steps.bsp_index), steps.tolerance);
        stepped->groups = output::scene_by_depth(stepped->tree, scene->materials);
    } else {
        LibraryCall library("grouping by object");
        // Carries requests in and answers out: normals and check_numbers are set before the walk,
        // then numbers_fit and check_numbers are read back after it.
        output::ObjectWalk walk;
        walk.normals = needs.normals && !scene->has_normals;
        walk.check_numbers = needs.number_check;
        stepped->groups = output::scene_by_object(mesh, scene->materials, &walk);
        // Recorded on the scene so that later code can tell the normals are already there.
        if (walk.normals) scene->has_normals = true;
        numbers_fit = walk.numbers_fit;
        numbers_checked = walk.check_numbers;
    }
    stepped->groups.appearances = scene->appearances;
    if (!scene->is_demo) {
        size_t slash = scene->source.find_last_of('/');
        // The slash stays in the folder: "models/a.obj" gives "models/", "/a.obj" gives "/", and a
        // bare "a.obj" gives ".".
        stepped->groups.source_folder = slash == std::string::npos ? "." : scene->source.substr(0, slash + 1);
    }
    if (stepped->groups.short_polygons > 0)
        tool_error("polymesh %s: warning: left out %zu polygon%s of fewer than 3 vertices\n", call.command().name,
                   stepped->groups.short_polygons, stepped->groups.short_polygons == 1 ? "" : "s");
    // A second test is needed because grouping leaves out short polygons: a mesh of nothing but
    // two-vertex polygons passes the first test and ends here, after the warning.
    if (output::polygon_count(stepped->groups) == 0) {
        tool_error("polymesh %s: %s holds no polygons\n", call.command().name, scene->source.c_str());
        return TOOL_FAILED;
    }
    // The grid and BSP branches never check numbers themselves, so for them the finished groups
    // are scanned here.
    if (needs.number_check && !numbers_checked) numbers_fit = output::writable_numbers(stepped->groups);
    if (!numbers_fit) return tool_refuse_unwritable(call, *scene);
    return TOOL_DONE;
}

int tool_refuse_unwritable(const ToolCall &call, const Scene &scene)
{
    tool_error("polymesh %s: %s has a position or texture coordinate that single precision cannot hold\n",
               call.command().name, scene.source.c_str());
    return TOOL_FAILED;
}

int tool_refuse_input_as_output(const ToolCall &call, const std::vector<std::string> &outputs)
{
    const char *input = call.argument("SCENE");
    // The demo scene is not read from a file the user named, so no output can overwrite it.
    if (input == nullptr || std::strcmp(input, "demo") == 0) return TOOL_DONE;
    for (const std::string &output : outputs) {
        if (!tool_platform::same_file(input, output)) continue;
        tool_error("polymesh %s: the output %s is the input file %s; write to another file\n", call.command().name,
                   output.c_str(), input);
        return TOOL_FAILED;
    }
    return TOOL_DONE;
}

int tool_write_files(const ToolCall &call, const std::string &step,
                     const std::function<ToolFiles(std::string *error)> &make)
{
    std::string error;
    bool saved = false;
    // Only running out of memory is caught; any other exception passes to the caller. The
    // LibraryCall lives inside the block, so it has ended before the error is printed below.
    try {
        LibraryCall writing(step.c_str());
        ToolFiles files = make(&error);
        // An empty result from make counts as failure, and make must then have put the reason in
        // error, since that text is all the user sees.
        if (!files.empty()) saved = tool_save_files(files, &error, static_cast<unsigned>(output::writer_threads()));
    } catch (const std::bad_alloc &) {
        error = "out of memory while writing " + std::string(call.option("output"));
    }
    if (saved) return TOOL_DONE;
    tool_error("polymesh %s: %s\n", call.command().name, error.c_str());
    return TOOL_FAILED;
}
