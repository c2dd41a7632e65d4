// Unlinking by criteria: removes the adjacency links that convex
// consolidation must not cross, between polygons that lie in different
// planes, across drawn edges, between different materials, and where texture
// coordinates or colours jump; and all links at once.
//
// Every criterion looks the same from both sides of a link and unlinking
// clears both sides, so each shared edge is decided once, from the side that
// comes first in list and ring order.
//
// On large meshes the decisions are taken first, on helper threads that only
// read, and applied afterwards on the calling thread in walk order. This
// gives the plain walk's result because every criterion reads only what
// unlinking leaves alone, and during the walk a link can only go from its
// first value to null: a decision taken on the first value holds wherever
// the link is still there when the walk reaches its corner, and a corner
// whose criterion does not hold changes nothing either way.
#include "base/base.h"
#include "base/scratch.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "geometry/read_ahead.h"
#include "conditioning/conditioning.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// What differs between the operations: the name of the banners, the progress
// title, what follows the report of each unlinked pair (null for no such
// report), the removed-links report (null for none) and whether the console
// line is cleared at the end.
struct UNLINK_operation {
    const char *name;
    const char *title;
    const char *unlink_report_end;
    const char *removed_report;
    bool clear_line_at_end;
    // Whether the criterion is worth taking ahead on helper threads; not for
    // one that holds for every link.
    bool decided_ahead;
};

// A link that the walk removes when it reaches corner a, provided a still
// links to b then. As a helper's copy of a corner, a is null where the
// criterion does not hold.
struct UNLINK_link {
    VERTEX *a;
    VERTEX *b;
};

// Each ring reader decides for its share of the chunks. With fewer than
// three of them the plain walk, which reads ahead on its own, is as fast;
// the gain was measured up to six.
constexpr unsigned UNLINK_FEWEST_READERS = 3;
constexpr unsigned UNLINK_MOST_READERS = 6;

// The number of ring readers to start for the mesh: none for small meshes
// or where fewer than UNLINK_FEWEST_READERS of them can run.
unsigned unlink_readers(MESH *mesh)
{
    unsigned readers = READ_AHEAD_readers(mesh, UNLINK_MOST_READERS);
    return readers < UNLINK_FEWEST_READERS ? 0 : readers;
}

// On a large mesh, collects in walk order the links for which criterion
// holds, with helper threads reading the corners ahead; false when the mesh
// is walked on the calling thread alone. Nothing is written to the mesh, and
// the helpers are done when this returns.
template <class Criterion>
bool decide_ahead(MESH *mesh, const char *operation, Criterion criterion, SCRATCH_array<UNLINK_link> &links)
{
    unsigned readers = unlink_readers(mesh);
    if (readers == 0) return false;
    auto decide = [criterion](VERTEX *a, UNLINK_link &link) {
        VERTEX *b = a->adjacent;
        link = {b != nullptr && criterion(a, b) ? a : nullptr, b};
    };
    READ_AHEAD<UNLINK_link, decltype(decide)> ahead(mesh, readers, decide, operation);
    if (!ahead.running()) return false;
    ahead.take_chunks([&](READ_AHEAD_chunk<UNLINK_link> &chunk) {
        for (std::size_t c = 0; c < chunk.count; ++c) {
            if (chunk.corners[c].a != nullptr) links.push_back(chunk.corners[c]);
        }
        // The rings too long for the chunk's slot.
        for (std::size_t p = chunk.walked; p < chunk.polygons; ++p) {
            POLYGON_for_each_vertex(static_cast<POLYGON *>(chunk.nodes[p]->entry), [&](VERTEX *a) {
                UNLINK_link link;
                decide(a, link);
                if (link.a != nullptr) links.push_back(link);
            });
        }
        return true;
    });
    return true;
}

// The walk shared by every operation: each link A -> B for which
// criterion(A, B) holds is reported, cleared on both sides and counted.
template <class Criterion>
void unlink_where(MESH *mesh, const UNLINK_operation &operation, Criterion criterion)
{
    if (mesh == nullptr) MESH_report_fatal_error("%s: null input pointer!", operation.name);
    FRAME_enter_operation(operation.name, operation.title);

    int removed = 0;
    auto unlink = [&](VERTEX *a, VERTEX *b) {
        if (operation.unlink_report_end != nullptr) {
            MESH_report_trace("\rUnlinking %s face %d and %s face %d%s", a->polygon->object_name,
                              a->polygon->face_number, b->polygon->object_name, b->polygon->face_number,
                              operation.unlink_report_end);
        }
        VERTEX_unlink(a);
        ++removed;
    };
    SCRATCH_array<UNLINK_link> links(operation.name);
    if (operation.decided_ahead && decide_ahead(mesh, operation.name, criterion, links)) {
        // The records of the links some places on are asked for early: both
        // corners, then what unlinking and the report read through them.
        constexpr std::size_t CORNERS_AHEAD = 16;
        constexpr std::size_t NEIGHBOURS_AHEAD = 8;
        for (std::size_t i = 0; i < links.size(); ++i) {
            if (i + CORNERS_AHEAD < links.size()) {
                MESH_read_soon(links[i + CORNERS_AHEAD].a, MESH_VERTEX_HEAD);
                MESH_read_soon(links[i + CORNERS_AHEAD].b, MESH_VERTEX_HEAD);
            }
            if (i + NEIGHBOURS_AHEAD < links.size()) {
                const UNLINK_link &ahead = links[i + NEIGHBOURS_AHEAD];
                MESH_read_soon(ahead.b->prev, MESH_VERTEX_HEAD);
                MESH_read_soon(&ahead.a->polygon->face_number, sizeof(int32_t));
                MESH_read_soon(&ahead.b->polygon->face_number, sizeof(int32_t));
            }
            if (links[i].a->adjacent == links[i].b) unlink(links[i].a, links[i].b);
        }
    } else {
        MESH_for_each_polygon_reading_ahead(mesh, [&](POLYGON *polygon) {
            POLYGON_for_each_vertex(polygon, [&](VERTEX *a) {
                VERTEX *b = a->adjacent;
                if (b != nullptr && criterion(a, b)) unlink(a, b);
            });
        });
    }

    if (operation.clear_line_at_end) MESH_report_clear_line();
    if (removed != 0 && operation.removed_report != nullptr) MESH_report_trace(operation.removed_report, removed);
    FRAME_trace_exit(operation.name);
}

// Texture coordinates and colours are compared only across links inside one
// material (or between two polygons without one).
bool same_material(VERTEX *a, VERTEX *b)
{
    return a->polygon->material == b->polygon->material;
}

} // namespace

void MESH_unlink_all_polygons(MESH *mesh)
{
    static const UNLINK_operation operation = {
        "MESH_unlink_all_polygons", "Unlinking all polygons...", nullptr, nullptr, false, false};
    unlink_where(mesh, operation, [](VERTEX *, VERTEX *) { return true; });
}

void MESH_unlink_non_coplanar_polygons(MESH *mesh, double tolerance)
{
    static const UNLINK_operation operation = {"MESH_unlink_non_coplanar_polygons",
                                               "Unlinking non-coplanar polygons...",
                                               "\t\t\t",
                                               "\rRemoved %d links btw non-coplanar polygons\n",
                                               true,
                                               true};
    unlink_where(mesh, operation, [&](VERTEX *a, VERTEX *b) {
        return VECTOR_compare(&a->polygon->normal, &b->polygon->normal, tolerance) != 0;
    });
}

void MESH_unlink_polygons_separated_by_visible_edges(MESH *mesh)
{
    static const UNLINK_operation operation = {"MESH_unlink_polygons_separated_by_visible_edges",
                                               "Unlinking polygons separated by visible edges...",
                                               "",
                                               "\rRemoved %d links btw polys sep/by visible edges\n",
                                               false,
                                               true};
    unlink_where(mesh, operation, [](VERTEX *a, VERTEX *b) {
        return (a->attributes & VERTEX_ATTR_VISIBLE) != 0 || (b->prev->attributes & VERTEX_ATTR_VISIBLE) != 0;
    });
}

void MESH_unlink_polygons_with_different_materials(MESH *mesh)
{
    static const UNLINK_operation operation = {"MESH_unlink_polygons_with_different_materials",
                                               "Unlinking polygons with different materials...",
                                               "",
                                               "\rRemoved %d links btw polygons w/different materials\n",
                                               false,
                                               true};
    unlink_where(mesh, operation, [](VERTEX *a, VERTEX *b) {
        const MATERIAL *mine = a->polygon->material;
        const MATERIAL *theirs = b->polygon->material;
        return mine != theirs && mine != nullptr && theirs != nullptr && std::strcmp(mine->name, theirs->name) != 0;
    });
}

void MESH_unlink_polygons_with_discontinuous_texture_coordinates(MESH *mesh, double tolerance)
{
    static const UNLINK_operation operation = {"MESH_unlink_polygons_with_discontinuous_texture_coordinates",
                                               "Unlinking polys w/different texture coords...",
                                               "",
                                               "\rRemoved %d links btw polygons w/discontinuous texture coordinates\n",
                                               false,
                                               true};
    unlink_where(mesh, operation, [&](VERTEX *a, VERTEX *b) {
        return same_material(a, b) && (VERTEX_compare_texture_coordinates(a, b, tolerance) != 0 ||
                                       VERTEX_compare_texture_coordinates(a->next, b->prev, tolerance) != 0);
    });
}

void MESH_unlink_polygons_with_different_colors(MESH *mesh, double tolerance)
{
    static const UNLINK_operation operation = {"MESH_unlink_polygons_with_different_colors",
                                               "Unlinking polys w/different color values...",
                                               "",
                                               "\rRemoved %d links btw polygons w/different colors\n",
                                               false,
                                               true};
    unlink_where(mesh, operation, [&](VERTEX *a, VERTEX *b) {
        return same_material(a, b) &&
               (VERTEX_compare_colors(a, b, tolerance) != 0 || VERTEX_compare_colors(a->next, b->prev, tolerance) != 0);
    });
}
