// Mesh extents: the generic minimum and maximum over selected vertex fields,
// the bounding box, the bounding sphere and the minimum texture coordinates.
#include "internal.h"
#include "support/builders.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double MINIMUM_START = 100000000.0;
constexpr double MAXIMUM_START = -100000000.0;
constexpr double UNTOUCHED = 12345.0;

struct Corner {
    double x, y, z;
    bool textured;
    double u, v;
};

// One polygon per call, its ring in the order given.
POLYGON *add_polygon(MESH *mesh, const std::vector<Corner> &corners)
{
    POLYGON *polygon = POLYGON_construct();
    for (const Corner &c : corners) {
        VERTEX *vertex = vertex_at(c.x, c.y, c.z);
        if (c.textured) VERTEX_assign_texture_coordinates(vertex, c.u, c.v);
        POLYGON_add_vertex(polygon, vertex, polygon->vertices);
    }
    MESH_add_polygon(mesh, polygon);
    return polygon;
}

MESH *box_mesh()
{
    MESH *mesh = MESH_construct();
    VECTOR min;
    VECTOR max;
    VECTOR_initialize(&min, -1, -2, -3);
    VECTOR_initialize(&max, 4, 5, 6);
    MESH_add_box(mesh, &min, &max, 0);
    return mesh;
}

// ---- bounding box ----------------------------------------------------------------------

TEST(MeshBoundingBox, GivesBackTheCornersOfABox)
{
    MESH *mesh = box_mesh();
    VECTOR min;
    VECTOR max;
    VECTOR_initialize(&min, UNTOUCHED, UNTOUCHED, UNTOUCHED);
    VECTOR_initialize(&max, UNTOUCHED, UNTOUCHED, UNTOUCHED);
    min.index = 7;
    max.count = 9;
    DLL_MESH_get_bounding_box(mesh, &min, &max);
    EXPECT_EQ(min.x, -1.0);
    EXPECT_EQ(min.y, -2.0);
    EXPECT_EQ(min.z, -3.0);
    EXPECT_EQ(max.x, 4.0);
    EXPECT_EQ(max.y, 5.0);
    EXPECT_EQ(max.z, 6.0);
    // Only the components are written.
    EXPECT_EQ(min.type, VECTOR_TYPE);
    EXPECT_EQ(min.index, 7);
    EXPECT_EQ(max.count, 9);
    MESH_destroy(mesh);
}

TEST(MeshBoundingBox, EmptyMeshReportsTheStartValues)
{
    MESH *mesh = MESH_construct();
    VECTOR min{};
    VECTOR max{};
    MESH_get_bounding_box(mesh, &min, &max);
    EXPECT_EQ(min.x, MINIMUM_START);
    EXPECT_EQ(min.y, MINIMUM_START);
    EXPECT_EQ(min.z, MINIMUM_START);
    EXPECT_EQ(max.x, MAXIMUM_START);
    EXPECT_EQ(max.y, MAXIMUM_START);
    EXPECT_EQ(max.z, MAXIMUM_START);
    // Polygons without vertices add nothing.
    MESH_add_polygon(mesh, POLYGON_construct());
    MESH_get_bounding_box(mesh, &min, &max);
    EXPECT_EQ(min.x, MINIMUM_START);
    EXPECT_EQ(max.z, MAXIMUM_START);
    MESH_destroy(mesh);
}

// ---- bounding sphere -------------------------------------------------------------------

TEST(MeshBoundingSphere, CentredOnTheBoxThroughItsFarthestVertex)
{
    MESH *mesh = box_mesh();
    VECTOR centre;
    VECTOR_initialize(&centre, UNTOUCHED, UNTOUCHED, UNTOUCHED);
    double radius = UNTOUCHED;
    DLL_MESH_get_bounding_sphere(mesh, &centre, &radius);
    EXPECT_EQ(centre.x, 1.5);
    EXPECT_EQ(centre.y, 1.5);
    EXPECT_EQ(centre.z, 1.5);
    EXPECT_EQ(centre.index, -1);
    EXPECT_DOUBLE_EQ(radius, std::sqrt(2.5 * 2.5 + 3.5 * 3.5 + 4.5 * 4.5));
    MESH_destroy(mesh);
}

TEST(MeshBoundingSphere, CentreIsTheBoxMiddleNotTheVertexMean)
{
    // Three vertices bunched at one end: the mean would lie near them, the
    // box middle does not. The farthest vertex from the middle sets the radius.
    MESH *mesh = MESH_construct();
    add_polygon(mesh, {{0, 0, 0, false, 0, 0}, {0.5, 0, 0, false, 0, 0}, {10, 0, 0, false, 0, 0}});
    add_polygon(mesh, {{0, 1, 0, false, 0, 0}, {0, 2, 0, false, 0, 0}, {1, 2, 0, false, 0, 0}});
    VECTOR centre{};
    double radius = 0;
    MESH_get_bounding_sphere(mesh, &centre, &radius);
    EXPECT_EQ(centre.x, 5.0);
    EXPECT_EQ(centre.y, 1.0);
    EXPECT_EQ(centre.z, 0.0);
    EXPECT_DOUBLE_EQ(radius, std::sqrt(5.0 * 5.0 + 1.0 * 1.0)); // (0, 0, 0), (0, 2, 0) and (10, 0, 0)
    MESH_destroy(mesh);
}

TEST(MeshBoundingSphere, EmptyMeshHasAPointAtTheOrigin)
{
    MESH *mesh = MESH_construct();
    VECTOR centre;
    VECTOR_initialize(&centre, UNTOUCHED, UNTOUCHED, UNTOUCHED);
    double radius = UNTOUCHED;
    MESH_get_bounding_sphere(mesh, &centre, &radius);
    EXPECT_EQ(centre.x, 0.0);
    EXPECT_EQ(centre.y, 0.0);
    EXPECT_EQ(centre.z, 0.0);
    EXPECT_EQ(radius, 0.0);
    // Polygons without vertices give the same point.
    MESH_add_polygon(mesh, POLYGON_construct());
    radius = UNTOUCHED;
    MESH_get_bounding_sphere(mesh, &centre, &radius);
    EXPECT_EQ(centre.x, 0.0);
    EXPECT_EQ(radius, 0.0);
    MESH_destroy(mesh);
}

TEST(MeshBoundingSphere, UnorderedDistancesGiveNoRealRadius)
{
    // The only vertex has an x that is not a number: no distance beats the
    // start value, and its root is not a number either, not a radius of 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MESH *mesh = MESH_construct();
    add_polygon(mesh, {{nan, 1, 2, false, 0, 0}});
    VECTOR centre{};
    double radius = UNTOUCHED;
    MESH_get_bounding_sphere(mesh, &centre, &radius);
    EXPECT_TRUE(std::isnan(centre.x));
    EXPECT_EQ(centre.y, 1.0);
    EXPECT_EQ(centre.z, 2.0);
    EXPECT_TRUE(std::isnan(radius)) << radius;
    MESH_destroy(mesh);
}

TEST(MeshBoundingSphere, SingleVertexHasRadiusZero)
{
    MESH *mesh = MESH_construct();
    add_polygon(mesh, {{3, -4, 5, false, 0, 0}});
    VECTOR centre{};
    double radius = UNTOUCHED;
    MESH_get_bounding_sphere(mesh, &centre, &radius);
    EXPECT_EQ(centre.x, 3.0);
    EXPECT_EQ(centre.y, -4.0);
    EXPECT_EQ(centre.z, 5.0);
    EXPECT_EQ(radius, 0.0);
    MESH_destroy(mesh);
}

// ---- texture coordinates ---------------------------------------------------------------

TEST(MeshMinimumUV, OnlyVerticesWithTextureCoordinatesTakePart)
{
    MESH *mesh = MESH_construct();
    POLYGON *plain = add_polygon(mesh, {{0, 0, 0, false, 0, 0}, {1, 0, 0, false, 0, 0}, {0, 1, 0, false, 0, 0}});
    // u and v set without the attribute bit must not count.
    plain->vertices->u = -100.0;
    plain->vertices->v = -100.0;
    double u = UNTOUCHED;
    double v = UNTOUCHED;
    DLL_MESH_return_minimum_UVcoordinates(mesh, &u, &v);
    EXPECT_EQ(u, MINIMUM_START);
    EXPECT_EQ(v, MINIMUM_START);

    add_polygon(mesh, {{0, 0, 0, true, 0.25, 0.75}, {1, 0, 0, true, -0.5, 2.0}, {0, 1, 0, false, 0, 0}});
    DLL_MESH_return_minimum_UVcoordinates(mesh, &u, &v);
    EXPECT_EQ(u, -0.5);
    EXPECT_EQ(v, 0.75);
    MESH_destroy(mesh);
}

TEST(MeshMinimumUV, NullAddressLeavesThatOutputUnwritten)
{
    MESH *mesh = MESH_construct();
    add_polygon(mesh, {{0, 0, 0, true, 0.25, 0.75}});
    double u = UNTOUCHED;
    double v = UNTOUCHED;
    DLL_MESH_return_minimum_UVcoordinates(mesh, nullptr, &v);
    EXPECT_EQ(v, 0.75);
    DLL_MESH_return_minimum_UVcoordinates(mesh, &u, nullptr);
    EXPECT_EQ(u, 0.25);
    MESH_destroy(mesh);
}

// ---- the generic routines --------------------------------------------------------------

TEST(MeshExtremeCoordinates, OneAddressPerSetBitInFieldOrder)
{
    MESH *mesh = MESH_construct();
    add_polygon(mesh, {{1, 20, 300, true, 4, 50}, {-1, -20, -300, true, -4, -50}, {0.5, 7, 9, false, -99, -99}});

    double first = UNTOUCHED;
    double second = UNTOUCHED;
    double third = UNTOUCHED;
    // x and z: exactly two addresses.
    MESH_return_minimum_coordinates(mesh, VERTEX_FIELD_X | VERTEX_FIELD_Z, &first, &second);
    EXPECT_EQ(first, -1.0);
    EXPECT_EQ(second, -300.0);
    // y and v.
    MESH_return_maximum_coordinates(mesh, VERTEX_FIELD_Y | VERTEX_FIELD_V, &first, &second);
    EXPECT_EQ(first, 20.0);
    EXPECT_EQ(second, 50.0);
    // Bits above v are ignored and take no address.
    MESH_return_maximum_coordinates(mesh, 32 | 64 | VERTEX_FIELD_U, &third);
    EXPECT_EQ(third, 4.0);
    // All five in order.
    double all[5];
    MESH_return_minimum_coordinates(mesh, 31, &all[0], &all[1], &all[2], &all[3], &all[4]);
    EXPECT_EQ(all[0], -1.0);
    EXPECT_EQ(all[1], -20.0);
    EXPECT_EQ(all[2], -300.0);
    EXPECT_EQ(all[3], -4.0);
    EXPECT_EQ(all[4], -50.0);
    MESH_destroy(mesh);
}

TEST(MeshExtremeCoordinates, ValuesBeyondTheStartValuesAreNotFound)
{
    // A value on the far side of a start value never replaces it: x above
    // 1e8 leaves the minimum at 1e8, y below -1e8 leaves the maximum at -1e8.
    MESH *mesh = MESH_construct();
    add_polygon(mesh, {{2e8, -3e8, 0, false, 0, 0}});
    double x_min = 0;
    double y_max = 0;
    MESH_return_minimum_coordinates(mesh, VERTEX_FIELD_X, &x_min);
    MESH_return_maximum_coordinates(mesh, VERTEX_FIELD_Y, &y_max);
    EXPECT_EQ(x_min, MINIMUM_START);
    EXPECT_EQ(y_max, MAXIMUM_START);
    MESH_destroy(mesh);
}

TEST(MeshExtremeCoordinates, UnorderedValuesReplaceAMinimumButNotAMaximum)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    MESH *mesh = MESH_construct();
    // Walk order: the second polygon added comes first.
    add_polygon(mesh, {{nan, 0, 0, false, 0, 0}});
    add_polygon(mesh, {{1, 0, 0, false, 0, 0}});
    double low = 0;
    double high = 0;
    MESH_return_minimum_coordinates(mesh, VERTEX_FIELD_X, &low);
    MESH_return_maximum_coordinates(mesh, VERTEX_FIELD_X, &high);
    EXPECT_TRUE(std::isnan(low));
    EXPECT_EQ(high, 1.0);

    // Any value after an unordered minimum replaces it in turn.
    MESH *reordered = MESH_construct();
    add_polygon(reordered, {{5, 0, 0, false, 0, 0}});
    add_polygon(reordered, {{nan, 0, 0, false, 0, 0}}); // NaN first, then 5
    MESH_return_minimum_coordinates(reordered, VERTEX_FIELD_X, &low);
    EXPECT_EQ(low, 5.0);
    MESH_destroy(reordered);
    MESH_destroy(mesh);
}

TEST(MeshExtremeCoordinates, WithoutAnOutputTheMeshIsNotRead)
{
    // A null mesh is harmless when there is nowhere to write.
    MESH_return_minimum_coordinates(nullptr, 0);
    MESH_return_maximum_coordinates(nullptr, VERTEX_FIELD_X | VERTEX_FIELD_U, nullptr, nullptr);
    DLL_MESH_return_minimum_UVcoordinates(nullptr, nullptr, nullptr);
    SUCCEED();
}

TEST(MeshExtentsDeathTest, NullRecordsEndTheProcess)
{
    MESH *mesh = MESH_construct();
    VECTOR corner{};
    double value = 0;
    EXPECT_FATAL(MESH_return_minimum_coordinates(nullptr, VERTEX_FIELD_X, &value),
                 "MESH_return_minimum_coordinates: null input pointer!");
    EXPECT_FATAL(MESH_return_maximum_coordinates(nullptr, VERTEX_FIELD_Y | VERTEX_FIELD_Z, nullptr, &value),
                 "MESH_return_maximum_coordinates: null input pointer!");
    EXPECT_FATAL(DLL_MESH_return_minimum_UVcoordinates(nullptr, &value, nullptr),
                 "MESH_return_minimum_coordinates: null input pointer!");
    EXPECT_FATAL(MESH_get_bounding_box(nullptr, &corner, &corner), "MESH_get_bounding_box: null input pointer!");
    EXPECT_FATAL(MESH_get_bounding_box(mesh, nullptr, &corner), "MESH_get_bounding_box: null input pointer!");
    EXPECT_FATAL(MESH_get_bounding_box(mesh, &corner, nullptr), "MESH_get_bounding_box: null input pointer!");
    EXPECT_FATAL(MESH_get_bounding_sphere(nullptr, &corner, &value), "MESH_get_bounding_sphere: null input pointer!");
    EXPECT_FATAL(MESH_get_bounding_sphere(mesh, nullptr, &value), "MESH_get_bounding_sphere: null input pointer!");
    EXPECT_FATAL(MESH_get_bounding_sphere(mesh, &corner, nullptr), "MESH_get_bounding_sphere: null input pointer!");
    MESH_destroy(mesh);
}

} // namespace
