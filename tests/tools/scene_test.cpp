// The scene room's opening and conditioning compute each polygon's normal
// once: the library's normal routines are wrapped at link time and count the
// polygons they compute. The polygons that would block consolidation are
// found in list order however the list is shared out.
#include "frame/console.h"
#include "scene/condition.h"
#include "scene/convex.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace {

int normals_computed = 0;

} // namespace

extern "C" {
void __real_DLL_POLYGON_calculate_normal(POLYGON *polygon);
void __real_DLL_MESH_calculate_polygon_normals(MESH *mesh);

void __wrap_DLL_POLYGON_calculate_normal(POLYGON *polygon)
{
    ++normals_computed;
    __real_DLL_POLYGON_calculate_normal(polygon);
}

void __wrap_DLL_MESH_calculate_polygon_normals(MESH *mesh)
{
    normals_computed += DLL_DLLIST_length(mesh->polygons);
    __real_DLL_MESH_calculate_polygon_normals(mesh);
}
}

namespace {

struct OpenCase {
    const char *name;
    std::string argument;
    bool opened; // through tool_open_scene (normals on opening), else tool_load_scene
};

void PrintTo(const OpenCase &open, std::ostream *out)
{
    *out << open.name;
}

class NormalsOnce : public ::testing::TestWithParam<OpenCase> {
protected:
    static void SetUpTestSuite() { tool_console_start(std::tmpfile()); }
};

TEST_P(NormalsOnce, OpeningAndConditioningComputeEachNormalOnce)
{
    const OpenCase &open = GetParam();
    normals_computed = 0;
    Scene scene;
    if (open.opened)
        ASSERT_TRUE(tool_open_scene(open.argument.c_str(), &scene));
    else
        ASSERT_TRUE(tool_load_scene(open.argument.c_str(), nullptr, &scene));
    const int polygons = tool_polygon_count(scene.mesh);
    ASSERT_GT(polygons, 0);
    EXPECT_EQ(normals_computed, open.opened ? polygons : 0);
    EXPECT_EQ(scene.has_normals, open.opened);

    tool_condition_mesh(&scene, ConditionSettings{}, nullptr);
    EXPECT_EQ(normals_computed, polygons);
    EXPECT_TRUE(scene.has_normals);
}

INSTANTIATE_TEST_SUITE_P(Scenes, NormalsOnce,
                         ::testing::Values(OpenCase{"demo", "demo", true},
                                           OpenCase{"file", POLYMESH_EXAMPLES_DIR "/scene.3ds", true},
                                           OpenCase{"file_loaded", POLYMESH_EXAMPLES_DIR "/scene.3ds", false}),
                         [](const ::testing::TestParamInfo<OpenCase> &info) { return std::string(info.param.name); });

// A mesh of many triangles with a concave quadrilateral now and then, and a
// triangle whose stored normal points the wrong way: the blocking polygons
// come back in list order, whatever part of the list they lie in.
TEST(BlockingPolygons, FoundInListOrderAcrossAMeshSharedOut)
{
    MESH *mesh = DLL_MESH_construct();
    std::vector<POLYGON *> blocking;
    auto add = [&](std::initializer_list<std::array<double, 3>> corners) {
        POLYGON *polygon = DLL_POLYGON_construct();
        for (const auto &c : corners) {
            VECTOR at;
            DLL_VECTOR_initialize(&at, c[0], c[1], c[2]);
            DLL_POLYGON_add_vertex(polygon, DLL_VERTEX_construct(&at), polygon->vertices);
        }
        DLL_POLYGON_calculate_normal(polygon);
        DLL_MESH_add_polygon(mesh, polygon);
        return polygon;
    };
    for (int i = 0; i < 70000; ++i) {
        double x = i;
        if (i % 9973 == 17) {
            blocking.push_back(add({{x, 0, 0}, {x + 2, 0, 0}, {x + 1, 0.2, 0}, {x + 1, 1, 0}}));
        } else if (i % 12007 == 5) {
            POLYGON *turned = add({{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
            turned->normal.z = -turned->normal.z;
            blocking.push_back(turned);
        } else {
            add({{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}});
        }
    }
    // The mesh lists the newest first.
    std::vector<POLYGON *> expected(blocking.rbegin(), blocking.rend());
    EXPECT_EQ(tool_blocking_polygons(mesh, 0.5, 0), expected);
    DLL_MESH_destroy(mesh);
}

} // namespace
