// The indexed lists that give each group of equal corners or normals one
// shared, numbered entry: unique vertices and unique normals. Each corner or
// normal joins the newest representative that agrees with it, as a search of
// the list from its head finds it; the index (unique_index.cpp) finds that
// representative without the search.
#include "base/base.h"
#include "base/parallel.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "conditioning/conditioning.h"
#include "conditioning/unique_index.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <new>
#include <vector>

namespace {

// The largest finite magnitude of each field over the mesh's corners, which
// bounds the grid's cell numbers.
void corner_magnitudes(MESH *mesh, double *magnitude)
{
    for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) magnitude[f] = 0.0;
    MESH_for_each_polygon_reading_ahead(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            const double values[UNIQUE_FIELD_COUNT] = {vertex->position.x, vertex->position.y, vertex->position.z,
                                                       vertex->u, vertex->v};
            for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) {
                if (std::isfinite(values[f])) magnitude[f] = std::fmax(magnitude[f], std::fabs(values[f]));
            }
        });
    });
}

void normal_magnitudes(MESH *mesh, double *magnitude)
{
    for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) magnitude[f] = 0.0;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        const double values[3] = {polygon->normal.x, polygon->normal.y, polygon->normal.z};
        for (int f = 0; f < 3; ++f) {
            if (std::isfinite(values[f])) magnitude[f] = std::fmax(magnitude[f], std::fabs(values[f]));
        }
    });
}

// ---- slabs settled side by side ---------------------------------------------
//
// Two corners can only agree when their x differ by no more than the
// tolerance. Where no corner's x lies within twice the tolerance of a value
// b, the corners on either side of b never agree with each other, so each
// side can be settled on its own: a corner finds the same newest agreeing
// representative among its own slab's as among all. The slabs are settled
// on threads, each in walk order, and the calling thread numbers the groups
// and builds the list in walk order afterwards, as one walk does.

// Meshes with fewer corners are settled in one walk.
constexpr size_t UNIQUE_FEWEST_SLICED = 65536;
// Slabs per thread, so that slabs of different sizes still balance.
constexpr unsigned UNIQUE_SLABS_PER_THREAD = 4;
// The x values sampled to place the slab borders.
constexpr size_t UNIQUE_BORDER_SAMPLES = 4096;

// Slab borders in increasing order, each with no corner's x within twice
// the tolerance (and a margin for rounding) of it; empty when none fit.
std::vector<double> slab_borders(const std::vector<double> &xs, double tolerance, unsigned wanted, unsigned threads)
{
    std::vector<double> sample;
    size_t step = xs.size() / UNIQUE_BORDER_SAMPLES + 1;
    for (size_t i = 0; i < xs.size(); i += step)
        if (std::isfinite(xs[i])) sample.push_back(xs[i]);
    std::sort(sample.begin(), sample.end());
    sample.erase(std::unique(sample.begin(), sample.end()), sample.end());
    std::vector<double> borders;
    if (sample.size() < 2) return borders;
    for (unsigned k = 1; k < wanted; ++k) {
        size_t at = sample.size() * k / wanted;
        if (at == 0) at = 1;
        // Halfway between two neighbouring values of the sample.
        double border = sample[at - 1] + 0.5 * (sample[at] - sample[at - 1]);
        if (borders.empty() || border > borders.back()) borders.push_back(border);
    }
    // Borders too close to a corner are dropped.
    std::vector<std::atomic<bool>> close(borders.size());
    for (auto &flag : close) flag.store(false, std::memory_order_relaxed);
    auto margin = [tolerance](double border) { return 2.0 * tolerance + std::fabs(border) * 1e-12; };
    size_t slices = threads;
    FRAME_run_tasks(slices, threads, [&](size_t t, unsigned) {
        for (size_t i = xs.size() * t / slices; i < xs.size() * (t + 1) / slices; ++i) {
            double x = xs[i];
            if (!std::isfinite(x)) continue;
            auto above = std::lower_bound(borders.begin(), borders.end(), x);
            if (above != borders.end() && *above - x <= margin(*above))
                close[static_cast<size_t>(above - borders.begin())].store(true, std::memory_order_relaxed);
            if (above != borders.begin() && x - *(above - 1) <= margin(*(above - 1)))
                close[static_cast<size_t>(above - borders.begin()) - 1].store(true, std::memory_order_relaxed);
        }
    });
    std::vector<double> kept;
    for (size_t b = 0; b < borders.size(); ++b)
        if (!close[b].load(std::memory_order_relaxed)) kept.push_back(borders[b]);
    return kept;
}

// The unique vertex list settled in slabs on threads; false, with nothing
// written, where one walk must do it: small meshes, one usable core, a
// polygon held twice (whose corners read their numbers back), x not
// compared, a tolerance without a grid, or no room for borders.
template <class Read>
bool sliced_vertex_list(MESH *mesh, int32_t position_fields, int32_t texture_fields, double tolerance, Read read,
                        DLLIST **list)
{
    unsigned threads = FRAME_usable_cores();
    if (threads <= 1 || (position_fields & VERTEX_FIELD_X) == 0 || !unique_needs_magnitudes(tolerance)) return false;
    std::vector<VERTEX *> corners;
    bool held_twice = false;
    MESH_for_each_polygon_reading_ahead(mesh, [&](POLYGON *polygon) {
        if (polygon->references > 1) held_twice = true;
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) { corners.push_back(vertex); });
    });
    if (held_twice || corners.size() < UNIQUE_FEWEST_SLICED || corners.size() > static_cast<size_t>(INT32_MAX))
        return false;
    size_t count = corners.size();
    std::vector<double> xs(count);
    // The largest magnitudes of the fields, slice by slice: the largest of
    // those is the walk's, in any order.
    std::vector<std::array<double, UNIQUE_FIELD_COUNT>> largest(threads);
    FRAME_run_tasks(threads, threads, [&](size_t t, unsigned) {
        std::array<double, UNIQUE_FIELD_COUNT> &slice = largest[t];
        slice.fill(0.0);
        for (size_t i = count * t / threads; i < count * (t + 1) / threads; ++i) {
            const VERTEX *vertex = corners[i];
            xs[i] = vertex->position.x;
            const double values[UNIQUE_FIELD_COUNT] = {vertex->position.x, vertex->position.y, vertex->position.z,
                                                       vertex->u, vertex->v};
            for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) {
                if (std::isfinite(values[f])) slice[f] = std::fmax(slice[f], std::fabs(values[f]));
            }
        }
    });
    double magnitude[UNIQUE_FIELD_COUNT] = {};
    for (const auto &slice : largest)
        for (int f = 0; f < UNIQUE_FIELD_COUNT; ++f) magnitude[f] = std::fmax(magnitude[f], slice[f]);
    std::vector<double> borders = slab_borders(xs, tolerance, threads * UNIQUE_SLABS_PER_THREAD, threads);
    if (borders.empty()) return false;

    // Each corner's slab (one whose x agrees with nothing goes to the first),
    // and each slab's corners in walk order.
    std::vector<std::vector<int32_t>> slabs(borders.size() + 1);
    for (size_t i = 0; i < count; ++i) {
        double x = xs[i];
        size_t slab = std::isfinite(x)
                          ? static_cast<size_t>(std::upper_bound(borders.begin(), borders.end(), x) - borders.begin())
                          : 0;
        slabs[slab].push_back(static_cast<int32_t>(i));
    }
    xs = std::vector<double>();

    // Per corner: the corner whose representative it joins (itself when it
    // starts a group).
    std::vector<int32_t> joins(count);
    FRAME_run_tasks(slabs.size(), threads, [&](size_t s, unsigned) {
        UNIQUE_index untextured("MESH_build_unique_vertex_list");
        UNIQUE_index textured("MESH_build_unique_vertex_list");
        unique_configure(untextured, position_fields, tolerance, magnitude);
        if (texture_fields != 0) unique_configure(textured, position_fields | texture_fields, tolerance, magnitude);
        UNIQUE_index *const indexes[2] = {&untextured, &textured};
        const int searched = texture_fields != 0 ? 2 : 1;
        std::vector<int32_t> creator; // per representative of the slab, its corner
        const std::vector<int32_t> &members = slabs[s];
        constexpr size_t BATCH = 256;
        for (size_t begin = 0; begin < members.size(); begin += BATCH) {
            size_t end = std::min(members.size(), begin + BATCH);
            for (size_t m = begin; m < end; ++m) {
                UNIQUE_probe probe;
                read(corners[static_cast<size_t>(members[m])], probe);
                for (int k = 0; k < searched; ++k) unique_prefetch_buckets(*indexes[k], probe);
            }
            for (size_t m = begin; m < end; ++m) {
                int32_t corner = members[m];
                UNIQUE_probe probe;
                int filing = read(corners[static_cast<size_t>(corner)], probe);
                UNIQUE_match match;
                for (int k = 0; k < searched; ++k) unique_search(*indexes[k], probe, match);
                if (match.created != UNIQUE_NONE) {
                    joins[static_cast<size_t>(corner)] = creator[static_cast<size_t>(match.created)];
                } else {
                    joins[static_cast<size_t>(corner)] = corner;
                    unique_file(*indexes[filing], probe, static_cast<int32_t>(creator.size()), nullptr);
                    creator.push_back(corner);
                }
            }
        }
    });

    // Groups are numbered as their first corners come in walk order.
    FRAME_progress progress;
    DLLIST *built = nullptr;
    int32_t groups = 0;
    for (size_t i = 0; i < count; ++i) {
        VERTEX *vertex = corners[i];
        if (joins[i] == static_cast<int32_t>(i)) {
            vertex->index = groups++;
            built = DLLIST_add_entry(built, vertex);
        } else {
            vertex->index = corners[static_cast<size_t>(joins[i])]->index;
        }
        progress.step();
    }
    *list = built;
    return true;
}

// The list through the index. Texture coordinates are compared only against
// representatives that carry them, so those representatives are kept apart
// from the others: both indexes are searched, and a new representative is
// filed in the one that fits it.
DLLIST *indexed_vertex_list(MESH *mesh, int32_t position_fields, int32_t texture_fields, double tolerance)
{
    // Reads a corner's values; textured representatives go to the second index.
    auto read = [texture_fields](const void *record, UNIQUE_probe &probe) {
        const auto *vertex = static_cast<const VERTEX *>(record);
        probe[0] = vertex->position.x;
        probe[1] = vertex->position.y;
        probe[2] = vertex->position.z;
        probe[3] = vertex->u;
        probe[4] = vertex->v;
        return texture_fields != 0 && (vertex->attributes & VERTEX_ATTR_UV) != 0 ? 1 : 0;
    };
    DLLIST *sliced = nullptr;
    if (sliced_vertex_list(mesh, position_fields, texture_fields, tolerance, read, &sliced)) return sliced;
    double magnitude[UNIQUE_FIELD_COUNT] = {};
    if (unique_needs_magnitudes(tolerance)) corner_magnitudes(mesh, magnitude);
    UNIQUE_index untextured("MESH_build_unique_vertex_list");
    UNIQUE_index textured("MESH_build_unique_vertex_list");
    unique_configure(untextured, position_fields, tolerance, magnitude);
    if (texture_fields != 0) unique_configure(textured, position_fields | texture_fields, tolerance, magnitude);
    auto walk = [&](auto &builder) {
        MESH_for_each_polygon_reading_ahead(mesh, [&](POLYGON *polygon) {
            bool held_twice = polygon->references > 1;
            POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                HASH_prefetch(&vertex->position.z);
                HASH_prefetch(&vertex->v);
                builder.push(UNIQUE_item{vertex, vertex, &vertex->index, held_twice});
            });
        });
        return builder.finish();
    };
    if (texture_fields == 0) {
        UNIQUE_index *const indexes[1] = {&untextured};
        UNIQUE_builder<1, decltype(read)> builder(indexes, read);
        return walk(builder);
    }
    UNIQUE_index *const indexes[2] = {&untextured, &textured};
    UNIQUE_builder<2, decltype(read)> builder(indexes, read);
    return walk(builder);
}

DLLIST *indexed_normal_list(MESH *mesh, double tolerance)
{
    double magnitude[UNIQUE_FIELD_COUNT] = {};
    if (unique_needs_magnitudes(tolerance)) normal_magnitudes(mesh, magnitude);
    UNIQUE_index normals("MESH_build_unique_normal_list");
    unique_configure(normals, VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z, tolerance, magnitude);
    UNIQUE_index *const indexes[1] = {&normals};

    auto read = [](const void *record, UNIQUE_probe &probe) {
        const auto *normal = static_cast<const VECTOR *>(record);
        probe[0] = normal->x;
        probe[1] = normal->y;
        probe[2] = normal->z;
        probe[3] = 0.0;
        probe[4] = 0.0;
        return 0;
    };
    UNIQUE_builder<1, decltype(read)> builder(indexes, read);
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        VECTOR *normal = &polygon->normal;
        HASH_prefetch(&normal->y);
        builder.push(UNIQUE_item{normal, normal, &normal->index, polygon->references > 1});
    });
    return builder.finish();
}

} // namespace

DLLIST *MESH_build_unique_vertex_list(MESH *mesh, int32_t match_fields, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_vertex_list: input pointer is NULL.");
    MESH_report_clear_line();
    MESH_report_message("Building unique vertex list...");
    const int32_t position_fields = match_fields & (VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z);
    const int32_t texture_fields = match_fields & (VERTEX_FIELD_U | VERTEX_FIELD_V);
    try {
        // Positions alone at tolerance 0 (or nothing compared at all, where
        // any tolerance agrees) are matched by their exact values.
        if (texture_fields == 0 && (tolerance == 0.0 || position_fields == 0)) {
            return unique_exact_vertex_list(mesh, position_fields);
        }
        return indexed_vertex_list(mesh, position_fields, texture_fields, tolerance);
    } catch (const std::bad_alloc &) {
        MESH_report_fatal_error("MESH_build_unique_vertex_list: insufficient memory!");
    }
}

DLLIST *MESH_build_unique_normal_list(MESH *mesh, double tolerance)
{
    if (mesh == nullptr) MESH_report_fatal_error("MESH_build_unique_normal_list: input pointer is NULL.");
    MESH_report_clear_line();
    MESH_report_message("Building unique normal list...");
    try {
        return indexed_normal_list(mesh, tolerance);
    } catch (const std::bad_alloc &) {
        MESH_report_fatal_error("MESH_build_unique_normal_list: insufficient memory!");
    }
}
