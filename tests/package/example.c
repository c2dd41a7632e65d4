/*
 * Builds a mesh of one box, gives each polygon its normal, and prints the polygon count, average
 * vertices per polygon and bounding sphere radius.
 */
#include "polymesh.h"
#include <stdio.h>

int main(void)
{
    VECTOR lo, hi, centre;
    double radius;
    MESH *mesh = DLL_MESH_construct();
    DLL_VECTOR_initialize(&lo, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&hi, 1.0, 2.0, 3.0);
    DLL_MESH_add_box(mesh, &lo, &hi, 0); /* six quads, faces x max ... z min */

    for (DLLIST *node = mesh->polygons; node; node = node->next) DLL_POLYGON_calculate_normal((POLYGON *)node->entry);

    DLL_MESH_get_bounding_sphere(mesh, &centre, &radius);
    /* The average is returned through a pointer, hence the dereference; six quads give 24 / 6 =
       4.00. */
    printf("%d polygons, %.2f vertices each, sphere radius %.3f\n", DLL_DLLIST_length(mesh->polygons),
           *DLL_MESH_average_vertices_per_polygon(mesh), radius);
    DLL_MESH_destroy(mesh); /* destroys the polygons it alone holds */
    return 0;
}
