// The scene room's opening and conditioning compute each polygon's normal
// once: the library's normal routines are wrapped at link time and count the
// polygons they compute.
#include "frame/console.h"
#include "scene/condition.h"
#include "scene/scene.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>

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

} // namespace
