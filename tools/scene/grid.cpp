// The number of cells and pieces a grid cut would make, from the records.
//
// One walk over the polygons measures both: the list is cut into parts in
// list order, each part is walked on its own (on several threads for a
// large scene), and the parts' figures are folded in list order, so the
// figures do not depend on the number of threads.
#include "scene/grid.h"

#include "output/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Parts start at every this many polygons.
constexpr size_t PART_POLYGONS = 16 * 1024;
// Fewer parts than this for each thread are walked on one thread.
constexpr size_t PARTS_PER_THREAD = 4;

// What the library's bounding box gives: the running minimum starts at
// 1e8 and takes a value that is not greater than or equal to it (so a value
// that is not a number too), the running maximum starts at -1e8 and takes
// only a greater value. A part keeps its own minimum from +infinity and
// whether it met a value that is not a number: after the last such value
// the running minimum is the same whatever it was before, so the parts fold
// to the box of one walk.
struct LibraryBox {
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool unordered[3] = {false, false, false};
    bool any = false;

    void add(const double p[3])
    {
        any = true;
        for (int axis = 0; axis < 3; ++axis) {
            if (std::isnan(p[axis])) unordered[axis] = true;
            if (!(p[axis] >= low[axis])) low[axis] = p[axis];
            if (p[axis] > high[axis]) high[axis] = p[axis];
        }
    }

    // Continues a walk that has reached running_low and running_high.
    void fold_into(double running_low[3], double running_high[3]) const
    {
        if (!any) return;
        for (int axis = 0; axis < 3; ++axis) {
            if (unordered[axis] || !(low[axis] >= running_low[axis])) running_low[axis] = low[axis];
            if (high[axis] > running_high[axis]) running_high[axis] = high[axis];
        }
    }
};

// One part's figures: the library's box, the box of the polygons' own
// extents and the pieces the cut leaves of them.
struct Part {
    const DLLIST *first = nullptr;
    size_t count = 0;
    LibraryBox box;
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    double pieces = 0.0;
};

// The grid values m * spacing strictly between low and high: the planes
// that cut an extent.
double planes_inside(double low, double high, double spacing)
{
    double count = std::ceil(high / spacing) - std::floor(low / spacing) - 1.0;
    return std::isnan(count) ? HUGE_VAL : std::max(0.0, count);
}

// The pieces the cut leaves of the polygon, at most the product over the
// axes of one more than the planes crossing its extent; 0 without vertices.
double polygon_pieces(const POLYGON *polygon, double spacing, LibraryBox &box, double low[3], double high[3])
{
    double from[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, to[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    const VERTEX *vertex = polygon->vertices;
    for (bool first = true; vertex != nullptr && (first || vertex != polygon->vertices);
         first = false, vertex = vertex->next) {
        const double p[3] = {vertex->position.x, vertex->position.y, vertex->position.z};
        box.add(p);
        for (int axis = 0; axis < 3; ++axis) {
            from[axis] = std::min(from[axis], p[axis]);
            to[axis] = std::max(to[axis], p[axis]);
        }
    }
    if (from[0] > to[0]) return 0.0;
    double pieces = 1.0;
    for (int axis = 0; axis < 3; ++axis) {
        pieces *= planes_inside(from[axis], to[axis], spacing) + 1.0;
        low[axis] = std::min(low[axis], from[axis]);
        high[axis] = std::max(high[axis], to[axis]);
    }
    return pieces;
}

void walk_part(Part &part, double spacing)
{
    const DLLIST *node = part.first;
    for (size_t i = 0; i < part.count; ++i, node = node->next)
        part.pieces +=
            polygon_pieces(static_cast<const POLYGON *>(node->entry), spacing, part.box, part.low, part.high);
}

// The measures of a grid cut of this spacing over the mesh.
struct GridMeasure {
    GridWork work;
    double cells = 0.0;
};

GridMeasure measure_grid(MESH *mesh, double spacing)
{
    std::vector<Part> parts;
    size_t polygons = 0;
    for (const DLLIST *node = mesh->polygons; node != nullptr; node = node->next, ++polygons) {
        if (polygons % PART_POLYGONS == 0) {
            parts.emplace_back();
            parts.back().first = node;
        }
        ++parts.back().count;
    }
    output::for_each_part(parts.size(), PARTS_PER_THREAD, [&](size_t i) { walk_part(parts[i], spacing); });

    GridMeasure measure;
    double library_low[3] = {100000000.0, 100000000.0, 100000000.0};
    double library_high[3] = {-100000000.0, -100000000.0, -100000000.0};
    double low[3] = {HUGE_VAL, HUGE_VAL, HUGE_VAL}, high[3] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    // The pieces are whole numbers, and while the cells pass their limit a
    // polygon's are at most the cells: their sum stays far below 2^53, exact
    // in any order (and past the cell limit it is not used).
    for (const Part &part : parts) {
        part.box.fold_into(library_low, library_high);
        for (int axis = 0; axis < 3; ++axis) {
            low[axis] = std::min(low[axis], part.low[axis]);
            high[axis] = std::max(high[axis], part.high[axis]);
        }
        measure.work.pieces += part.pieces;
    }

    // At most one more box per axis than the bounding box's extent divided
    // by the spacing.
    measure.cells = 1.0;
    for (int axis = 0; axis < 3; ++axis)
        measure.cells *= std::floor((library_high[axis] - library_low[axis]) / spacing) + 2.0;
    if (low[0] > high[0]) return measure;
    // The cut applies the planes from the first grid value not below the
    // box's minimum while they are below its maximum.
    for (int axis = 0; axis < 3; ++axis) measure.work.planes += planes_inside(low[axis], high[axis], spacing) + 1.0;
    return measure;
}

} // namespace

int tool_refuse_grid_work(const ToolCall &call, MESH *mesh, double spacing)
{
    GridMeasure measure = measure_grid(mesh, spacing);
    if (measure.cells > TOOL_MOST_GRID_CELLS)
        return call.refuse("the spacing %g gives more than %.0f cells", spacing, TOOL_MOST_GRID_CELLS);
    const GridWork &work = measure.work;
    if (work.pieces > TOOL_MOST_GRID_PIECES)
        return call.refuse("the spacing %g cuts the scene into about %.3g pieces, more than the limit of %.0f", spacing,
                           work.pieces, TOOL_MOST_GRID_PIECES);
    if (work.steps() > TOOL_MOST_GRID_WORK)
        return call.refuse(
            "the spacing %g takes about %.3g steps to cut the scene (%.0f pieces by %.0f planes), "
            "more than the limit of %.0f",
            spacing, work.steps(), work.pieces, work.planes, TOOL_MOST_GRID_WORK);
    return TOOL_DONE;
}
