// Dividing a mesh in space: cutting it by a plane or by the planes of a
// regular grid, and sorting its polygons into the boxes of a grid.
//
// A grid's values along an axis are reached by repeatedly adding or
// subtracting the spacing to or from the origin's component, and every
// operation here uses the floating-point values that this stepping produces.
#include "base/base.h"
#include "geometry/walk.h"
#include "model/model.h"
#include "partition/partition.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

namespace {

constexpr int AXES = 3;

const char *const GRID_CUT = "MESH_partition_with_3D_grid";
const char *const SUBDIVIDE = "MESH_subdivide_using_3D_grid";

double &component(VECTOR &vector, int axis)
{
    return axis == 0 ? vector.x : (axis == 1 ? vector.y : vector.z);
}

// A spacing component that is not greater than zero (or not a number) would
// never let the stepping loops end.
void check_grid(const char *operation, VECTOR *origin, VECTOR *spacing)
{
    if (origin == nullptr || spacing == nullptr) MESH_report_fatal_error("%s: null input pointer!", operation);
    for (int axis = 0; axis < AXES; ++axis) {
        if (!(component(*spacing, axis) > 0.0))
            MESH_report_fatal_error("%s: spacing must be greater than zero!", operation);
    }
}

// The boxes from the grid value at or below lo up to hi, counted with the
// stepping of the grid walks; a stepping that stalls counts no further.
double boxes_along(double origin, double spacing, double lo, double hi)
{
    double value = origin;
    while (value < lo && value + spacing != value) value += spacing;
    while (value > lo && value - spacing != value) value -= spacing;
    double boxes = 0;
    while (value < hi && value + spacing != value) {
        value += spacing;
        boxes += 1;
    }
    if (boxes == 0 && lo == hi) boxes = 1; // one layer from the plane the box lies in
    return boxes;
}

// One step along an axis. A spacing lost against the value (value + spacing
// == value) would leave the walk where it is forever.
double step_up(const char *operation, double value, double spacing)
{
    double next = value + spacing;
    if (next == value) MESH_report_fatal_error("%s: grid stepping makes no progress!", operation);
    return next;
}

double step_down(const char *operation, double value, double spacing)
{
    double next = value - spacing;
    if (next == value) MESH_report_fatal_error("%s: grid stepping makes no progress!", operation);
    return next;
}

// The grid values from start while below hi: stored in *values when given,
// counted always.
size_t grid_values(const char *operation, double start, double hi, double spacing, std::vector<double> *values)
{
    size_t count = 0;
    for (double value = start; value < hi; value = step_up(operation, value, spacing)) {
        if (values != nullptr) values->push_back(value);
        ++count;
    }
    return count;
}

// The cells' minimum components along one axis of a subdivision: the grid
// values from start (the last one not above lo) while below hi. Where the
// box has no extent along the axis and lies on a grid plane that loop makes
// none, and a flat mesh in that plane would get no cell at all: the cells
// then make one layer from that plane up, and the face flags decide whether
// the polygons lying in it belong to them. Stored in *values when given,
// counted always.
size_t subdivision_values(double start, double lo, double hi, double spacing, std::vector<double> *values)
{
    size_t count = grid_values(SUBDIVIDE, start, hi, spacing, values);
    if (count != 0 || lo != hi) return count;
    if (values != nullptr) values->push_back(start);
    return 1;
}

// One axis of a subdivision grid: the cells' minimum and maximum components,
// both ascending, the maximum of each being its minimum plus the spacing.
struct grid_axis {
    std::vector<double> lower;
    std::vector<double> upper;
};

// The cells [begin, end) along one axis.
struct index_range {
    size_t begin;
    size_t end;
};

// The cells along one axis that a polygon spanning lo..hi on that axis may
// meet. A face plane rejects a polygon unless some vertex lies at most
// |tolerance| outside it, so a cell can only be met when its minimum is at
// most hi + |tolerance| and its maximum at least lo - |tolerance|. The margin
// covers the rounding of the plane distances, so no hit is ever left out.
index_range candidate_range(const grid_axis &axis, double lo, double hi, double tolerance)
{
    double width = std::fabs(tolerance);
    double scale = std::fabs(lo) + std::fabs(hi) + width + std::fabs(axis.lower.front()) + std::fabs(axis.upper.back());
    double margin = scale * 1e-9 + DBL_MIN;
    auto begin = std::lower_bound(axis.upper.begin(), axis.upper.end(), lo - width - margin);
    auto end = std::upper_bound(axis.lower.begin(), axis.lower.end(), hi + width + margin);
    index_range range{static_cast<size_t>(begin - axis.upper.begin()), static_cast<size_t>(end - axis.lower.begin())};
    if (range.end < range.begin) range.end = range.begin;
    return range;
}

// The cells that the polygons of one task of a subdivision meet, polygon
// after polygon in list order, each polygon's in the cells' order; the end
// of each polygon's cells there.
struct cell_hits {
    std::vector<uint32_t> cells;
    std::vector<size_t> ends;
};

// The polygon's vertex bounds; false when it has no vertices or a bound is
// not finite, and the polygon must then be tried against every cell.
bool vertex_bounds(POLYGON *polygon, double lo[AXES], double hi[AXES])
{
    if (polygon->vertices == nullptr) return false;
    for (int axis = 0; axis < AXES; ++axis) {
        lo[axis] = HUGE_VAL;
        hi[axis] = -HUGE_VAL;
    }
    bool finite = true;
    POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
        for (int axis = 0; axis < AXES; ++axis) {
            double value = component(vertex->position, axis);
            if (!std::isfinite(value)) finite = false;
            lo[axis] = std::min(lo[axis], value);
            hi[axis] = std::max(hi[axis], value);
        }
    });
    return finite;
}

// One task's share of a bounding box walk: its own running minimum from
// +infinity (and whether it met a value that is not a number), its running
// maximum from -infinity. The running minimum takes a value that is not
// greater than or equal to it, so after the last value that is not a number
// it no longer depends on what it was before; the maximum never takes one.
// So the shares continue one walk exactly, in any number of tasks.
struct box_share {
    double low[AXES] = {HUGE_VAL, HUGE_VAL, HUGE_VAL};
    double high[AXES] = {-HUGE_VAL, -HUGE_VAL, -HUGE_VAL};
    bool unordered[AXES] = {false, false, false};
    bool any = false;

    void add(const double values[AXES])
    {
        any = true;
        for (int axis = 0; axis < AXES; ++axis) {
            if (std::isnan(values[axis])) unordered[axis] = true;
            if (!(values[axis] >= low[axis])) low[axis] = values[axis];
            if (values[axis] > high[axis]) high[axis] = values[axis];
        }
    }

    // Continues a walk that has reached running_low and running_high.
    void continue_walk(double running_low[AXES], double running_high[AXES]) const
    {
        if (!any) return;
        for (int axis = 0; axis < AXES; ++axis) {
            if (unordered[axis] || !(low[axis] >= running_low[axis])) running_low[axis] = low[axis];
            if (high[axis] > running_high[axis]) running_high[axis] = high[axis];
        }
    }
};

// MESH_get_bounding_box in one walk instead of one for the minimum and one
// for the maximum, shared out to threads: the same start values (1e8 and
// -1e8, what a mesh without vertices reports), the same tests in the same
// vertex order (an unordered value replaces the running minimum, only a
// greater one the maximum), so the same box. The nodes of the mesh's list
// are left in `nodes`, in order.
void grid_bounding_box(MESH *mesh, VECTOR *lo, VECTOR *hi, std::vector<DLLIST *> &nodes)
{
    nodes.clear();
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) nodes.push_back(node);
    std::vector<box_share> shares(MESH_task_count(nodes.size()));
    MESH_run_polygon_tasks(nodes.size(), [&](size_t task, size_t begin, size_t end, unsigned) {
        box_share &share = shares[task];
        for (size_t at = begin; at < end; ++at) {
            MESH_prefetch_nodes_ahead(nodes, at, nodes.size());
            POLYGON_for_each_vertex(static_cast<POLYGON *>(nodes[at]->entry), [&](VERTEX *vertex) {
                const double values[AXES] = {vertex->position.x, vertex->position.y, vertex->position.z};
                share.add(values);
            });
        }
    });
    double low[AXES] = {100000000.0, 100000000.0, 100000000.0};
    double high[AXES] = {-100000000.0, -100000000.0, -100000000.0};
    for (const box_share &share : shares) share.continue_walk(low, high);
    VECTOR_initialize(lo, low[0], low[1], low[2]);
    VECTOR_initialize(hi, high[0], high[1], high[2]);
}

// The box and nodes of the check's walk when it was taken, or a new walk.
void grid_walk(MESH *mesh, GRID_walk *walk, VECTOR *lo, VECTOR *hi, std::vector<DLLIST *> &nodes)
{
    if (walk == nullptr || !walk->taken) {
        grid_bounding_box(mesh, lo, hi, nodes);
        return;
    }
    nodes.swap(walk->nodes);
    *lo = walk->lo;
    *hi = walk->hi;
    walk->taken = false;
}

} // namespace

void MESH_replace_by_pieces(MESH *mesh, DLLIST *node, double a, double b, double c, double d, double tolerance,
                            MESH *front, MESH *back, POLYGON_release_cache &released)
{
    auto *polygon = static_cast<POLYGON *>(node->entry);
    POLYGON *front_piece = nullptr;
    POLYGON *back_piece = nullptr;
    POLYGON_partition_with_plane(polygon, a, b, c, d, tolerance, &front_piece, &back_piece);
    POLYGON_cache_new_polygon(released, front_piece);
    POLYGON_cache_new_polygon(released, back_piece);
    if (front_piece != nullptr) MESH_add_polygon(front, front_piece);
    if (back_piece != nullptr) MESH_add_polygon(back, back_piece);
    MESH_remove_polygon_node(mesh, node);
    POLYGON_destroy_cached(released, polygon);
}

// Every polygon is replaced by its pieces, or by a whole copy.
void MESH_partition_with_plane(MESH *mesh, double a, double b, double c, double d, double tolerance)
{
    MESH_cut_by_planes(mesh, {MESH_cut_plane{a, b, c, d}}, nullptr, tolerance);
}

// Every x plane in increasing order, then the y planes, then the z planes,
// each cut working on the mesh as the earlier cuts left it. The bounding box
// is taken once, before any cut; a grid value equal to its minimum is cut
// too, one equal to its maximum is not.
void MESH_partition_with_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, double tolerance)
{
    MESH_partition_with_3D_grid(mesh, origin, spacing, tolerance, nullptr);
}

void MESH_partition_with_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, double tolerance, GRID_walk *walk)
{
    check_grid(GRID_CUT, origin, spacing);
    if (mesh->polygons == nullptr) return;
    VECTOR lo, hi;
    std::vector<DLLIST *> nodes;
    grid_walk(mesh, walk, &lo, &hi, nodes);

    std::vector<double> values[AXES];
    std::vector<MESH_cut_plane> planes;
    MESH_axis_planes axes[AXES];
    for (int axis = 0; axis < AXES; ++axis) {
        double step = component(*spacing, axis);
        double low = component(lo, axis);
        double value = component(*origin, axis);
        while (value > low) value = step_down(GRID_CUT, value, step);
        while (value < low) value = step_up(GRID_CUT, value, step);
        grid_values(GRID_CUT, value, component(hi, axis), step, &values[axis]);
        axes[axis] = {planes.size(), values[axis].data(), values[axis].size()};
        for (double at : values[axis]) {
            double normal[AXES] = {0.0, 0.0, 0.0};
            normal[axis] = 1.0;
            planes.push_back({normal[0], normal[1], normal[2], -at});
        }
    }
    MESH_cut_by_planes(mesh, planes, axes, tolerance, &nodes);
}

// Makes the cells of every grid box over the bounding box in the order x
// outermost, z innermost, each put at the head of the list; then walks the
// source list once, in order, trying each polygon only against the cells its
// widened vertex bounds reach. Each cell therefore receives its polygons in
// the same order, and the same cells, as a cell-by-cell walk of the whole
// list would give it.
DLLIST *MESH_subdivide_using_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t face_flags, double tolerance)
{
    return MESH_subdivide_using_3D_grid(mesh, origin, spacing, face_flags, tolerance, nullptr);
}

DLLIST *MESH_subdivide_using_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t face_flags, double tolerance,
                                     GRID_walk *walk)
{
    check_grid(SUBDIVIDE, origin, spacing);
    if (mesh->polygons == nullptr) return nullptr;
    VECTOR lo, hi;
    std::vector<DLLIST *> nodes;
    grid_walk(mesh, walk, &lo, &hi, nodes);

    // The last grid value not above the minimum, for each axis.
    double start[AXES];
    for (int axis = 0; axis < AXES; ++axis) {
        double step = component(*spacing, axis);
        double low = component(lo, axis);
        double value = component(*origin, axis);
        while (value < low) value = step_up(SUBDIVIDE, value, step);
        while (value > low) value = step_down(SUBDIVIDE, value, step);
        start[axis] = value;
    }

    // Counted first, axis by axis as the nested loops reach them: a grid with
    // no box along one axis makes no cells and needs no storage.
    for (int axis = 0; axis < AXES; ++axis) {
        if (subdivision_values(start[axis], component(lo, axis), component(hi, axis), component(*spacing, axis),
                               nullptr) == 0)
            return nullptr;
    }
    grid_axis axes[AXES];
    for (int axis = 0; axis < AXES; ++axis) {
        double step = component(*spacing, axis);
        subdivision_values(start[axis], component(lo, axis), component(hi, axis), step, &axes[axis].lower);
        for (double value : axes[axis].lower) axes[axis].upper.push_back(value + step);
    }
    size_t nx = axes[0].lower.size();
    size_t ny = axes[1].lower.size();
    size_t nz = axes[2].lower.size();
    if (ny > SIZE_MAX / nx || nz > SIZE_MAX / (nx * ny) || nx * ny * nz > INT32_MAX)
        MESH_report_fatal_error("CELL_construct: insufficient memory!");
    CELL **cells = FRAME_new_array<CELL *>(static_cast<int32_t>(nx * ny * nz), "CELL_construct: insufficient memory!");

    // The cells start empty: made from a mesh without polygons.
    MESH *nothing = MESH_construct();
    DLLIST *list = nullptr;
    for (size_t ix = 0; ix < nx; ++ix) {
        for (size_t iy = 0; iy < ny; ++iy) {
            for (size_t iz = 0; iz < nz; ++iz) {
                VECTOR min, max;
                VECTOR_initialize(&min, axes[0].lower[ix], axes[1].lower[iy], axes[2].lower[iz]);
                VECTOR_initialize(&max, axes[0].upper[ix], axes[1].upper[iy], axes[2].upper[iz]);
                CELL *cell = CELL_construct(nothing, &min, &max, face_flags, tolerance);
                cells[(ix * ny + iy) * nz + iz] = cell;
                list = DLLIST_add_entry(list, cell);
            }
        }
    }
    MESH_destroy(nothing);

    // Which cells each polygon meets is worked out in tasks (on several
    // threads for a large mesh), which only read the polygons and the cells;
    // the cells then receive their polygons on this thread, in list order.
    bool tolerance_finite = std::isfinite(tolerance);
    std::vector<cell_hits> tasks(MESH_task_count(nodes.size()));
    MESH_run_polygon_tasks(nodes.size(), [&](size_t t, size_t first, size_t last, unsigned) {
        cell_hits &task = tasks[t];
        task.ends.reserve(last - first);
        task.cells.reserve(last - first);
        for (size_t at = first; at < last; ++at) {
            MESH_prefetch_nodes_ahead(nodes, at, nodes.size());
            auto *polygon = static_cast<POLYGON *>(nodes[at]->entry);
            index_range range[AXES] = {{0, nx}, {0, ny}, {0, nz}};
            double low[AXES], high[AXES];
            if (tolerance_finite && vertex_bounds(polygon, low, high)) {
                for (int axis = 0; axis < AXES; ++axis)
                    range[axis] = candidate_range(axes[axis], low[axis], high[axis], tolerance);
            }
            for (size_t ix = range[0].begin; ix < range[0].end; ++ix) {
                for (size_t iy = range[1].begin; iy < range[1].end; ++iy) {
                    for (size_t iz = range[2].begin; iz < range[2].end; ++iz) {
                        size_t index = (ix * ny + iy) * nz + iz;
                        CELL *cell = cells[index];
                        if (POLYGON_intersects_box(polygon, &cell->min, &cell->max, face_flags, tolerance))
                            task.cells.push_back(static_cast<uint32_t>(index));
                    }
                }
            }
            task.ends.push_back(task.cells.size());
        }
    });
    for (size_t at = 0; at < nodes.size(); ++at) {
        const cell_hits &task = tasks[at / MESH_TASK_POLYGONS];
        size_t local = at % MESH_TASK_POLYGONS;
        auto *polygon = static_cast<POLYGON *>(nodes[at]->entry);
        for (size_t k = local == 0 ? 0 : task.ends[local - 1]; k < task.ends[local]; ++k)
            MESH_add_polygon(cells[task.cells[k]]->mesh, polygon);
    }
    MEM_free(cells);
    return list;
}

// The exported grid operations bound their work with this before any is
// done; their internal forms keep only the stepping guards above.
void GRID_check_work(const char *operation, MESH *mesh, VECTOR *origin, VECTOR *spacing, bool cells, GRID_walk *walk)
{
    if (mesh == nullptr) MESH_report_fatal_error("%s: null input pointer!", operation);
    check_grid(operation, origin, spacing);
    for (int axis = 0; axis < AXES; ++axis) {
        if (!std::isfinite(component(*origin, axis)) || !std::isfinite(component(*spacing, axis)))
            MESH_report_fatal_error("%s: grid origin and spacing must be finite!", operation);
    }
    if (mesh->polygons == nullptr) return;
    VECTOR lo, hi;
    // Called outside the exported operations' own guard: the room for the
    // walk's nodes that cannot be had ends the process here.
    try {
        std::vector<DLLIST *> nodes;
        grid_bounding_box(mesh, &lo, &hi, walk != nullptr ? walk->nodes : nodes);
    } catch (const std::bad_alloc &) {
        MESH_report_fatal_error("%s: insufficient memory!", operation);
    } catch (const std::length_error &) {
        MESH_report_fatal_error("%s: insufficient memory!", operation);
    }
    if (walk != nullptr) {
        walk->lo = lo;
        walk->hi = hi;
        walk->taken = true;
    }
    for (int axis = 0; axis < AXES; ++axis) {
        if (!std::isfinite(component(lo, axis)) || !std::isfinite(component(hi, axis)))
            MESH_report_fatal_error("%s: mesh bounds must be finite!", operation);
    }
    // Steps from the origin to the bounds and across them.
    for (int axis = 0; axis < AXES; ++axis) {
        double o = component(*origin, axis), low = component(lo, axis), high = component(hi, axis);
        double far = std::fmax(std::fabs(o - low), std::fabs(o - high));
        double steps = (far + (high - low)) / component(*spacing, axis);
        if (!(steps <= GRID_MAX_AXIS_STEPS))
            MESH_report_fatal_error("%s: more than %.0f grid steps along an axis!", operation, GRID_MAX_AXIS_STEPS);
    }
    if (!cells) return;
    double total = 1;
    for (int axis = 0; axis < AXES; ++axis) {
        total *=
            boxes_along(component(*origin, axis), component(*spacing, axis), component(lo, axis), component(hi, axis));
    }
    if (total > GRID_MAX_CELLS) MESH_report_fatal_error("%s: more than %.0f grid cells!", operation, GRID_MAX_CELLS);
}
