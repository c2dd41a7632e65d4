// Whole-mesh work on selected vertex coordinates: warnings for values out of
// a range, and constant offsets and factors. Texture coordinates count only
// on vertices that carry them; positions count on every vertex.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"
#include "conditioning/conditioning.h"

#include <array>
#include <cstdarg>
#include <cstring>

namespace {

constexpr int FIELD_COUNT = VERTEX_FIELD_COUNT;
constexpr int32_t ALL_FIELDS = VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z | VERTEX_FIELD_U | VERTEX_FIELD_V;
// The letters the warnings name the fields by, in field order.
constexpr std::array<char, FIELD_COUNT> FIELD_LETTERS = {'X', 'Y', 'Z', 'U', 'V'};
enum { FIELD_X, FIELD_Y, FIELD_Z, FIELD_U, FIELD_V };

using field_values = std::array<double, FIELD_COUNT>;

// One double argument per set field bit, taken in bit order x, y, z, u, v;
// a field whose bit is clear gets the given value.
field_values read_field_values(int32_t selector, double absent, va_list args)
{
    field_values values{};
    for (int field = 0; field < FIELD_COUNT; ++field) {
        values[field] = (selector & VERTEX_FIELD_BITS[field]) != 0 ? va_arg(args, double) : absent;
    }
    return values;
}

bool has_texture_coordinates(const VERTEX *vertex)
{
    return (vertex->attributes & VERTEX_ATTR_UV) != 0;
}

// Applies the change to every vertex of the mesh: to the positions when the
// position group takes part, to the texture coordinates of textured
// vertices when the texture group does.
template <class Change>
void change_fields(MESH *mesh, const field_values &values, bool positions, bool texture, Change change)
{
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
            if (positions) {
                for (int field : {FIELD_X, FIELD_Y, FIELD_Z}) change(*VERTEX_field(vertex, field), values[field]);
            }
            if (texture && has_texture_coordinates(vertex)) {
                for (int field : {FIELD_U, FIELD_V}) change(*VERTEX_field(vertex, field), values[field]);
            }
        });
    });
}

// Offsetting or scaling: the operation's name, its console title, and the
// value that leaves a field as it is.
struct coordinate_change {
    const char *operation;
    const char *title;
    double unchanged;
};

// The body of offsetting and scaling. A group takes part when any of its
// values compares unequal to the unchanged one: negative offsets, negative
// factors and NaN take part; a negative zero offset does not.
template <class Change>
void change_coordinates(MESH *mesh, int32_t selector, va_list args, const coordinate_change &kind, Change change)
{
    FRAME_trace_entry(kind.operation);
    field_values values = read_field_values(selector, kind.unchanged, args);
    auto moves = [&](int field) { return values[field] != kind.unchanged; };
    bool positions = moves(FIELD_X) || moves(FIELD_Y) || moves(FIELD_Z);
    bool texture = moves(FIELD_U) || moves(FIELD_V);
    if (positions || texture) {
        if (mesh == nullptr) MESH_report_fatal_error("%s: null input pointer!", kind.operation);
        MESH_report_clear_line();
        MESH_report_message("%s", kind.title);
        change_fields(mesh, values, positions, texture, change);
    }
    FRAME_trace_exit(kind.operation);
}

} // namespace

int32_t MESH_report_coordinate_range_violations(MESH *mesh, int32_t selector, double minimum, double maximum)
{
    FRAME_trace_entry("MESH_report_coordinate_range_violations");
    int32_t count = 0;
    if ((selector & ALL_FIELDS) != 0) {
        if (mesh == nullptr) MESH_report_fatal_error("MESH_report_coordinate_range_violations: null input pointer!");
        MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
            // A name that fills all 32 bytes has no terminator of its own.
            char name[sizeof polygon->object_name + 1] = {};
            std::memcpy(name, polygon->object_name, sizeof polygon->object_name);
            POLYGON_for_each_vertex(polygon, [&](VERTEX *vertex) {
                for (int field = 0; field < FIELD_COUNT; ++field) {
                    if ((selector & VERTEX_FIELD_BITS[field]) == 0) continue;
                    if (field >= FIELD_U && !has_texture_coordinates(vertex)) continue;
                    double value = *VERTEX_field(vertex, field);
                    // Written so that a value that is not a number is out of range too.
                    if (minimum <= value && value <= maximum) continue;
                    ++count;
                    MESH_report_message("\nWARNING: %s face %d has %c coordinate out of range: %.3f", name,
                                        polygon->face_number, FIELD_LETTERS[field], value);
                }
            });
        });
    }
    // The console goes on on a fresh line after the last warning.
    if (count != 0) MESH_report_message("\n");
    FRAME_trace_exit("MESH_report_coordinate_range_violations");
    return count;
}

void MESH_offset_coordinates(MESH *mesh, int32_t selector, ...)
{
    va_list args;
    va_start(args, selector);
    change_coordinates(mesh, selector, args, {"MESH_offset_coordinates", "Offsetting coordinates...", 0.0},
                       [](double &value, double offset) { value += offset; });
    va_end(args);
}

void MESH_scale_coordinates(MESH *mesh, int32_t selector, ...)
{
    va_list args;
    va_start(args, selector);
    change_coordinates(mesh, selector, args, {"MESH_scale_coordinates", "Scaling coordinates...", 1.0},
                       [](double &value, double factor) { value *= factor; });
    va_end(args);
}
