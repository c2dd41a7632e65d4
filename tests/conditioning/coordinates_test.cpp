// Coordinate range warnings and the offset and scale transforms of selected
// vertex fields.
#include "internal.h"
#include "support/builders.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

// Exercises the coordinate range report and the offset and scale transforms on small hand-built
// meshes. Builders turn lists of corners into polygons, each operation runs under capture_stdout,
// and the tests compare the console text with either the returned count or the fields read back
// from the mesh. Most cases sit in tables, so the expected rows depend on the order in which the
// mesh lists its polygons and vertices. The last test pins down when a null mesh is fatal and when
// it goes unnoticed.
const std::string CLEAR = "\r\t\t\t\t\t\t\t\t\t     \r";
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The values u and v are stored in the vertex either way; textured decides whether they go in
// through the call that marks them as present.
struct Corner {
    double x, y, z;
    bool textured;
    double u, v;
};

// Adds a polygon at the head of the mesh's list, so the polygon added last is visited first. The
// name is copied without a length check and must fit the 32-byte name field with its terminator.
POLYGON *add_polygon(MESH *mesh, const char *object_name, int32_t face_number, const std::vector<Corner> &corners)
{
    POLYGON *polygon = POLYGON_construct();
    std::strcpy(polygon->object_name, object_name);
    polygon->face_number = face_number;
    for (const Corner &c : corners) {
        VERTEX *vertex = vertex_at(c.x, c.y, c.z);
        if (c.textured) {
            VERTEX_assign_texture_coordinates(vertex, c.u, c.v);
        } else {
            // Stored values that must be ignored without the texture bit.
            vertex->u = c.u;
            vertex->v = c.v;
        }
        // Passing the ring's first vertex as the position puts each new vertex at the end, so the
        // ring keeps the order of the corners.
        POLYGON_add_vertex(polygon, vertex, polygon->vertices);
    }
    MESH_add_polygon(mesh, polygon);
    return polygon;
}

// Every vertex's five fields, polygon by polygon in list order.
std::vector<std::vector<double>> fields_of(MESH *mesh)
{
    std::vector<std::vector<double>> out;
    MESH_for_each_polygon(mesh, [&](POLYGON *polygon) {
        POLYGON_for_each_vertex(polygon, [&](VERTEX *v) {
            // Reads u and v without looking at the texture bit, so a transform that wrongly
            // touched an untextured vertex would show up.
            out.push_back({v->position.x, v->position.y, v->position.z, v->u, v->v});
        });
    });
    return out;
}

// Two polygons: "crate" face 3 (textured), and "wall" face 9 with one
// untextured vertex. List order: crate first.
MESH *sample_mesh()
{
    MESH *mesh = MESH_construct();
    // The untextured vertex holds 7 and 8, values no other vertex has, and they must come through
    // every transform unchanged.
    add_polygon(mesh, "wall", 9, {{1, 2, 3, false, 7, 8}, {0.5, 0.5, 0.5, true, 0.5, 0.5}, {0, 1, 0, true, 0, 1}});
    add_polygon(mesh, "crate", 3, {{0, 0, 0, true, 0, 0}, {1, 0, 0, true, 1, 0}, {1, 1, 0, true, 1, 1}});
    return mesh;
}

// ---- range check -------------------------------------------------------------

struct RangeCase {
    const char *name;
    int32_t selector;
    double minimum, maximum;
    int32_t count;
    // Each warning starts with a newline, and one more newline closes the report only if something
    // was reported; with no violations the text is empty.
    std::string printed;
};

TEST(CoordinateRange, WarnsForEveryValueOutsideTheClosedRange)
{
    MESH *mesh = MESH_construct();
    // The untextured 9, 9 lies outside every range used below yet is never reported. The value
    // -0.0001 counts as a violation although it prints as -0.000, because the check uses the value
    // and not its rounded text.
    add_polygon(mesh, "post", 12, {{-0.5, 2.0, 0.25, false, 9, 9}, {1, 0, 1, true, 1.25, -0.0001}});
    // NaN must be reported, although both value < minimum and value > maximum are false for it.
    add_polygon(mesh, "crate", 3, {{0, 0, 0, true, 1.0, 0.0}, {NaN, 1, 1, true, 0.5, 0.5}, {1, 1, 1, false, 0, 0}});
    const int32_t ALL = VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z | VERTEX_FIELD_U | VERTEX_FIELD_V;
    // Warnings follow list order, then ring order, then X, Y, Z, U, V within a vertex. With Z
    // limited to 0.25 to 1.0, the post's 0.25 and 1 pass as the bounds themselves, and only the
    // crate's 0 is reported.
    const std::vector<RangeCase> cases = {
        {"every field", ALL, 0.0, 1.0, 5,
         "\nWARNING: crate face 3 has X coordinate out of range: nan"
         "\nWARNING: post face 12 has X coordinate out of range: -0.500"
         "\nWARNING: post face 12 has Y coordinate out of range: 2.000"
         "\nWARNING: post face 12 has U coordinate out of range: 1.250"
         "\nWARNING: post face 12 has V coordinate out of range: -0.000"
         "\n"},
        {"texture fields only", VERTEX_FIELD_U | VERTEX_FIELD_V, 0.0, 1.0, 2,
         "\nWARNING: post face 12 has U coordinate out of range: 1.250"
         "\nWARNING: post face 12 has V coordinate out of range: -0.000"
         "\n"},
        {"other bits are ignored", VERTEX_FIELD_Y | 0x20 | 0x100, 0.0, 1.0, 1,
         "\nWARNING: post face 12 has Y coordinate out of range: 2.000\n"},
        {"both bounds belong to the range", VERTEX_FIELD_Z, 0.25, 1.0, 1,
         "\nWARNING: crate face 3 has Z coordinate out of range: 0.000\n"},
        {"all in range", VERTEX_FIELD_Y | VERTEX_FIELD_Z, -1.0, 2.0, 0, ""},
        {"no field selected", 0, 0.0, 1.0, 0, ""},
        {"only other bits", 0x20, 0.0, 1.0, 0, ""},
    };
    // All cases share one mesh, so their expectations hold only while the check leaves the mesh
    // unchanged.
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.name);
        // No case expects -1, so a count that was never assigned cannot pass.
        int32_t count = -1;
        std::string printed = capture_stdout(
            [&] { count = MESH_report_coordinate_range_violations(mesh, c.selector, c.minimum, c.maximum); });
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(printed, c.printed);
    }
    MESH_destroy(mesh);
}

TEST(CoordinateRange, SharedPositionIsReportedOncePerPolygonAndFullNamesStayInTheirField)
{
    MESH *mesh = MESH_construct();
    add_polygon(mesh, "a", 1, {{5, 0, 0, false, 0, 0}, {0, 0, 0, false, 0, 0}, {0, 1, 0, false, 0, 0}});
    // Repeats the position (5, 0, 0) in a second polygon. X = 5 is above 1.0 in both, giving two
    // warnings rather than one for the shared position.
    POLYGON *named =
        add_polygon(mesh, "b", 2, {{5, 0, 0, false, 0, 0}, {0, 1, 0, false, 0, 0}, {0, 0, 0, false, 0, 0}});
    // A name that fills the whole field, with no terminator of its own.
    std::memset(named->object_name, 'n', sizeof named->object_name);
    int32_t count = 0;
    std::string printed =
        capture_stdout([&] { count = MESH_report_coordinate_range_violations(mesh, VERTEX_FIELD_X, 0.0, 1.0); });
    EXPECT_EQ(count, 2);
    // Exactly 32 letters must appear: printing has to stop at the field's size, since no
    // terminator ends the name.
    EXPECT_EQ(printed, "\nWARNING: " + std::string(32, 'n') + " face 2 has X coordinate out of range: 5.000" +
                           "\nWARNING: a face 1 has X coordinate out of range: 5.000\n");
    MESH_destroy(mesh);
}

// ---- offset and scale -----------------------------------------------------------

struct TransformCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*transform)(MESH *);
    std::string printed;
    // The expected fields of the sample mesh's six vertices afterwards.
    std::vector<std::vector<double>> fields;
};

// Must mirror sample_mesh in list order: three crate rows, then three wall rows. It is the
// expected result wherever a call changes nothing.
const std::vector<std::vector<double>> SAMPLE = {
    {0, 0, 0, 0, 0}, {1, 0, 0, 1, 0}, {1, 1, 0, 1, 1}, {1, 2, 3, 7, 8}, {0.5, 0.5, 0.5, 0.5, 0.5}, {0, 1, 0, 0, 1},
};

TEST(CoordinateTransforms, ChangeTheSelectedFieldsOfEveryVertex)
{
    const std::string OFFSET = CLEAR + "Offsetting coordinates...";
    const std::string SCALE = CLEAR + "Scaling coordinates...";
    // Values are given one per selected field, in the order X, Y, Z, U, V. Offsetting X and Z by
    // -1 and -2 turns (1, 2, 3) into (0, 2, 1).
    const std::vector<TransformCase> cases = {
        {"texture offsets through the export",
         [](MESH *m) { DLL_MESH_offset_UVcoordinates(m, 0.25, 0.5); },
         OFFSET,
         {{0, 0, 0, 0.25, 0.5},
          {1, 0, 0, 1.25, 0.5},
          {1, 1, 0, 1.25, 1.5},
          {1, 2, 3, 7, 8},
          {0.5, 0.5, 0.5, 0.75, 1},
          {0, 1, 0, 0.25, 1.5}}},
        {"negative position offsets, in bit order",
         [](MESH *m) { MESH_offset_coordinates(m, VERTEX_FIELD_X | VERTEX_FIELD_Z, -1.0, -2.0); },
         OFFSET,
         {{-1, 0, -2, 0, 0},
          {0, 0, -2, 1, 0},
          {0, 1, -2, 1, 1},
          {0, 2, 1, 7, 8},
          {-0.5, 0.5, -1.5, 0.5, 0.5},
          {-1, 1, -2, 0, 1}}},
        {"one offset of each group",
         [](MESH *m) { MESH_offset_coordinates(m, VERTEX_FIELD_Y | VERTEX_FIELD_V, 0.0, -1.0); },
         OFFSET,
         {{0, 0, 0, 0, -1},
          {1, 0, 0, 1, -1},
          {1, 1, 0, 1, 0},
          {1, 2, 3, 7, 8},
          {0.5, 0.5, 0.5, 0.5, -0.5},
          {0, 1, 0, 0, 0}}},
        {"zero offsets",
         [](MESH *m) {
             // Negative zero counts as no offset too, so the call prints no title.
             MESH_offset_coordinates(m,
                                     VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z | VERTEX_FIELD_U | VERTEX_FIELD_V,
                                     0.0, 0.0, -0.0, 0.0, 0.0);
         },
         "", SAMPLE},
        {"no field selected", [](MESH *m) { MESH_offset_coordinates(m, 0x20); }, "", SAMPLE},
        {"factors of one", [](MESH *m) { MESH_scale_coordinates(m, VERTEX_FIELD_X | VERTEX_FIELD_U, 1.0, 1.0); }, "",
         SAMPLE},
        {"mirror in x and stretch v",
         [](MESH *m) { MESH_scale_coordinates(m, VERTEX_FIELD_X | VERTEX_FIELD_V, -1.0, 3.0); },
         SCALE,
         {{-0.0, 0, 0, 0, 0},
          {-1, 0, 0, 1, 0},
          {-1, 1, 0, 1, 3},
          {-1, 2, 3, 7, 8},
          {-0.5, 0.5, 0.5, 0.5, 1.5},
          {-0.0, 1, 0, 0, 3}}},
        {"texture factor only",
         [](MESH *m) { MESH_scale_coordinates(m, VERTEX_FIELD_U, 2.0); },
         SCALE,
         {{0, 0, 0, 0, 0},
          {1, 0, 0, 2, 0},
          {1, 1, 0, 2, 1},
          {1, 2, 3, 7, 8},
          {0.5, 0.5, 0.5, 1, 0.5},
          {0, 1, 0, 0, 1}}},
    };
    for (const TransformCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Transforms change the mesh in place, so each case needs a fresh one.
        MESH *mesh = sample_mesh();
        EXPECT_EQ(capture_stdout([&] { c.transform(mesh); }), c.printed);
        // Compares doubles exactly, which works because the sample values and results are exact in
        // binary; -0.0 and 0.0 compare equal.
        EXPECT_EQ(fields_of(mesh), c.fields);
        MESH_destroy(mesh);
    }
}

// ---- misuse ----------------------------------------------------------------------

TEST(CoordinateChecksDeathTest, NullMeshEndsTheProcessWhenTheMeshWouldBeWalked)
{
    EXPECT_FATAL(MESH_report_coordinate_range_violations(nullptr, VERTEX_FIELD_X, 0.0, 1.0),
                 "MESH_report_coordinate_range_violations: null input pointer!");
    // The offset must not be zero, and the factor below must not be one, or the call would return
    // without noticing the null mesh.
    EXPECT_FATAL(MESH_offset_coordinates(nullptr, VERTEX_FIELD_U, -0.5),
                 "MESH_offset_coordinates: null input "
                 "pointer!");
    EXPECT_FATAL(MESH_scale_coordinates(nullptr, VERTEX_FIELD_Z, 2.0), "MESH_scale_coordinates: null input pointer!");

    // Nothing to walk: nothing happens.
    std::string printed = capture_stdout([] {
        // An empty selector, a zero offset and a factor of one must be recognised before the null
        // check; the other order would end the process here.
        EXPECT_EQ(MESH_report_coordinate_range_violations(nullptr, 0, 0.0, 1.0), 0);
        MESH_offset_coordinates(nullptr, VERTEX_FIELD_X, 0.0);
        MESH_scale_coordinates(nullptr, VERTEX_FIELD_X, 1.0);
    });
    EXPECT_EQ(printed, "");
}

} // namespace
