// MESH extents: the smallest and largest values the vertices of a mesh take
// in chosen fields, the bounding box of the positions and a bounding sphere
// about the box centre.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "model/model.h"

#include <cmath>
#include <cstdarg>

namespace {

// What a mesh without (textured) vertices reports.
constexpr double EXTENT_MINIMUM_START = 100000000.0;
constexpr double EXTENT_MAXIMUM_START = -100000000.0;

// The selectable fields, in the order their output addresses follow the selector.
enum ExtentField { FIELD_X, FIELD_Y, FIELD_Z, FIELD_U, FIELD_V, FIELD_COUNT };
static_assert(FIELD_COUNT == VERTEX_FIELD_COUNT, "the extents take every vertex field");

constexpr int32_t POSITION_FIELDS = VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z;

// Every vertex of every polygon, polygons first to last, rings once around.
template <class Visit>
void for_each_mesh_vertex(MESH *mesh, Visit visit)
{
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) { POLYGON_for_each_vertex(polygon, visit); });
}

// A smaller value replaces the running minimum; so does an unordered one
// (NaN), because the test is "not greater than or equal".
void keep_minimum(double &running, double value)
{
    if (!(value >= running)) running = value;
}

// Only a strictly greater value replaces the running maximum.
void keep_maximum(double &running, double value)
{
    if (value > running) running = value;
}

// The shared body of the minimum and maximum routines: reads one output
// address per set selector bit, and reads the mesh only when at least one
// of them can receive a value.
void find_extremes(MESH *mesh, int32_t selector, va_list addresses, bool minimum, const char *operation)
{
    double *outputs[FIELD_COUNT] = {};
    bool wanted = false;
    for (int field = 0; field < FIELD_COUNT; ++field) {
        if (selector & VERTEX_FIELD_BITS[field]) outputs[field] = va_arg(addresses, double *);
        if (outputs[field] != nullptr) wanted = true;
    }
    if (!wanted) return;
    if (mesh == nullptr) MESH_report_fatal_error("%s: null input pointer!", operation);

    double running[FIELD_COUNT];
    for (double &value : running) value = minimum ? EXTENT_MINIMUM_START : EXTENT_MAXIMUM_START;
    auto keep = minimum ? keep_minimum : keep_maximum;
    for_each_mesh_vertex(mesh, [&](VERTEX *vertex) {
        keep(running[FIELD_X], vertex->position.x);
        keep(running[FIELD_Y], vertex->position.y);
        keep(running[FIELD_Z], vertex->position.z);
        // Texture coordinates count only where the vertex carries them.
        if (vertex->attributes & VERTEX_ATTR_UV) {
            keep(running[FIELD_U], vertex->u);
            keep(running[FIELD_V], vertex->v);
        }
    });
    for (int field = 0; field < FIELD_COUNT; ++field) {
        if (outputs[field] != nullptr) *outputs[field] = running[field];
    }
}

} // namespace

void MESH_return_minimum_coordinates(MESH *mesh, int32_t selector, ...)
{
    va_list addresses;
    va_start(addresses, selector);
    find_extremes(mesh, selector, addresses, true, "MESH_return_minimum_coordinates");
    va_end(addresses);
}

void MESH_return_maximum_coordinates(MESH *mesh, int32_t selector, ...)
{
    va_list addresses;
    va_start(addresses, selector);
    find_extremes(mesh, selector, addresses, false, "MESH_return_maximum_coordinates");
    va_end(addresses);
}

void MESH_get_bounding_box(MESH *mesh, VECTOR *min, VECTOR *max)
{
    if (mesh == nullptr || min == nullptr || max == nullptr) {
        MESH_report_fatal_error("MESH_get_bounding_box: null input pointer!");
    }
    MESH_return_minimum_coordinates(mesh, POSITION_FIELDS, &min->x, &min->y, &min->z);
    MESH_return_maximum_coordinates(mesh, POSITION_FIELDS, &max->x, &max->y, &max->z);
}

void MESH_get_bounding_sphere(MESH *mesh, VECTOR *centre, double *radius)
{
    if (mesh == nullptr || centre == nullptr || radius == nullptr) {
        MESH_report_fatal_error("MESH_get_bounding_sphere: null input pointer!");
    }
    double low[3];
    double high[3];
    MESH_return_minimum_coordinates(mesh, POSITION_FIELDS, &low[0], &low[1], &low[2]);
    MESH_return_maximum_coordinates(mesh, POSITION_FIELDS, &high[0], &high[1], &high[2]);
    // The middle of the bounding box; without vertices the two start values
    // cancel and the centre is the origin.
    centre->x = (high[0] + low[0]) * 0.5;
    centre->y = (high[1] + low[1]) * 0.5;
    centre->z = (high[2] + low[2]) * 0.5;

    double largest = EXTENT_MAXIMUM_START;
    bool has_vertices = false;
    for_each_mesh_vertex(mesh, [&](VERTEX *vertex) {
        has_vertices = true;
        double dx = vertex->position.x - centre->x;
        double dy = vertex->position.y - centre->y;
        double dz = vertex->position.z - centre->z;
        double squared = dx * dx + dy * dy + dz * dz;
        if (squared > largest) largest = squared;
    });
    // A mesh without vertices has no extent. Vertices whose distances are all
    // unordered leave the start value, whose root is not a number.
    *radius = has_vertices ? std::sqrt(largest) : 0.0;
}
