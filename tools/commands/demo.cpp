// polymesh demo: the library's dump of the demo scene and its extents, using
// only the exported interface.
#include "commands/commands.h"
#include "frame/console.h"
#include "polymesh.h"
#include "scene/scene.h"

// Two library passes over the same demo mesh: first the dump, whose text is itself the result,
// then the measurements, which are collected in local variables and printed afterwards.
int tool_demo(const ToolCall &)
{
    Scene scene;
    tool_demo_scene(&scene);
    {
        // The dump is this command's result.
        LibraryCall library("dumping the scene", nullptr, LibraryText::results);
        DLL_MESH_dump(scene.mesh);
    }

    VECTOR low, high, centre;
    // The measuring calls below write into these vectors, so each one starts from a defined value.
    DLL_VECTOR_initialize(&low, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&high, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&centre, 0.0, 0.0, 0.0);
    double radius = 0.0;
    double u = 0.0;
    double v = 0.0;
    {
        // This object lives only to the end of its block, so the library call is over before the
        // first figure is printed.
        LibraryCall library("measuring the scene");
        DLL_MESH_get_bounding_box(scene.mesh, &low, &high);
        DLL_MESH_get_bounding_sphere(scene.mesh, &centre, &radius);
        DLL_MESH_return_minimum_UVcoordinates(scene.mesh, &u, &v);
    }

    tool_print("\n\nBounding box:    min (%.3f, %.3f, %.3f)  max (%.3f, %.3f, %.3f)\n", low.x, low.y, low.z, high.x,
               high.y, high.z);
    tool_print("Bounding sphere: centre (%.3f, %.3f, %.3f)  radius %.3f\n", centre.x, centre.y, centre.z, radius);
    tool_print("Minimum UV:      u %.3f  v %.3f (no texture coordinates give 100000000)\n", u, v);
    return TOOL_DONE;
}
