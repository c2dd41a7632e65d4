/* A Windows host of polymesh.dll (32-bit or 64-bit, as built), as a
   third-party program sees it: it loads the DLL at run time, resolves every
   export by its name and by its ordinal, drives a pipeline through the
   exports and reads the records' fields directly.

   Each section runs in a child process (this program started again with the
   section's name), so one section that ends its process through the library's
   fatal-error path cannot hide the others, and the fatal path itself can be
   checked from outside: its report on standard output and its exit status.

   Usage: host_test [section]. Without a section it runs them all and ends
   with "host: N passed, N failed". */
#include "polymesh.h"

#include <windows.h>

#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* ---- the export table as a host expects it ------------------------------ */

/* Every operation at its ordinal; its export name is "DLL_" + operation, with
   one more leading underscore in the 32-bit DLL (see EXPORT_PREFIX). */
#define POLYMESH_EXPORTS(X)                                                                     \
    X(1, MESH_construct) X(2, MESH_destroy) X(3, MESH_add_polygon) X(4, MESH_remove_polygon)    \
    X(5, MESH_add_box) X(6, MESH_merge_mesh) X(7, MESH_substitute_material)                     \
    X(8, MESH_get_bounding_box) X(9, MESH_get_bounding_sphere)                                  \
    X(10, MESH_calculate_polygon_normals) X(11, MESH_build_unique_vertex_list)                  \
    X(12, MESH_build_unique_normal_list) X(13, MESH_build_unique_vertex_normal_list)            \
    X(14, MESH_average_vertices_per_polygon) X(15, MESH_report_coordinate_range_violations)     \
    X(16, MESH_link_vertex_to_adjacent) X(17, MESH_link_all_adjacent_polygons)                  \
    X(18, MESH_unlink_all_polygons) X(19, MESH_unlink_non_coplanar_polygons)                    \
    X(20, MESH_unlink_polygons_separated_by_visible_edges)                                      \
    X(21, MESH_unlink_polygons_with_different_materials)                                        \
    X(22, MESH_unlink_polygons_with_discontinuous_texture_coordinates)                          \
    X(23, MESH_unlink_polygons_with_different_colors) X(24, MESH_remove_coinstant_polygon_vertices) \
    X(25, MESH_consolidate_into_convex_polygons) X(26, MESH_split_polygons_exceeding_max_sides) \
    X(27, MESH_consolidate_collinear_polygon_edges) X(28, MESH_partition_with_plane)            \
    X(29, MESH_partition_with_3D_grid) X(30, MESH_subdivide_using_3D_grid) X(31, MESH_dump)     \
    X(32, MESH_report_clear_line) X(33, BSPTREE_construct_best) X(34, BSPTREE_construct)        \
    X(35, BSPTREE_destroy) X(36, CELL_construct) X(37, CELL_destroy) X(38, POLYGON_construct)   \
    X(39, POLYGON_destroy) X(40, POLYGON_duplicate) X(41, POLYGON_add_vertex)                   \
    X(42, POLYGON_remove_vertex) X(43, POLYGON_vertex_count) X(44, POLYGON_copy_attributes)     \
    X(45, POLYGON_assign_orientation) X(46, POLYGON_assign_material)                            \
    X(47, POLYGON_calculate_normal) X(48, POLYGON_consolidate_convex)                           \
    X(49, POLYGON_side_of_plane) X(50, POLYGON_partition_with_plane)                            \
    X(51, POLYGON_intersects_box) X(52, POLYGON_intersects_polygon) X(53, VERTEX_construct)     \
    X(54, VERTEX_destroy) X(55, VERTEX_duplicate) X(56, VERTEX_link) X(57, VERTEX_unlink)       \
    X(58, VERTEX_assign_texture_coordinates) X(59, VERTEX_assign_color)                         \
    X(60, VERTEX_assign_visibility) X(61, VERTEX_interpolate_attributes)                        \
    X(62, VERTEX_compare_texture_coordinates) X(63, VERTEX_compare_colors)                      \
    X(64, VERTEX_edge_intersects_plane) X(65, VECTOR_construct) X(66, VECTOR_initialize)        \
    X(67, VECTOR_destroy) X(68, VECTOR_compare) X(69, VECTOR_inside_box) X(70, VECTOR_subtract) \
    X(71, VECTOR_add) X(72, VECTOR_cross_product) X(73, VECTOR_dot_product)                     \
    X(74, VECTOR_magnitude) X(75, VECTOR_classify_angle) X(76, VECTOR_segments_intersect)       \
    X(77, VECTOR_side_of_plane) X(78, MATERIAL_construct) X(79, MATERIAL_destroy)               \
    X(80, MATERIAL_duplicate) X(81, MATERIAL_assign_texture_map) X(82, MATERIAL_assign_color)   \
    X(83, MATERIAL_add_polygon) X(84, MATERIAL_remove_polygon) X(85, MATERIAL_add_to_list)      \
    X(86, MATERIAL_remove_from_list) X(87, MATERIAL_retrieve_from_list)                         \
    X(88, MATERIAL_destroy_list) X(89, DLLIST_add_entry) X(90, DLLIST_add_unique_entry)         \
    X(91, DLLIST_remove_entry) X(92, DLLIST_length) X(93, DLLIST_merge_list)                    \
    X(94, DLLIST_retrieve_nth_entry) X(95, DLLIST_index_list) X(96, DLLIST_order)               \
    X(97, DLLIST_destroy) X(98, ASC_load_mesh) X(99, ASC_count_mesh_objects)                    \
    X(100, ASC_get_mesh_object_names) X(101, MLI_get_material_attributes)                       \
    X(102, _3DS_load_mesh) X(103, _3DS_count_mesh_objects) X(104, _3DS_get_mesh_object_names)   \
    X(105, MESH_return_minimum_UVcoordinates) X(106, MESH_offset_UVcoordinates)                 \
    X(107, MEM_alloc) X(108, MEM_free)

#define ENTRY_ORDINAL 109
/* 64-bit C names carry no decoration; 32-bit ones a leading underscore, and
   the standard-call entry routine the size of its arguments. */
#if defined(_WIN64)
#define EXPORT_PREFIX "DLL_"
#define ENTRY_NAME "DllEntryPoint"
#else
#define EXPORT_PREFIX "_DLL_"
#define ENTRY_NAME "_DllEntryPoint@12"
#endif

/* Typed pointers, one per export: the header's own declarations give the
   argument lists and the cdecl convention. */
static struct {
#define DECLARE_POINTER(ordinal, name) __typeof__(DLL_##name) *name;
    POLYMESH_EXPORTS(DECLARE_POINTER)
#undef DECLARE_POINTER
    __typeof__(DllEntryPoint) *entry;
} api;

static HMODULE library;

/* ---- checks ----------------------------------------------------------------- */

static int failed_checks;

#define CHECK(condition) check_that((condition) ? 1 : 0, #condition, __LINE__)

static int check_that(int ok, const char *text, int line)
{
    if (!ok) {
        printf("\n  check failed (line %d): %s\n", line, text);
        ++failed_checks;
    }
    return ok;
}

static int close_to(double a, double b) { return fabs(a - b) <= 1e-9; }

static int at(const VECTOR *v, double x, double y, double z)
{
    return close_to(v->x, x) && close_to(v->y, y) && close_to(v->z, z);
}

/* ---- loading the DLL ----------------------------------------------------------- */

/* Function addresses are compared and stored as this neutral type, which
   converts to and from every function pointer type. */
typedef void (*ANY_FUNCTION)(void);

static ANY_FUNCTION by_ordinal(int ordinal) { return (ANY_FUNCTION)GetProcAddress(library, MAKEINTRESOURCEA(ordinal)); }

static ANY_FUNCTION by_name(const char *name) { return (ANY_FUNCTION)GetProcAddress(library, name); }

/* Returns 0 when the export is found by ordinal and, with verify set, under
   its name at the same address; otherwise says what is wrong and returns 1. */
static int compare_export(int ordinal, const char *name, ANY_FUNCTION numbered, int verify)
{
    ANY_FUNCTION named = verify ? by_name(name) : numbered;
    const char *fault = numbered == NULL ? "no export at this ordinal"
                        : named == NULL  ? "no export of this name"
                        : named != numbered ? "name and ordinal give different functions"
                                            : NULL;
    if (fault == NULL) return 0;
    printf("\n  export %d %s: %s\n", ordinal, name, fault);
    return 1;
}

/* Loads polymesh.dll from this program's directory and fills the table of
   pointers by ordinal. With verify set, each export must also be found under
   its name at the same address; the number of faults is returned. */
static int load_library(int verify)
{
    int faults = 0;
    library = LoadLibraryA("polymesh.dll");
    if (library == NULL) {
        printf("LoadLibrary(polymesh.dll) failed: error %lu\n", (unsigned long)GetLastError());
        exit(4);
    }
#define RESOLVE(ordinal, name)                                                      \
    {                                                                               \
        ANY_FUNCTION numbered = by_ordinal(ordinal);                                \
        faults += compare_export(ordinal, EXPORT_PREFIX #name, numbered, verify);    \
        api.name = (__typeof__(api.name))numbered;                                  \
    }
    POLYMESH_EXPORTS(RESOLVE)
#undef RESOLVE
    {
        ANY_FUNCTION numbered = by_ordinal(ENTRY_ORDINAL);
        faults += compare_export(ENTRY_ORDINAL, ENTRY_NAME, numbered, verify);
        api.entry = (__typeof__(api.entry))numbered;
    }
    if (faults != 0 && !verify) exit(4);
    return faults;
}

/* ---- reading records -------------------------------------------------------------- */

static int ring_length(const POLYGON *polygon)
{
    int count = 0;
    const VERTEX *vertex = polygon->vertices;
    if (vertex == NULL) return 0;
    do {
        ++count;
        vertex = vertex->next;
    } while (vertex != polygon->vertices && count < 1000);
    return count;
}

static POLYGON *polygon_at(const MESH *mesh, int n)
{
    return (POLYGON *)api.DLLIST_retrieve_nth_entry(mesh->polygons, n);
}

/* Number of vertices of the mesh whose edge is linked to a neighbour. */
static int linked_edges(const MESH *mesh)
{
    int count = 0;
    const DLLIST *node;
    for (node = mesh->polygons; node != NULL; node = node->next) {
        const POLYGON *polygon = (const POLYGON *)node->entry;
        const VERTEX *vertex = polygon->vertices;
        int i, n = ring_length(polygon);
        for (i = 0; i < n; ++i, vertex = vertex->next)
            if (vertex->adjacent != NULL) ++count;
    }
    return count;
}

static int count_nodes(const BSPTREE *node)
{
    return node == NULL ? 0 : 1 + count_nodes(node->front) + count_nodes(node->back);
}

static VECTOR vector(double x, double y, double z)
{
    VECTOR v;
    api.VECTOR_initialize(&v, x, y, z);
    return v;
}

static MESH *box_mesh(double x, double y, double z)
{
    VECTOR lo = vector(0.0, 0.0, 0.0), hi = vector(x, y, z);
    MESH *mesh = api.MESH_construct();
    api.MESH_add_box(mesh, &lo, &hi, 0);
    return mesh;
}

/* A polygon from corner coordinates, in ring order. */
static POLYGON *polygon_from(const double (*corners)[3], int count)
{
    POLYGON *polygon = api.POLYGON_construct();
    int i;
    for (i = 0; i < count; ++i) {
        VECTOR position = vector(corners[i][0], corners[i][1], corners[i][2]);
        api.POLYGON_add_vertex(polygon, api.VERTEX_construct(&position), polygon->vertices);
    }
    return polygon;
}

/* ---- writing scene files ---------------------------------------------------------- */

/* A chunk file under construction: chunks open and close like brackets, and
   closing one writes its length into its header. */
typedef struct {
    unsigned char bytes[4096];
    size_t size;
    size_t open[16];
    int depth;
} CHUNK_WRITER;

static void put_bytes(CHUNK_WRITER *w, const void *data, size_t count)
{
    memcpy(w->bytes + w->size, data, count);
    w->size += count;
}

static void put_u16(CHUNK_WRITER *w, unsigned value)
{
    unsigned char b[2] = {(unsigned char)(value & 0xFF), (unsigned char)(value >> 8)};
    put_bytes(w, b, 2);
}

static void put_float(CHUNK_WRITER *w, float value)
{
    unsigned char b[4];
    uint32_t bits;
    memcpy(&bits, &value, 4);
    b[0] = (unsigned char)bits;
    b[1] = (unsigned char)(bits >> 8);
    b[2] = (unsigned char)(bits >> 16);
    b[3] = (unsigned char)(bits >> 24);
    put_bytes(w, b, 4);
}

static void put_text(CHUNK_WRITER *w, const char *text) { put_bytes(w, text, strlen(text) + 1); }

static void begin(CHUNK_WRITER *w, unsigned id)
{
    static const unsigned char no_length[4] = {0, 0, 0, 0};
    w->open[w->depth++] = w->size;
    put_u16(w, id);
    put_bytes(w, no_length, 4);
}

static void end(CHUNK_WRITER *w)
{
    size_t start = w->open[--w->depth];
    uint32_t length = (uint32_t)(w->size - start);
    int i;
    for (i = 0; i < 4; ++i) w->bytes[start + 2 + i] = (unsigned char)(length >> (8 * i));
}

static void material_block(CHUNK_WRITER *w, const char *name, unsigned r, unsigned g, unsigned b, const char *map)
{
    unsigned char rgb[3];
    rgb[0] = (unsigned char)r;
    rgb[1] = (unsigned char)g;
    rgb[2] = (unsigned char)b;
    begin(w, 0xAFFF);
    begin(w, 0xA000), put_text(w, name), end(w);
    begin(w, 0xA010), begin(w, 0x0011), put_bytes(w, rgb, 3), end(w), end(w);
    begin(w, 0xA200), begin(w, 0xA300), put_text(w, map), end(w), end(w);
    end(w);
}

static void write_file(const char *name, const void *data, size_t size)
{
    FILE *file = fopen(name, "wb");
    if (file == NULL || fwrite(data, 1, size, file) != size || fclose(file) != 0) {
        printf("cannot write %s\n", name);
        exit(4);
    }
}

/* ---- sections ------------------------------------------------------------------------- */

/* Names the DLL must not export: the other width's spelling of its exports,
   the internal names and the runtime's entry routine. */
static const char *const unexported_names[] = {
#if defined(_WIN64)
    "_DLL_MESH_construct", "_DllEntryPoint@12",
#else
    "DLL_MESH_construct", "DllEntryPoint",
#endif
    "MESH_construct", "DllMain", "DllMain@12"};

/* The entry routine answers every loader reason with success under the
   standard-call convention; no other names are exported. */
static void section_exports(void)
{
    uint32_t reason;
    size_t i;
    for (reason = 0; reason < 4; ++reason) CHECK(api.entry(library, reason, NULL) == 1);
    CHECK(by_ordinal(0) == NULL);
    CHECK(by_ordinal(ENTRY_ORDINAL + 1) == NULL);
    for (i = 0; i < sizeof unexported_names / sizeof unexported_names[0]; ++i)
        if (!CHECK(by_name(unexported_names[i]) == NULL)) printf("  exported: %s\n", unexported_names[i]);
}

static void section_memory_and_cells(void)
{
    unsigned char *block = (unsigned char *)api.MEM_alloc(3, 4);
    VECTOR a = vector(3.0, 4.0, 0.0), b = vector(1.0, 2.0, 2.0);
    double *first, *second;
    int i, zero = 1;
    CHECK(block != NULL);
    for (i = 0; block != NULL && i < 12; ++i) zero = zero && block[i] == 0;
    CHECK(zero);
    api.MEM_free(block);
    api.MEM_free(NULL);

    first = api.VECTOR_magnitude(&a);
    CHECK(close_to(*first, 5.0));
    CHECK(close_to(*api.VECTOR_dot_product(&a, &b), 11.0));
    CHECK(close_to(*first, 5.0));
    second = api.VECTOR_magnitude(&b);
    CHECK(second == first && close_to(*second, 3.0));
    CHECK(a.type == VECTOR_TYPE && a.index == -1 && a.count == 0);
}

/* The box's records as a host reads them: tags, rings, references, and the
   list in newest-first order. */
static void section_box(void)
{
    MESH *mesh = box_mesh(1.0, 2.0, 3.0);
    VECTOR lo, hi;
    double *average;
    const DLLIST *node;
    int flat[3] = {0, 0, 0};

    CHECK(mesh->type == MESH_TYPE && mesh->index == 0 && mesh->reserved == 0);
    CHECK(api.DLLIST_length(mesh->polygons) == 6);
    CHECK(mesh->polygons->prev == NULL);
    for (node = mesh->polygons; node != NULL; node = node->next) {
        const POLYGON *polygon = (const POLYGON *)node->entry;
        const VERTEX *vertex = polygon->vertices;
        int i, same[3] = {1, 1, 1};
        if (node->next != NULL) CHECK(node->next->prev == node);
        CHECK(polygon->type == POLYGON_TYPE && polygon->references == 1 && polygon->material == NULL);
        CHECK((polygon->flags & POLYGON_FLAG_ORIENTATION) == 0);
        CHECK(at(&polygon->normal, 0.0, 0.0, 0.0));
        if (!CHECK(ring_length(polygon) == 4)) continue;
        for (i = 0; i < 4; ++i, vertex = vertex->next) {
            CHECK(vertex->type == VERTEX_TYPE && vertex->polygon == polygon && vertex->next->prev == vertex);
            CHECK(vertex->adjacent == NULL && vertex->attributes == 0);
            CHECK((vertex->position.x == 0.0 || vertex->position.x == 1.0) &&
                  (vertex->position.y == 0.0 || vertex->position.y == 2.0) &&
                  (vertex->position.z == 0.0 || vertex->position.z == 3.0));
            same[0] = same[0] && vertex->position.x == polygon->vertices->position.x;
            same[1] = same[1] && vertex->position.y == polygon->vertices->position.y;
            same[2] = same[2] && vertex->position.z == polygon->vertices->position.z;
        }
        for (i = 0; i < 3; ++i) flat[i] += same[i];
    }
    CHECK(flat[0] == 2 && flat[1] == 2 && flat[2] == 2);

    average = api.MESH_average_vertices_per_polygon(mesh);
    CHECK(close_to(*average, 4.0));
    CHECK(api.MESH_average_vertices_per_polygon(mesh) == average);
    api.MESH_get_bounding_box(mesh, &lo, &hi);
    CHECK(at(&lo, 0.0, 0.0, 0.0) && at(&hi, 1.0, 2.0, 3.0));
    api.MESH_destroy(mesh);
}

/* Normals are unit vectors pointing out of the box. */
static void section_normals(void)
{
    MESH *mesh = box_mesh(1.0, 2.0, 3.0);
    VECTOR sum = vector(0.0, 0.0, 0.0);
    const DLLIST *node;
    api.MESH_calculate_polygon_normals(mesh);
    for (node = mesh->polygons; node != NULL; node = node->next) {
        POLYGON *polygon = (POLYGON *)node->entry;
        VECTOR centre = vector(0.5, 1.0, 1.5), outward;
        api.VECTOR_subtract(&polygon->vertices->position, &centre, &outward);
        CHECK(close_to(*api.VECTOR_magnitude(&polygon->normal), 1.0));
        CHECK(*api.VECTOR_dot_product(&polygon->normal, &outward) > 0.0);
        api.VECTOR_add(&sum, &polygon->normal, &sum);
    }
    CHECK(at(&sum, 0.0, 0.0, 0.0));
    api.MESH_destroy(mesh);
}

/* A box has 8 distinct corners and 6 distinct normals; the smoothed normal at
   a corner is the mean of three perpendicular unit normals. */
static void section_unique_lists(void)
{
    MESH *mesh = box_mesh(1.0, 2.0, 3.0);
    DLLIST *vertices, *normals, *smooth;
    const DLLIST *node;
    int i;
    api.MESH_calculate_polygon_normals(mesh);

    vertices = api.MESH_build_unique_vertex_list(mesh, VERTEX_FIELD_X | VERTEX_FIELD_Y | VERTEX_FIELD_Z, 0.0);
    CHECK(api.DLLIST_length(vertices) == 8);
    for (node = vertices, i = 7; node != NULL; node = node->next, --i)
        CHECK(((const VERTEX *)node->entry)->type == VERTEX_TYPE && ((const VERTEX *)node->entry)->index == i);
    for (node = mesh->polygons; node != NULL; node = node->next) {
        const POLYGON *polygon = (const POLYGON *)node->entry;
        const VERTEX *vertex = polygon->vertices;
        int k;
        for (k = 0; k < 4; ++k, vertex = vertex->next) {
            const VERTEX *representative =
                (const VERTEX *)api.DLLIST_retrieve_nth_entry(vertices, 7 - vertex->index);
            CHECK(representative != NULL &&
                  at(&representative->position, vertex->position.x, vertex->position.y, vertex->position.z));
        }
    }

    normals = api.MESH_build_unique_normal_list(mesh, 1e-9);
    CHECK(api.DLLIST_length(normals) == 6);

    smooth = api.MESH_build_unique_vertex_normal_list(mesh, vertices);
    CHECK(api.DLLIST_length(smooth) == 8);
    for (node = smooth, i = 7; node != NULL; node = node->next, --i) {
        const VECTOR *normal = (const VECTOR *)node->entry;
        CHECK(normal->type == VECTOR_TYPE && normal->index == i);
        CHECK(close_to(fabs(normal->x), 1.0 / 3.0) && close_to(fabs(normal->y), 1.0 / 3.0) &&
              close_to(fabs(normal->z), 1.0 / 3.0));
    }
    if (smooth != NULL) {
        node = smooth;
        while (node->next != NULL) node = node->next;
        api.MEM_free(node->entry); /* the entry of index 0 starts the block */
    }
    api.DLLIST_destroy(smooth);
    api.DLLIST_destroy(normals);
    api.DLLIST_destroy(vertices);
    api.MESH_destroy(mesh);
}

/* Every edge of a closed box is shared: each vertex's link points at the
   neighbour's corner at the same place, and the mirror link sits on that
   corner's predecessor. Unlinking by normals then frees every edge. */
static void section_linking(void)
{
    MESH *mesh = box_mesh(1.0, 2.0, 3.0);
    const DLLIST *node;
    api.MESH_calculate_polygon_normals(mesh);
    api.MESH_link_all_adjacent_polygons(mesh, 1e-9);
    CHECK(linked_edges(mesh) == 24);
    for (node = mesh->polygons; node != NULL; node = node->next) {
        const POLYGON *polygon = (const POLYGON *)node->entry;
        const VERTEX *vertex = polygon->vertices;
        int k;
        for (k = 0; k < 4; ++k, vertex = vertex->next) {
            const VERTEX *other = vertex->adjacent;
            if (!CHECK(other != NULL)) continue;
            CHECK(other->polygon != polygon);
            CHECK(at(&other->position, vertex->position.x, vertex->position.y, vertex->position.z));
            CHECK(other->prev->adjacent == vertex->next);
        }
    }
    api.MESH_unlink_non_coplanar_polygons(mesh, 1e-3);
    CHECK(linked_edges(mesh) == 0);

    api.MESH_link_all_adjacent_polygons(mesh, 1e-9);
    CHECK(linked_edges(mesh) == 24);
    api.MESH_unlink_all_polygons(mesh);
    CHECK(linked_edges(mesh) == 0);
    api.MESH_destroy(mesh);
}

/* Two unit squares side by side merge into one rectangle that keeps the two
   straight corners; removing collinear corners leaves its four corners. */
static void section_consolidation(void)
{
    static const double left[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    static const double right[4][3] = {{1, 0, 0}, {2, 0, 0}, {2, 1, 0}, {1, 1, 0}};
    MESH *mesh = api.MESH_construct();
    POLYGON *result;
    const VERTEX *vertex;
    int k, corners = 0;
    api.MESH_add_polygon(mesh, polygon_from(left, 4));
    api.MESH_add_polygon(mesh, polygon_from(right, 4));
    api.MESH_calculate_polygon_normals(mesh);
    api.MESH_link_all_adjacent_polygons(mesh, 1e-9);
    CHECK(linked_edges(mesh) == 2);

    api.MESH_consolidate_into_convex_polygons(mesh, 1.0, 1);
    if (!CHECK(api.DLLIST_length(mesh->polygons) == 1)) return;
    result = polygon_at(mesh, 0);
    CHECK(ring_length(result) == 6 && result->references == 1 && linked_edges(mesh) == 0);
    CHECK((result->flags & POLYGON_FLAG_CONSUMED) == 0);

    api.MESH_consolidate_collinear_polygon_edges(mesh, 1.0);
    CHECK(api.DLLIST_length(mesh->polygons) == 1);
    result = polygon_at(mesh, 0);
    if (!CHECK(ring_length(result) == 4)) return;
    for (k = 0, vertex = result->vertices; k < 4; ++k, vertex = vertex->next)
        corners += at(&vertex->position, 0, 0, 0) || at(&vertex->position, 2, 0, 0) || at(&vertex->position, 2, 1, 0) ||
                   at(&vertex->position, 0, 1, 0);
    CHECK(corners == 4);
    api.MESH_destroy(mesh);
}

/* A convex box needs no cuts: every face lies behind every other face's
   plane, so the tree is a chain of back subtrees. Two crossing quads need one
   cut, whichever is the splitter. */
static void section_bsp(void)
{
    static const double floor_quad[4][3] = {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}};
    static const double wall_quad[4][3] = {{1, 0, -1}, {1, 1, -1}, {1, 1, 1}, {1, 0, 1}};
    MESH *mesh = box_mesh(1.0, 2.0, 3.0);
    BSPTREE *tree, *node;
    unsigned index;
    int fronts = 0;
    api.MESH_calculate_polygon_normals(mesh);
    tree = api.BSPTREE_construct(mesh, 0, 1e-9);
    CHECK(count_nodes(tree) == 6 && api.DLLIST_length(mesh->polygons) == 6);
    for (node = tree; node != NULL; node = node->back) {
        fronts += node->front != NULL;
        CHECK(node->reserved == 0 && node->splitter->type == POLYGON_TYPE && node->splitter->references == 1);
    }
    CHECK(fronts == 0);
    api.BSPTREE_destroy(tree);
    tree = api.BSPTREE_construct_best(mesh, 3, 1e-9);
    CHECK(count_nodes(tree) == 6 && api.DLLIST_length(mesh->polygons) == 6);
    api.BSPTREE_destroy(tree);
    api.MESH_destroy(mesh);

    for (index = 0; index < 2; ++index) {
        mesh = api.MESH_construct();
        api.MESH_add_polygon(mesh, polygon_from(floor_quad, 4));
        api.MESH_add_polygon(mesh, polygon_from(wall_quad, 4));
        api.MESH_calculate_polygon_normals(mesh);
        tree = api.BSPTREE_construct(mesh, index, 1e-9);
        CHECK(count_nodes(tree) == 3 && api.DLLIST_length(mesh->polygons) == 3);
        CHECK(tree != NULL && tree->front != NULL && tree->back != NULL);
        api.BSPTREE_destroy(tree);
        api.MESH_destroy(mesh);
    }
}

/* A 1 x 2 x 3 box over a unit grid: six cells. With every face flag set a face
   belongs to each cell it touches, so the references count the cells; with no
   face flag set no face belongs to any, since each lies in a cell's face. */
static void section_grid_cells(void)
{
    MESH *mesh = box_mesh(1.0, 2.0, 3.0);
    VECTOR origin = vector(0.0, 0.0, 0.0), spacing = vector(1.0, 1.0, 1.0);
    DLLIST *cells;
    const DLLIST *node;
    int held = 0, refs_ok = 1;

    cells = api.MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, 0x3F, 1e-9);
    CHECK(api.DLLIST_length(cells) == 6);
    if (cells != NULL) {
        const CELL *head = (const CELL *)cells->entry;
        CHECK(at(&head->min, 0.0, 1.0, 2.0) && at(&head->max, 1.0, 2.0, 3.0));
    }
    for (node = cells; node != NULL; node = node->next) {
        const CELL *cell = (const CELL *)node->entry;
        CHECK(cell->type == CELL_TYPE && cell->face_flags == 0x3F && cell->reserved == 0);
        CHECK(cell->min.type == VECTOR_TYPE && cell->min.index == -1 && cell->max.count == 0);
        CHECK(close_to(cell->max.x - cell->min.x, 1.0) && close_to(cell->max.y - cell->min.y, 1.0) &&
              close_to(cell->max.z - cell->min.z, 1.0));
        CHECK(cell->mesh != NULL && cell->mesh->type == MESH_TYPE);
        held += api.DLLIST_length(cell->mesh->polygons);
    }
    CHECK(held == 22);
    for (node = mesh->polygons; node != NULL; node = node->next) {
        const POLYGON *polygon = (const POLYGON *)node->entry;
        const VERTEX *v = polygon->vertices;
        int expected = v->position.x == v->next->position.x && v->position.x == v->next->next->position.x ? 7
                       : v->position.y == v->next->position.y && v->position.y == v->next->next->position.y ? 4
                                                                                                              : 3;
        refs_ok = refs_ok && polygon->references == expected;
    }
    CHECK(refs_ok);
    for (node = cells; node != NULL; node = node->next) api.CELL_destroy((CELL *)node->entry);
    api.DLLIST_destroy(cells);
    for (node = mesh->polygons, refs_ok = 1; node != NULL; node = node->next)
        refs_ok = refs_ok && ((const POLYGON *)node->entry)->references == 1;
    CHECK(refs_ok);

    cells = api.MESH_subdivide_using_3D_grid(mesh, &origin, &spacing, 0, 1e-9);
    for (node = cells, held = 0; node != NULL; node = node->next) {
        held += api.DLLIST_length(((const CELL *)node->entry)->mesh->polygons);
        api.CELL_destroy((CELL *)node->entry);
    }
    api.DLLIST_destroy(cells);
    CHECK(held == 0);

    /* Cutting: the plane x = 0.5 halves the four faces it crosses; the grid
       then leaves no face straddling a unit plane. */
    api.MESH_partition_with_plane(mesh, 1.0, 0.0, 0.0, -0.5, 1e-9);
    CHECK(api.DLLIST_length(mesh->polygons) == 10);
    api.MESH_destroy(mesh);
    mesh = box_mesh(1.0, 2.0, 3.0);
    api.MESH_partition_with_3D_grid(mesh, &origin, &spacing, 1e-9);
    CHECK(api.DLLIST_length(mesh->polygons) == 22);
    api.MESH_destroy(mesh);
}

/* A scene with one material and two objects, one of them a triangle mesh
   with texture coordinates and a face-material group. */
static void section_load_3ds(void)
{
    CHUNK_WRITER w;
    MESH *mesh = api.MESH_construct();
    DLLIST *materials = NULL;
    MATERIAL *red;
    POLYGON *polygon;
    const VERTEX *vertex;
    char *names[2] = {NULL, NULL};
    static const unsigned char red_color[4] = {0, 200, 100, 50};
    static const float points[3][3] = {{0, 0, 0}, {4, 0, 0}, {1, 2, 3}};
    static const int visible[3] = {1, 0, 1};
    int i;

    memset(&w, 0, sizeof w);
    begin(&w, 0x4D4D);
    begin(&w, 0x3D3D);
    material_block(&w, "RED", 200, 100, 50, "red.tga");
    begin(&w, 0x4000), put_text(&w, "LAMP"), end(&w);
    begin(&w, 0x4000);
    put_text(&w, "TRI");
    begin(&w, 0x4100);
    begin(&w, 0x4110);
    put_u16(&w, 3);
    for (i = 0; i < 3; ++i) put_float(&w, points[i][0]), put_float(&w, points[i][1]), put_float(&w, points[i][2]);
    end(&w);
    begin(&w, 0x4140);
    put_u16(&w, 3);
    for (i = 0; i < 3; ++i) put_float(&w, 0.25f * (float)i), put_float(&w, 0.5f);
    end(&w);
    begin(&w, 0x4120);
    put_u16(&w, 1);
    put_u16(&w, 0), put_u16(&w, 1), put_u16(&w, 2), put_u16(&w, 5);
    begin(&w, 0x4130), put_text(&w, "RED"), put_u16(&w, 1), put_u16(&w, 0), end(&w);
    end(&w);
    end(&w);
    end(&w);
    end(&w);
    end(&w);
    write_file("host.3ds", w.bytes, w.size);

    CHECK(api._3DS_count_mesh_objects("host.3ds") == 1);
    api._3DS_get_mesh_object_names("host.3ds", names);
    CHECK(names[0] != NULL && strcmp(names[0], "TRI") == 0 && names[1] == NULL);
    api.MEM_free(names[0]);

    api._3DS_load_mesh(mesh, &materials, "host.3ds", NULL, 0);
    CHECK(api.DLLIST_length(materials) == 1);
    red = api.MATERIAL_retrieve_from_list(materials, "RED");
    if (!CHECK(red != NULL)) return;
    CHECK(red->type == MATERIAL_TYPE && memcmp(red->color, red_color, 4) == 0);
    CHECK(red->flags == (MATERIAL_FLAG_TEXTURE_MAP | MATERIAL_FLAG_COLOR) && strcmp(red->texture_map, "red.tga") == 0);
    CHECK(api.DLLIST_length(red->polygons) == 1);

    if (!CHECK(api.DLLIST_length(mesh->polygons) == 1)) return;
    polygon = polygon_at(mesh, 0);
    CHECK(polygon->material == red && red->polygons->entry == polygon);
    CHECK(strcmp(polygon->object_name, "TRI") == 0 && strcmp(polygon->file_name, "host.3ds") == 0);
    CHECK(polygon->face_number == 0 && ring_length(polygon) == 3);
    for (i = 0, vertex = polygon->vertices; i < 3; ++i, vertex = vertex->next) {
        /* the file's Y and Z are exchanged on the way in */
        CHECK(at(&vertex->position, points[i][0], points[i][2], points[i][1]));
        CHECK(vertex->file_index == i && strcmp(vertex->object_name, "TRI") == 0);
        CHECK(((vertex->attributes & VERTEX_ATTR_VISIBLE) != 0) == visible[i]);
        CHECK((vertex->attributes & VERTEX_ATTR_UV) != 0 && close_to(vertex->u, 0.25 * i) && close_to(vertex->v, 0.5));
    }
    api.MESH_destroy(mesh);
    api.MATERIAL_destroy_list(materials);
}

/* An .ASC scene names its material; a material library then gives the list's
   material of that name its colour and texture map. */
static void section_load_asc_mli(void)
{
    static const char scene[] =
        "Ambient light color: Red=0.3 Green=0.3 Blue=0.3\r\n"
        "\r\n"
        "Named object: \"LIGHT1\"\r\n"
        "Direct light\r\n"
        "Named object: \"PLATE\"\r\n"
        "Tri-mesh, Vertices: 3     Faces: 1\r\n"
        "Vertex list:\r\n"
        "Vertex 0:  X:0.0     Y:0.0     Z:0.0\r\n"
        "Vertex 1:  X:1.0     Y:2.0     Z:3.0     U:0.5     V:0.25\r\n"
        "Vertex 2:  X:0.0     Y:1.0     Z:0.0\r\n"
        "Face list:\r\n"
        "Face 7:    A:0 B:1 C:2 AB:1 BC:0 CA:1\r\n"
        "Material:\"WOOD\"\r\n";
    static const unsigned char wood_color[4] = {0, 10, 20, 30};
    CHUNK_WRITER w;
    MESH *mesh = api.MESH_construct();
    DLLIST *materials = NULL;
    MATERIAL *wood;
    POLYGON *polygon;
    const VERTEX *vertex;
    char *names[1] = {NULL};
    int i;

    write_file("host.asc", scene, sizeof scene - 1);
    CHECK(api.ASC_count_mesh_objects("host.asc") == 1);
    api.ASC_get_mesh_object_names("host.asc", names);
    CHECK(names[0] != NULL && strcmp(names[0], "PLATE") == 0);
    api.MEM_free(names[0]);

    api.ASC_load_mesh(mesh, &materials, "host.asc", NULL, 1);
    if (!CHECK(api.DLLIST_length(mesh->polygons) == 1)) return;
    polygon = polygon_at(mesh, 0);
    CHECK(polygon->face_number == 7 && (polygon->flags & POLYGON_FLAG_ORIENTATION) != 0);
    CHECK(strcmp(polygon->object_name, "PLATE") == 0 && strcmp(polygon->file_name, "host.asc") == 0);
    if (CHECK(ring_length(polygon) == 3)) {
        /* orientation 1 runs the face C, B, A */
        for (i = 0, vertex = polygon->vertices; i < 3; ++i, vertex = vertex->next) {
            CHECK(vertex->file_index == 2 - i);
            CHECK(((vertex->attributes & VERTEX_ATTR_VISIBLE) != 0) == (i == 0 ? 0 : 1));
        }
        vertex = polygon->vertices->next;
        CHECK(at(&vertex->position, 1.0, 3.0, 2.0) && (vertex->attributes & VERTEX_ATTR_UV) != 0 &&
              close_to(vertex->u, 0.5) && close_to(vertex->v, 0.25));
        CHECK((polygon->vertices->attributes & VERTEX_ATTR_UV) == 0);
    }
    wood = api.MATERIAL_retrieve_from_list(materials, "WOOD");
    if (!CHECK(wood != NULL && polygon->material == wood)) return;
    CHECK(wood->flags == 0);

    memset(&w, 0, sizeof w);
    begin(&w, 0x3DAA);
    material_block(&w, "GLASS", 1, 2, 3, "glass.tga");
    material_block(&w, "WOOD", 10, 20, 30, "wood.tga");
    end(&w);
    write_file("host.mli", w.bytes, w.size);
    api.MLI_get_material_attributes(materials, "host.mli");
    CHECK(api.DLLIST_length(materials) == 1);
    CHECK(memcmp(wood->color, wood_color, 4) == 0 && strcmp(wood->texture_map, "wood.tga") == 0);
    CHECK(wood->flags == (MATERIAL_FLAG_TEXTURE_MAP | MATERIAL_FLAG_COLOR));
    api.MESH_destroy(mesh);
    api.MATERIAL_destroy_list(materials);
}

/* Ends the process through the fatal-error path; the parent checks the rest. */
static void section_fatal_error(void)
{
    VECTOR hi = vector(1.0, 1.0, 1.0);
    MESH *mesh = api.MESH_construct();
    api.MESH_add_box(mesh, NULL, &hi, 0);
    printf("MESH_add_box returned\n");
}

/* ---- running sections in child processes ------------------------------------------------- */

typedef struct {
    const char *name;
    void (*run)(void);
    DWORD exit_status;   /* status the child must end with */
    const char *output;  /* exact standard output, or null for any */
} SECTION;

/* The C runtime writes standard output in text mode, so each newline of the
   report reaches the pipe as a carriage return and a newline. */
static const char fatal_report[] =
    "\r\n\r\n   ERROR: MESH_add_box: null input pointer!\r\n\r\n   exiting program...\r\n";

static const SECTION sections[] = {
    {"exports", section_exports, 0, NULL},
    {"memory_and_cells", section_memory_and_cells, 0, NULL},
    {"box", section_box, 0, NULL},
    {"normals", section_normals, 0, NULL},
    {"unique_lists", section_unique_lists, 0, NULL},
    {"linking", section_linking, 0, NULL},
    {"consolidation", section_consolidation, 0, NULL},
    {"bsp", section_bsp, 0, NULL},
    {"grid_cells", section_grid_cells, 0, NULL},
    {"load_3ds", section_load_3ds, 0, NULL},
    {"load_asc_mli", section_load_asc_mli, 0, NULL},
    {"fatal_error", section_fatal_error, 1, fatal_report},
};

#define SECTION_COUNT (sizeof sections / sizeof sections[0])
#define CHECKS_FAILED_STATUS 3

/* Runs this program again for one section, with standard output and error
   captured in a pipe and standard input an empty pipe (not a terminal, so the
   fatal path does not wait for a key). Returns the exit status; the output
   goes to *output (caller frees). */
static DWORD run_child(const char *section, char **output, size_t *size)
{
    char self[MAX_PATH], command[MAX_PATH + 64];
    SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), NULL, TRUE};
    HANDLE out_read, out_write, in_read, in_write;
    STARTUPINFOA startup;
    PROCESS_INFORMATION process;
    DWORD status = 0xFFFFFFFF, got;
    size_t capacity = 4096;
    char *buffer = (char *)malloc(capacity);

    *size = 0;
    GetModuleFileNameA(NULL, self, MAX_PATH);
    snprintf(command, sizeof command, "\"%s\" %s", self, section);
    if (!CreatePipe(&out_read, &out_write, &inherit, 0) || !CreatePipe(&in_read, &in_write, &inherit, 0)) {
        printf("CreatePipe failed\n");
        exit(4);
    }
    SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(in_write, HANDLE_FLAG_INHERIT, 0);
    memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in_read;
    startup.hStdOutput = out_write;
    startup.hStdError = out_write;
    if (!CreateProcessA(NULL, command, NULL, NULL, TRUE, 0, NULL, NULL, &startup, &process)) {
        printf("CreateProcess failed: error %lu\n", (unsigned long)GetLastError());
        exit(4);
    }
    CloseHandle(out_write);
    CloseHandle(in_read);
    CloseHandle(in_write);
    for (;;) {
        if (capacity - *size < 1024) buffer = (char *)realloc(buffer, capacity *= 2);
        if (!ReadFile(out_read, buffer + *size, (DWORD)(capacity - *size - 1), &got, NULL) || got == 0) break;
        *size += got;
    }
    buffer[*size] = '\0';
    CloseHandle(out_read);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    *output = buffer;
    return status;
}

static int run_all(void)
{
    int passed = 0, failed = 0;
    size_t i;
    if (load_library(1) != 0) {
        printf("export table: names and ordinals disagree\n");
        ++failed;
    } else {
        printf("export table: 109 exports resolved by name and by ordinal\n");
        ++passed;
    }
    for (i = 0; i < SECTION_COUNT; ++i) {
        char *output;
        size_t size;
        DWORD status = run_child(sections[i].name, &output, &size);
        int ok = status == sections[i].exit_status &&
                 (sections[i].output == NULL ||
                  (size == strlen(sections[i].output) && memcmp(output, sections[i].output, size) == 0));
        printf("%-18s %s\n", sections[i].name, ok ? "passed" : "FAILED");
        if (!ok) {
            printf("  exit status %lu (expected %lu); output:\n%s\n", (unsigned long)status,
                   (unsigned long)sections[i].exit_status, output);
            ++failed;
        } else {
            ++passed;
        }
        free(output);
    }
    printf("host: %d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

int main(int argc, char **argv)
{
    size_t i;
    if (argc < 2) return run_all();
    for (i = 0; i < SECTION_COUNT; ++i) {
        if (strcmp(argv[1], sections[i].name) != 0) continue;
        load_library(0);
        sections[i].run();
        fflush(stdout);
        return failed_checks == 0 ? 0 : CHECKS_FAILED_STATUS;
    }
    printf("unknown section %s\n", argv[1]);
    return 2;
}
