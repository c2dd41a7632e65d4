/* A host written in strict C99 against the shared library: the header must
   compile with -std=c99 -pedantic, and the records read as plain C. */
#include "polymesh.h"

#include <stddef.h>
#include <stdio.h>

/* A polygon's vertices form a closed ring, so the walk ends on coming back to the first vertex,
   not on a null link. The body runs before that test, hence the earlier skip of polygons without
   vertices. */
static int count_vertices(const MESH *mesh)
{
    int count = 0;
    const DLLIST *node;
    for (node = mesh->polygons; node != NULL; node = node->next) {
        const POLYGON *polygon = (const POLYGON *)node->entry;
        const VERTEX *vertex = polygon->vertices;
        if (vertex == NULL) continue;
        do {
            ++count;
            vertex = vertex->next;
        } while (vertex != polygon->vertices);
    }
    return count;
}

int main(void)
{
    VECTOR min, max;
    MESH *mesh;
    unsigned char *block;
    int i, failures = 0;

    if (DllEntryPoint(NULL, 1, NULL) != 1) ++failures;

    block = (unsigned char *)DLL_MEM_alloc(3, 4);
    if (block == NULL) ++failures;
    /* Three elements of four bytes make 12 bytes, and each must read zero. The null test in the
       condition keeps a failed allocation a counted failure rather than a crash. */
    for (i = 0; block != NULL && i < 12; ++i)
        if (block[i] != 0) ++failures;
    DLL_MEM_free(block);
    DLL_MEM_free(NULL);

    DLL_VECTOR_initialize(&min, 0.0, 0.0, 0.0);
    DLL_VECTOR_initialize(&max, 1.0, 2.0, 3.0);
    mesh = DLL_MESH_construct();
    DLL_MESH_add_box(mesh, &min, &max, 0);
    if (mesh->type != MESH_TYPE || DLL_DLLIST_length(mesh->polygons) != 6) ++failures;
    /* Six faces with four corners each give 6 * 4 = 24, so corners that faces share are counted
       once per face; the average below is 24 / 6 = 4.0. */
    if (count_vertices(mesh) != 24) ++failures;
    if (*DLL_MESH_average_vertices_per_polygon(mesh) != 4.0) ++failures;
    DLL_MESH_destroy(mesh);

    if (failures != 0) printf("%d checks failed\n", failures);
    /* The count is folded to 0 or 1 because many systems keep only the low eight bits of an exit
       status, where 256 would read as success. */
    return failures == 0 ? 0 : 1;
}
