// polymesh demo: builds a box, computes its face normals, dumps it and
// prints its extents, using only the exported interface.
#include "polymesh.h"
#include "polymesh_tool.h"

#include <cstdio>

int tool_demo(int argc, char **argv)
{
    (void)argc;
    (void)argv;

    MESH *mesh = DLL_MESH_construct();
    VECTOR min;
    VECTOR max;
    // The box measures 5 by 7 by 9, different on each axis, so mixed-up axes would show in the
    // printed extents.
    DLL_VECTOR_initialize(&min, -1.0, -2.0, -3.0);
    DLL_VECTOR_initialize(&max, 4.0, 5.0, 6.0);
    DLL_MESH_add_box(mesh, &min, &max, 0);
    // The normals are calculated before the dump, so the polygons already have them when it runs.
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        DLL_POLYGON_calculate_normal(static_cast<POLYGON *>(node->entry));
    }

    DLL_MESH_dump(mesh);

    VECTOR low;
    VECTOR high;
    // The outputs start from known zeros, as do the centre, radius and texture coordinates further
    // down.
    DLL_VECTOR_initialize(&low, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&high, 0.0, 0.0, 0.0);
    DLL_MESH_get_bounding_box(mesh, &low, &high);
    VECTOR centre;
    DLL_VECTOR_initialize(&centre, 0.0, 0.0, 0.0);
    double radius = 0.0;
    DLL_MESH_get_bounding_sphere(mesh, &centre, &radius);
    double u = 0.0;
    double v = 0.0;
    DLL_MESH_return_minimum_UVcoordinates(mesh, &u, &v);

    // The leading blank lines set the summary apart from the dump above it.
    std::printf("\n\nBounding box:    min (%.3f, %.3f, %.3f)  max (%.3f, %.3f, %.3f)\n", low.x, low.y, low.z, high.x,
                high.y, high.z);
    std::printf("Bounding sphere: centre (%.3f, %.3f, %.3f)  radius %.3f\n", centre.x, centre.y, centre.z, radius);
    std::printf("Minimum UV:      u %.3f  v %.3f (no texture coordinates give 100000000)\n", u, v);

    DLL_MESH_destroy(mesh);
    return 0;
}
