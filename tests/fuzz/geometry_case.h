// A structure-aware geometry case built from bytes: a small mesh whose
// coordinates come from a palette of awkward values (signed zeros, huge,
// tiny, infinite and not-a-number values, near-duplicates), then a sequence
// of whole-mesh operations. After each operation that comes back, the
// invariants of the records are checked; a broken one aborts, so both the
// fuzz target and the regression test see it as a crash.
//
// The work per case is bounded so that a slow case is a real hang: at most
// eight polygons of at most six corners, at most twelve operations, grids
// of at most 4 planes per axis (and 64 cells), and no operation on a mesh
// grown past 500 polygons.
#pragma once

#include "polymesh.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <vector>

namespace geometry_case {

const double PALETTE[] = {0.0,         -0.0,        1.0,  -1.0,   0.5,     2.0,   3.0,    -2.5,
                          1.0 + 1e-12, 1.0 - 1e-12, 1e-7, 1e-300, -1e-300, 1e300, -1e300, 3e38,
                          HUGE_VAL,    -HUGE_VAL,   NAN,  0.25,   16.0,    1e9};
constexpr int PALETTE_SIZE = sizeof PALETTE / sizeof PALETTE[0];
const double TOLERANCES[] = {0.0, 1e-9, 1e-6, 1e-3, 0.5, -1.0, NAN};
constexpr int TOLERANCE_COUNT = sizeof TOLERANCES / sizeof TOLERANCES[0];
constexpr int MAX_POLYGONS = 500; // keeps each input's work bounded
// A BSP tree may cut each polygon by every other one's plane: its pieces grow
// with the square of the count, so trees are built over smaller meshes only.
constexpr int MAX_BSP_POLYGONS = 64;

struct reader {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    uint8_t next() { return at < size ? data[at++] : 0; }
    bool done() const { return at >= size; }
    double coordinate() { return PALETTE[next() % PALETTE_SIZE]; }
    double tolerance() { return TOLERANCES[next() % TOLERANCE_COUNT]; }
};

[[noreturn]] inline void broken(const char *what)
{
    std::fprintf(stderr, "geometry invariant broken: %s\n", what);
    std::fflush(stderr);
    std::abort();
}

inline std::vector<POLYGON *> polygons_of(const MESH *mesh)
{
    std::vector<POLYGON *> list;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        if (node->next != nullptr && node->next->prev != node) broken("mesh list links");
        list.push_back(static_cast<POLYGON *>(node->entry));
    }
    return list;
}

// Area of a polygon from its Newell normal; for planar convex polygons the
// pieces of a cut add up to it.
inline double area_of(const POLYGON *polygon)
{
    double nx = 0, ny = 0, nz = 0;
    const VERTEX *v = polygon->vertices;
    if (v == nullptr) return 0;
    do {
        const VECTOR &a = v->position, &b = v->next->position;
        nx += (a.y - b.y) * (a.z + b.z);
        ny += (a.z - b.z) * (a.x + b.x);
        nz += (a.x - b.x) * (a.y + b.y);
        v = v->next;
    } while (v != polygon->vertices);
    return 0.5 * std::sqrt(nx * nx + ny * ny + nz * nz);
}

// Triangles with small finite coordinates only: there the area must be kept.
inline bool area_comparable(const MESH *mesh)
{
    for (POLYGON *polygon : polygons_of(mesh)) {
        int corners = 0;
        const VERTEX *v = polygon->vertices;
        if (v == nullptr) return false;
        do {
            for (double c : {v->position.x, v->position.y, v->position.z}) {
                if (!(std::fabs(c) <= 16.0)) return false;
            }
            ++corners;
            v = v->next;
        } while (v != polygon->vertices);
        if (corners != 3) return false;
    }
    return true;
}

inline double total_area(const MESH *mesh)
{
    double sum = 0;
    for (POLYGON *polygon : polygons_of(mesh)) sum += area_of(polygon);
    return sum;
}

// Rings closed and consistent, references equal to the holdings, links into
// live polygons (and mutual right after linking), material lists exactly
// the polygons naming them.
inline void check(const MESH *mesh, const std::vector<MATERIAL *> &materials, bool just_linked)
{
    std::vector<POLYGON *> polygons = polygons_of(mesh);
    std::map<const POLYGON *, int> held;
    for (POLYGON *polygon : polygons) held[polygon] += 1;
    for (POLYGON *polygon : polygons) {
        if (polygon->type != POLYGON_TYPE) broken("polygon tag");
        if (polygon->references != held[polygon]) broken("references differ from the meshes holding the polygon");
        const VERTEX *v = polygon->vertices;
        if (v == nullptr) continue;
        int steps = 0;
        do {
            if (v->polygon != polygon) broken("vertex of another polygon in a ring");
            if (v->next == nullptr || v->next->prev != v) broken("ring not closed");
            if (v->adjacent != nullptr) {
                if (held.count(v->adjacent->polygon) == 0) broken("link into a polygon outside the mesh");
                if (just_linked && v->adjacent->prev->adjacent != v->next) broken("link not mutual");
            }
            if (++steps > 100000) broken("ring does not come back");
            v = v->next;
        } while (v != polygon->vertices);
    }
    for (MATERIAL *material : materials) {
        std::map<const POLYGON *, int> listed;
        for (DLLIST *node = material->polygons; node != nullptr; node = node->next)
            listed[static_cast<POLYGON *>(node->entry)] += 1;
        std::map<const POLYGON *, int> naming;
        for (auto &[polygon, count] : held) {
            if (polygon->material == material) naming[polygon] = 1;
        }
        if (listed != naming) broken("material list differs from the polygons naming it");
    }
}

// Grid values from start while below hi, counted as the operations step.
inline int planes_between(double origin, double spacing, double lo, double hi)
{
    double steps = (std::fabs(origin - lo) + (hi - lo)) / spacing;
    if (!(steps <= 64)) return 1000;
    return static_cast<int>((hi - lo) / spacing) + 2;
}

inline bool grid_is_small(const MESH *mesh, const VECTOR &origin, const VECTOR &spacing, int limit)
{
    if (mesh->polygons == nullptr) return true;
    VECTOR lo{VECTOR_TYPE, -1, 0, 0, 0, 0}, hi = lo;
    DLL_MESH_get_bounding_box(const_cast<MESH *>(mesh), &lo, &hi);
    int total = 1;
    const double o[3] = {origin.x, origin.y, origin.z}, s[3] = {spacing.x, spacing.y, spacing.z};
    const double l[3] = {lo.x, lo.y, lo.z}, h[3] = {hi.x, hi.y, hi.z};
    for (int axis = 0; axis < 3; ++axis) {
        // Not finite or not positive: the operation refuses it at once.
        if (!std::isfinite(o[axis]) || !(s[axis] > 0) || !std::isfinite(s[axis])) return true;
        if (!std::isfinite(l[axis]) || !std::isfinite(h[axis])) return true;
        int planes = planes_between(o[axis], s[axis], l[axis], h[axis]);
        if (planes > limit) return false;
        total *= planes;
    }
    return total <= 64;
}

inline void destroy_cells(DLLIST *cells)
{
    for (DLLIST *node = cells; node != nullptr; node = node->next) DLL_CELL_destroy(static_cast<CELL *>(node->entry));
    DLL_DLLIST_destroy(cells);
}

inline void release_lists(DLLIST *vertices, DLLIST *normals, DLLIST *vertex_normals)
{
    VECTOR *block = nullptr;
    for (DLLIST *node = vertex_normals; node != nullptr; node = node->next) {
        auto *normal = static_cast<VECTOR *>(node->entry);
        if (block == nullptr || normal < block) block = normal;
    }
    DLL_MEM_free(block);
    DLL_DLLIST_destroy(vertex_normals);
    DLL_DLLIST_destroy(vertices);
    DLL_DLLIST_destroy(normals);
}

// Runs one case. Everything it makes is released when it comes back; a
// fatal error leaves the records to the caller's clean-up.
inline void run(const uint8_t *data, size_t size)
{
    reader in{data, size};
    MESH *mesh = DLL_MESH_construct();
    DLLIST *material_list = nullptr;
    std::vector<MATERIAL *> materials = {DLL_MATERIAL_add_to_list(&material_list, "A"),
                                         DLL_MATERIAL_add_to_list(&material_list, "B")};
    const int polygon_count = 1 + in.next() % 8;
    for (int p = 0; p < polygon_count; ++p) {
        POLYGON *polygon = DLL_POLYGON_construct();
        const uint8_t shape = in.next();
        const int corners = 3 + shape % 4;
        for (int k = 0; k < corners; ++k) {
            VECTOR position{VECTOR_TYPE, -1, in.coordinate(), in.coordinate(), in.coordinate(), 0};
            VERTEX *vertex = DLL_VERTEX_construct(&position);
            uint8_t extras = in.next();
            if (extras & 1)
                DLL_VERTEX_assign_texture_coordinates(vertex, PALETTE[extras % 5], PALETTE[(extras >> 3) % 5]);
            if (extras & 2) {
                const uint8_t color[4] = {0, extras, 3, 200};
                DLL_VERTEX_assign_color(vertex, color);
            }
            DLL_VERTEX_assign_visibility(vertex, (extras & 4) != 0);
            DLL_POLYGON_add_vertex(polygon, vertex, polygon->vertices);
        }
        if (shape & 0x40) DLL_POLYGON_assign_material(polygon, materials[(shape >> 7) & 1]);
        polygon->face_number = p;
        DLL_MESH_add_polygon(mesh, polygon);
    }
    check(mesh, materials, false);

    for (int op = 0; op < 12 && !in.done(); ++op) {
        if (DLL_DLLIST_length(mesh->polygons) > MAX_POLYGONS) break;
        const uint8_t code = in.next();
        if (std::getenv("GEOMETRY_TRACE") != nullptr) std::fprintf(stderr, "operation %d\n", code % 14);
        bool linked = false;
        switch (code % 14) {
        case 0:
            DLL_MESH_link_all_adjacent_polygons(mesh, in.tolerance());
            linked = true;
            break;
        case 1:
            DLL_MESH_unlink_all_polygons(mesh);
            break;
        case 2:
            DLL_MESH_calculate_polygon_normals(mesh);
            break;
        case 3:
            DLL_MESH_consolidate_into_convex_polygons(mesh, in.tolerance(), in.next() % 2);
            break;
        case 4:
            DLL_MESH_remove_coinstant_polygon_vertices(mesh, in.tolerance());
            break;
        case 5:
            DLL_MESH_consolidate_collinear_polygon_edges(mesh, in.tolerance());
            break;
        case 6:
            DLL_MESH_split_polygons_exceeding_max_sides(mesh, 3 + in.next() % 3);
            break;
        case 7:
            if (DLL_DLLIST_length(mesh->polygons) > MAX_BSP_POLYGONS) break;
            DLL_BSPTREE_destroy(DLL_BSPTREE_construct(mesh, in.next(), in.tolerance()));
            break;
        case 8:
            if (DLL_DLLIST_length(mesh->polygons) > MAX_BSP_POLYGONS) break;
            DLL_BSPTREE_destroy(DLL_BSPTREE_construct_best(mesh, in.next() % 3, in.tolerance()));
            break;
        case 9: {
            const double a = in.coordinate(), b = in.coordinate(), c = in.coordinate(), d = in.coordinate();
            const bool comparable = area_comparable(mesh) && std::fabs(a) <= 16 && std::fabs(b) <= 16 &&
                                    std::fabs(c) <= 16 && std::fabs(d) <= 16 &&
                                    std::fabs(a) + std::fabs(b) + std::fabs(c) > 0.1;
            const double before = comparable ? total_area(mesh) : 0;
            DLL_MESH_partition_with_plane(mesh, a, b, c, d, 1e-9);
            if (comparable && std::fabs(total_area(mesh) - before) > 1e-6 * (before + 1))
                broken("plane cut changed the area");
            break;
        }
        case 10: {
            VECTOR origin{VECTOR_TYPE, -1, in.coordinate(), in.coordinate(), in.coordinate(), 0};
            VECTOR spacing{
                VECTOR_TYPE, -1, std::fabs(in.coordinate()), std::fabs(in.coordinate()), std::fabs(in.coordinate()), 0};
            if (!grid_is_small(mesh, origin, spacing, 4)) break;
            const bool comparable = area_comparable(mesh);
            const double before = comparable ? total_area(mesh) : 0;
            DLL_MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-9);
            if (comparable && std::fabs(total_area(mesh) - before) > 1e-6 * (before + 1))
                broken("grid cut changed the area");
            break;
        }
        case 11: {
            VECTOR origin{VECTOR_TYPE, -1, in.coordinate(), in.coordinate(), in.coordinate(), 0};
            VECTOR spacing{
                VECTOR_TYPE, -1, std::fabs(in.coordinate()), std::fabs(in.coordinate()), std::fabs(in.coordinate()), 0};
            if (!grid_is_small(mesh, origin, spacing, 4)) break;
            destroy_cells(DLL_MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, in.next() % 64, in.tolerance()));
            break;
        }
        case 12: {
            DLLIST *vertices = DLL_MESH_build_unique_vertex_list(mesh, in.next() % 32, in.tolerance());
            DLLIST *normals = DLL_MESH_build_unique_normal_list(mesh, in.tolerance());
            DLLIST *vertex_normals = DLL_MESH_build_unique_vertex_normal_list(mesh, vertices);
            release_lists(vertices, normals, vertex_normals);
            break;
        }
        default: {
            const uint8_t which = in.next();
            if (which & 1) DLL_MESH_unlink_non_coplanar_polygons(mesh, in.tolerance());
            if (which & 2) DLL_MESH_unlink_polygons_separated_by_visible_edges(mesh);
            if (which & 4) DLL_MESH_unlink_polygons_with_different_materials(mesh);
            if (which & 8) DLL_MESH_unlink_polygons_with_discontinuous_texture_coordinates(mesh, in.tolerance());
            if (which & 16) DLL_MESH_unlink_polygons_with_different_colors(mesh, in.tolerance());
            break;
        }
        }
        check(mesh, materials, linked);
    }
    DLL_MESH_destroy(mesh);
    DLL_MATERIAL_destroy_list(material_list);
}

} // namespace geometry_case
