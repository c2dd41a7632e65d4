// polymesh grid: cuts a scene by a regular grid, sorts the pieces into grid
// cells and prints a short summary, using only the exported interface.
#include "polymesh.h"
#include "commands/commands.h"
#include "frame/console.h"
#include "scene/grid.h"
#include "output/records.h"
#include "scene/scene.h"
#include "scene/steps.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace {

// The six lowest bits set, 63 in decimal. Every combination of these bits lies between 0 and 63,
// so a plain range check is enough to validate the mask.
constexpr int32_t ALL_FACE_FLAGS = 0x3f;

// The summary as lines of text.
void print_grid(const std::string &source, double spacing, double tolerance, long long face_flags, int32_t before,
                int32_t after, int32_t cell_count, int32_t non_empty, int32_t fewest, int32_t most, double mean)
{
    tool_print("Grid over %s\n", source.c_str());
    tool_print("  spacing:           %g\n", spacing);
    tool_print("  tolerance:         %g\n", tolerance);
    // Printed in decimal, so a mask of 0x3f appears as 63. The cast loses nothing, because
    // tool_grid has already limited the value.
    tool_print("  face flags:        %d\n", static_cast<int>(face_flags));
    tool_print("  polygons before:   %d\n", static_cast<int>(before));
    tool_print("  polygons after:    %d\n", static_cast<int>(after));
    tool_print("  cells:             %d (%d non-empty)\n", static_cast<int>(cell_count), static_cast<int>(non_empty));
    tool_print("  polygons per cell: min %d, max %d, mean %.2f\n", static_cast<int>(fewest), static_cast<int>(most),
               mean);
}

} // namespace

int tool_grid(const ToolCall &call)
{
    double spacing = 0.0;
    // The parse is tested first, so spacing is compared only once it holds a parsed number. Zero
    // and negative values are refused because spacing becomes the grid step on all three axes.
    if (!tool_parse_number(call.argument("SPACING"), &spacing) || spacing <= 0.0)
        return call.refuse("SPACING must be a number greater than 0: %s", call.argument("SPACING"));
    double tolerance = 1e-6;
    if (!call.number("TOLERANCE", 0.0, HUGE_VAL, &tolerance)) return TOOL_USAGE;
    long long face_flags = TOOL_GRID_FACE_FLAGS;
    if (!call.integer("FACE-FLAGS", 0, ALL_FACE_FLAGS, &face_flags)) return TOOL_USAGE;

    Scene scene;
    if (!tool_open_scene(call.argument("SCENE"), &scene)) return TOOL_FAILED;
    // Needs the loaded mesh as well as the spacing, so it can't run with the argument checks
    // above, but it still comes before any cutting starts.
    int status = tool_refuse_grid_work(call, scene.mesh, spacing);
    if (status != TOOL_DONE) return status;

    VECTOR origin, step;
    // The grid is anchored at the coordinate origin and not at the scene's own corner, and its
    // equal steps make the cells cubes. With spacing 2 the planes across x lie at multiples of 2.
    DLL_VECTOR_initialize(&origin, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&step, spacing, spacing, spacing);
    // Must be taken before the partition call, which cuts the polygons of this same mesh in place.
    int32_t before = tool_polygon_count(scene.mesh);
    DLLIST *cells = nullptr;
    {
        LibraryCall library("cutting by the grid");
        DLL_MESH_partition_with_3D_grid(scene.mesh, &origin, &step, tolerance);
    }
    // Taken between the two library calls, so the figure shows the effect of the cutting alone.
    int32_t after = tool_polygon_count(scene.mesh);
    {
        LibraryCall library("sorting into grid cells");
        // Uses the same origin, step and tolerance as the cutting, so that the pieces line up with
        // the cells they are sorted into.
        cells =
            DLL_MESH_subdivide_using_3D_grid(scene.mesh, &origin, &step, static_cast<int32_t>(face_flags), tolerance);
    }
    int32_t cell_count = 0;
    int32_t non_empty = 0;
    int32_t fewest = 0;
    int32_t most = 0;
    // Wider than the 32-bit counts added to it, so that the sum over many cells has room.
    int64_t held = 0;
    ToolJson cell_list = ToolJson::array();
    const bool json = call.flag("json");
    for (DLLIST *node = cells; node != nullptr; node = node->next) {
        const CELL *cell = static_cast<CELL *>(node->entry);
        int32_t count = tool_polygon_count(cell->mesh);
        if (json) {
            const double low[3] = {cell->min.x, cell->min.y, cell->min.z};
            const double high[3] = {cell->max.x, cell->max.y, cell->max.z};
            ToolJson entry = tool_box_json(low, high);
            entry["polygons"] = count;
            cell_list.push_back(entry);
        }
        // The first cell sets the minimum; otherwise the starting 0 would always win. Cells of 3,
        // 0 and 5 polygons give fewest 0, most 5, two non-empty and a sum of 8.
        if (cell_count == 0 || count < fewest) fewest = count;
        if (count > most) most = count;
        if (count > 0) ++non_empty;
        held += count;
        ++cell_count;
    }
    // Empty cells count in the divisor: 8 polygons in 3 cells give about 2.67. With no cells the
    // mean is 0, like the minimum and maximum, and the division is skipped.
    double mean = cell_count > 0 ? static_cast<double>(held) / cell_count : 0.0;

    // The records stay to the end of the process, which gives their memory
    // back at once; kept before the summary is printed, so that nothing can
    // fail once it is out.
    const std::string source = scene.source;
    tool_keep_until_exit(cells, nullptr);
    // The name was copied out beforehand, so the printing below doesn't depend on the scene after
    // this call.
    tool_keep_until_exit(&scene);
    if (json) {
        tool_print_json({{"command", "grid"},
                         {"scene", output::utf8_text(source)},
                         {"spacing", spacing},
                         {"tolerance", tolerance},
                         {"face_flags", face_flags},
                         {"polygons_before", before},
                         {"polygons_after", after},
                         {"cell_count", cell_count},
                         {"non_empty", non_empty},
                         {"polygons_per_cell", {{"min", fewest}, {"max", most}, {"mean", mean}}},
                         {"cells", cell_list}});
    } else {
        print_grid(source, spacing, tolerance, face_flags, before, after, cell_count, non_empty, fewest, most, mean);
    }
    return TOOL_DONE;
}
