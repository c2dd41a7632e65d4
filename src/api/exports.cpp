// The exported interface: each DLL_ function hands its arguments unchanged to
// the internal operation of the same name and returns its result. A few do a
// little more: the three result cells, the fixed u/v selector, the null-safe
// release and the loader entry routine.
#include "base/base.h"
#include "geometry/geometry.h"
#include "model/model.h"
#include "partition/partition.h"
#include "conditioning/conditioning.h"
#include "import/import.h"

#include <initializer_list>
#include <new>
#include <stdexcept>

namespace {

// One result cell per function that hands a double back by address. Each
// keeps its value until the next call of the same function.
double average_cell = 0.0;
// The cells have static storage, so the returned address stays valid for the life of the loaded
// library and must not be freed. If one dot product gives 2.0 and the next gives 5.0, both
// returned addresses are equal and both then read 5.0.
double dot_product_cell = 0.0;
double magnitude_cell = 0.0;

// The C++ scratch memory of an operation (its containers) reports exhaustion
// by throwing. No exception may cross the C boundary, so exhausted scratch
// memory ends through the fatal path, as a failed record allocation does.
template <class Body>
auto guard(const char *operation, Body body) -> decltype(body())
{
    // The return type is taken from the body, so one template serves pointer, integer and void
    // operations alike.
    try {
        // The body runs to its end before guard returns, which is why callers can capture their
        // parameters and locals by reference.
        return body();
    } catch (const std::bad_alloc &) {
        // Nothing is returned after either handler, so this relies on the fatal report not coming
        // back. Only the two memory-related exceptions are caught; an operation that can throw
        // another type needs its own handler.
        MESH_report_fatal_error("%s: insufficient memory!", operation);
    } catch (const std::length_error &) {
        // Standard containers throw length_error when asked for more elements than they can ever
        // hold, before any allocation is tried. It is reported with the same words as plain
        // exhaustion.
        MESH_report_fatal_error("%s: insufficient memory!", operation);
    }
}

// Ends the process naming the operation when a required address is null.
void require(const char *operation, std::initializer_list<const void *> addresses)
{
    // Every pointer type converts to const void *, so one list can mix meshes, vectors and
    // polygons. The addresses are tested in the order written.
    for (const void *address : addresses) {
        // The message gives the operation but not which argument was null. A null out handed to
        // DLL_VECTOR_add, for example, yields "VECTOR_add: null input pointer!".
        if (address == nullptr) MESH_report_fatal_error("%s: null input pointer!", operation);
    }
}

} // namespace

extern "C" {

// ---- entry routine and memory ----------------------------------------------
int32_t POLYMESH_ENTRY_CALL DllEntryPoint(void *, uint32_t, void *) { return 1; }
#if defined(_WIN32)
// The runtime's start-up code calls DllMain once it has set itself up, so
// the loader's notifications reach the entry routine through it.
int32_t POLYMESH_ENTRY_CALL DllMain(void *module, uint32_t reason, void *reserved);
// The extern "C" block keeps this name unmangled, which the start-up code needs in order to find
// it.
int32_t POLYMESH_ENTRY_CALL DllMain(void *module, uint32_t reason, void *reserved)
{
    // The answer is 1 whatever the reason. Windows reads a zero on process attach as a failed
    // load, so this value must stay nonzero.
    return DllEntryPoint(module, reason, reserved);
}
#endif
// A block obtained here belongs to the library's allocator and goes back through DLL_MEM_free, not
// through the caller's own free, which may work on a different heap.
void *DLL_MEM_alloc(int32_t count, int32_t size) { return MEM_alloc(count, size); }
void DLL_MEM_free(void *address)
{
    // Callers may release an address without testing it first; MEM_free is not reached with null
    // from here.
    if (address != nullptr) MEM_free(address);
}
void DLL_MESH_report_clear_line(void) { MESH_report_clear_line(); }

// ---- DLLIST -----------------------------------------------------------------
DLLIST *DLL_DLLIST_add_entry(DLLIST *list, void *entry) { return DLLIST_add_entry(list, entry); }
// The list pointer is passed by value, so this layer cannot update the caller's variable. With the
// list functions that return a DLLIST *, the caller has to store the result back and go on with
// that pointer.
DLLIST *DLL_DLLIST_add_unique_entry(DLLIST *list, void *entry) { return DLLIST_add_unique_entry(list, entry); }
DLLIST *DLL_DLLIST_remove_entry(DLLIST *list, void *entry) { return DLLIST_remove_entry(list, entry); }
int32_t DLL_DLLIST_length(DLLIST *list) { return DLLIST_length(list); }
DLLIST *DLL_DLLIST_merge_list(DLLIST *target, DLLIST *source) { return DLLIST_merge_list(target, source); }
// The position is passed on without a range test, so its limits are those of the internal
// operation.
void *DLL_DLLIST_retrieve_nth_entry(DLLIST *list, int32_t n) { return DLLIST_retrieve_nth_entry(list, n); }
int32_t DLL_DLLIST_index_list(DLLIST *list) { return DLLIST_index_list(list); }
DLLIST *DLL_DLLIST_order(DLLIST *list, int32_t direction) { return DLLIST_order(list, direction); }
DLLIST *DLL_DLLIST_destroy(DLLIST *list) { return DLLIST_destroy(list); }

// ---- MATERIAL ------------------------------------------------------------------
MATERIAL *DLL_MATERIAL_construct(const char *name) { return MATERIAL_construct(name); }
void DLL_MATERIAL_destroy(MATERIAL *material) { MATERIAL_destroy(material); }
MATERIAL *DLL_MATERIAL_duplicate(MATERIAL *material) { return MATERIAL_duplicate(material); }
void DLL_MATERIAL_assign_texture_map(MATERIAL *material, const char *name) { MATERIAL_assign_texture_map(material, name); }
// The colour pointer goes on as given, while DLL_VERTEX_assign_color filters out null itself.
void DLL_MATERIAL_assign_color(MATERIAL *material, const uint8_t *color) { MATERIAL_assign_color(material, color); }
void DLL_MATERIAL_add_polygon(MATERIAL *material, POLYGON *polygon) { MATERIAL_add_polygon(material, polygon); }
void DLL_MATERIAL_remove_polygon(MATERIAL *material, POLYGON *polygon) { MATERIAL_remove_polygon(material, polygon); }
// Unlike the DLLIST functions, this takes the address of the list variable, so the operation can
// change the caller's list directly and the return value is free to carry a MATERIAL.
// DLL_MATERIAL_retrieve_from_list takes the plain list pointer and cannot change that variable.
MATERIAL *DLL_MATERIAL_add_to_list(DLLIST **list, const char *name) { return MATERIAL_add_to_list(list, name); }
MATERIAL *DLL_MATERIAL_remove_from_list(DLLIST **list, const char *name) { return MATERIAL_remove_from_list(list, name); }
MATERIAL *DLL_MATERIAL_retrieve_from_list(DLLIST *list, const char *name) { return MATERIAL_retrieve_from_list(list, name); }
void DLL_MATERIAL_destroy_list(DLLIST *list)
{
    // C++ allows a void function to return a void expression, so guarded calls look the same with
    // or without a result. The string is what the user sees if memory runs out, so it has to
    // follow the operation when either is renamed.
    return guard("MATERIAL_destroy_list", [&] { return MATERIAL_destroy_list(list); });
}

// ---- MESH ---------------------------------------------------------------------
MESH *DLL_MESH_construct(void) { return MESH_construct(); }
void DLL_MESH_destroy(MESH *mesh)
{
    // Destruction is guarded too, so running out of scratch memory while releasing a mesh ends the
    // process with a message instead of letting an exception reach a C caller.
    return guard("MESH_destroy", [&] { return MESH_destroy(mesh); });
}
void DLL_MESH_add_polygon(MESH *mesh, POLYGON *polygon) { MESH_add_polygon(mesh, polygon); }
POLYGON *DLL_MESH_remove_polygon(MESH *mesh, POLYGON *polygon) { return MESH_remove_polygon(mesh, polygon); }
void DLL_MESH_add_box(MESH *mesh, VECTOR *min, VECTOR *max, int32_t orientation) { MESH_add_box(mesh, min, max, orientation); }
void DLL_MESH_merge_mesh(MESH *target, MESH *source)
{
    return guard("MESH_merge_mesh", [&] { return MESH_merge_mesh(target, source); });
}
void DLL_MESH_substitute_material(MESH *mesh, MATERIAL *old_material, MATERIAL *new_material)
{
    return guard("MESH_substitute_material", [&] { return MESH_substitute_material(mesh, old_material, new_material); });
}
double *DLL_MESH_average_vertices_per_polygon(MESH *mesh)
{
    // The value is stored before its address is handed out. A caller that needs two averages at
    // once, say of two meshes, must copy the first double before making the second call.
    average_cell = MESH_average_vertices_per_polygon(mesh);
    return &average_cell;
}
void DLL_MESH_dump(MESH *mesh) { MESH_dump(mesh); }

// ---- MESH extents ----------------------------------------------------------------
void DLL_MESH_get_bounding_box(MESH *mesh, VECTOR *min, VECTOR *max) { MESH_get_bounding_box(mesh, min, max); }
void DLL_MESH_get_bounding_sphere(MESH *mesh, VECTOR *centre, double *radius) { MESH_get_bounding_sphere(mesh, centre, radius); }
void DLL_MESH_return_minimum_UVcoordinates(MESH *mesh, double *u, double *v)
{
    // The selector names the two fields and the two addresses follow in the same order, u then v.
    // A change to one has to be matched in the other.
    MESH_return_minimum_coordinates(mesh, VERTEX_FIELD_U | VERTEX_FIELD_V, u, v);
}

// ---- POLYGON ----------------------------------------------------------------------
POLYGON *DLL_POLYGON_construct(void) { return POLYGON_construct(); }
void DLL_POLYGON_destroy(POLYGON *polygon) { POLYGON_destroy(polygon); }
POLYGON *DLL_POLYGON_duplicate(POLYGON *polygon) { return POLYGON_duplicate(polygon); }
void DLL_POLYGON_add_vertex(POLYGON *polygon, VERTEX *vertex, VERTEX *before) { POLYGON_add_vertex(polygon, vertex, before); }
VERTEX *DLL_POLYGON_remove_vertex(POLYGON *polygon, VERTEX *vertex) { return POLYGON_remove_vertex(polygon, vertex); }
int32_t DLL_POLYGON_vertex_count(POLYGON *polygon) { return POLYGON_vertex_count(polygon); }
void DLL_POLYGON_copy_attributes(POLYGON *target, POLYGON *source)
{
    // The function returns nothing, so a null on either side cannot be reported to the caller as a
    // status; it ends the process before any attribute is copied.
    require("POLYGON_copy_attributes", {target, source});
    POLYGON_copy_attributes(target, source);
}
void DLL_POLYGON_assign_orientation(POLYGON *polygon, int32_t orientation) { POLYGON_assign_orientation(polygon, orientation); }
void DLL_POLYGON_assign_material(POLYGON *polygon, MATERIAL *material) { POLYGON_assign_material(polygon, material); }
void DLL_POLYGON_calculate_normal(POLYGON *polygon) { POLYGON_calculate_normal(polygon); }
int32_t DLL_POLYGON_side_of_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance)
{
    // Only the polygon is an address. The plane arrives as four plain coefficients and the
    // tolerance as a value, so there is nothing else to test for null.
    require("POLYGON_side_of_plane", {polygon});
    return POLYGON_side_of_plane(polygon, a, b, c, d, tolerance);
}
int32_t DLL_POLYGON_partition_with_plane(POLYGON *polygon, double a, double b, double c, double d, double tolerance,
                                         POLYGON **front, POLYGON **back)
{
    // The guard deals with memory only. The polygon and the two result addresses reach the
    // operation as the caller gave them, with no null test at this level.
    return guard("POLYGON_partition_with_plane", [&] { return POLYGON_partition_with_plane(polygon, a, b, c, d, tolerance, front, back); });
}
int32_t DLL_POLYGON_intersects_box(POLYGON *polygon, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance)
{
    require("POLYGON_intersects_box", {polygon, min, max});
    return POLYGON_intersects_box(polygon, min, max, face_flags, tolerance);
}
int32_t DLL_POLYGON_intersects_polygon(POLYGON *a, POLYGON *b, double tolerance)
{
    return guard("POLYGON_intersects_polygon", [&] { return POLYGON_intersects_polygon(a, b, tolerance); });
}

// ---- VERTEX ------------------------------------------------------------------------
VERTEX *DLL_VERTEX_construct(VECTOR *position) { return VERTEX_construct(position); }
void DLL_VERTEX_destroy(VERTEX *vertex) { VERTEX_destroy(vertex); }
VERTEX *DLL_VERTEX_duplicate(VERTEX *vertex) { return VERTEX_duplicate(vertex); }
void DLL_VERTEX_link(VERTEX *p, VERTEX *q) { VERTEX_link(p, q); }
void DLL_VERTEX_unlink(VERTEX *vertex) { VERTEX_unlink(vertex); }
void DLL_VERTEX_assign_texture_coordinates(VERTEX *vertex, double u, double v) { VERTEX_assign_texture_coordinates(vertex, u, v); }
void DLL_VERTEX_assign_color(VERTEX *vertex, const uint8_t *color)
{
    // A null colour does nothing, as for a material.
    if (color != nullptr) VERTEX_assign_color(vertex, color);
}
void DLL_VERTEX_assign_visibility(VERTEX *vertex, int32_t visible) { VERTEX_assign_visibility(vertex, visible); }
void DLL_VERTEX_interpolate_attributes(VERTEX *target, VERTEX *start, VERTEX *end) { VERTEX_interpolate_attributes(target, start, end); }
int32_t DLL_VERTEX_compare_texture_coordinates(VERTEX *a, VERTEX *b, double tolerance)
{
    require("VERTEX_compare_texture_coordinates", {a, b});
    return VERTEX_compare_texture_coordinates(a, b, tolerance);
}
int32_t DLL_VERTEX_compare_colors(VERTEX *a, VERTEX *b, double tolerance)
{
    require("VERTEX_compare_colors", {a, b});
    return VERTEX_compare_colors(a, b, tolerance);
}
int32_t DLL_VERTEX_edge_intersects_plane(VERTEX *vertex, double a, double b, double c, double d, double tolerance, VECTOR *out)
{
    // The out address is deliberately absent from the required list: a null there does not end the
    // process here but goes on to the operation.
    require("VERTEX_edge_intersects_plane", {vertex});
    return VERTEX_edge_intersects_plane(vertex, a, b, c, d, tolerance, out);
}

// ---- VECTOR ------------------------------------------------------------------------
VECTOR *DLL_VECTOR_construct(double x, double y, double z) { return VECTOR_construct(x, y, z); }
void DLL_VECTOR_initialize(VECTOR *vector, double x, double y, double z)
{
    // The three components come in by value and nothing is returned, so the vector is the only
    // place a result can go and it has to exist already. DLL_VECTOR_construct is the call that
    // supplies a new one.
    require("VECTOR_initialize", {vector});
    VECTOR_initialize(vector, x, y, z);
}
void DLL_VECTOR_destroy(VECTOR *vector) { VECTOR_destroy(vector); }
int32_t DLL_VECTOR_compare(VECTOR *a, VECTOR *b, double tolerance) { return VECTOR_compare(a, b, tolerance); }
int32_t DLL_VECTOR_inside_box(VECTOR *point, VECTOR *corner1, VECTOR *corner2, double tolerance)
{
    require("VECTOR_inside_box", {point, corner1, corner2});
    return VECTOR_inside_box(point, corner1, corner2, tolerance);
}
void DLL_VECTOR_subtract(VECTOR *a, VECTOR *b, VECTOR *out)
{
    // Here out is required along with the inputs, because it is the only way the result can leave
    // the function.
    require("VECTOR_subtract", {a, b, out});
    VECTOR_subtract(a, b, out);
}
void DLL_VECTOR_add(VECTOR *a, VECTOR *b, VECTOR *out)
{
    require("VECTOR_add", {a, b, out});
    VECTOR_add(a, b, out);
}
void DLL_VECTOR_cross_product(VECTOR *a, VECTOR *b, VECTOR *out)
{
    require("VECTOR_cross_product", {a, b, out});
    VECTOR_cross_product(a, b, out);
}
double *DLL_VECTOR_dot_product(VECTOR *a, VECTOR *b)
{
    require("VECTOR_dot_product", {a, b});
    // This cell is separate from the magnitude cell, so a dot product stays readable while the
    // lengths of the same vectors are being fetched.
    dot_product_cell = VECTOR_dot_product(a, b);
    return &dot_product_cell;
}
double *DLL_VECTOR_magnitude(VECTOR *vector)
{
    require("VECTOR_magnitude", {vector});
    // Two lengths share this one cell. If the calls give 5.0 and then 2.0, multiplying through
    // both saved addresses yields 4.0 rather than 10.0, so the first value must be copied before
    // the second call.
    magnitude_cell = VECTOR_magnitude(vector);
    return &magnitude_cell;
}
int32_t DLL_VECTOR_classify_angle(VECTOR *prev, VECTOR *corner, VECTOR *next, VECTOR *normal, int32_t orientation, double tolerance)
{
    // The normal is left out of the required addresses, so a null normal is passed on to the
    // operation instead of ending the process here.
    require("VECTOR_classify_angle", {prev, corner, next});
    return VECTOR_classify_angle(prev, corner, next, normal, orientation, tolerance);
}
int32_t DLL_VECTOR_segments_intersect(VECTOR *p1, VECTOR *p2, VECTOR *q1, VECTOR *q2, double tolerance, VECTOR *out)
{
    return VECTOR_segments_intersect(p1, p2, q1, q2, tolerance, out);
}
int32_t DLL_VECTOR_side_of_plane(VECTOR *point, double a, double b, double c, double d, double tolerance)
{
    require("VECTOR_side_of_plane", {point});
    return VECTOR_side_of_plane(point, a, b, c, d, tolerance);
}

// ---- partitioning -----------------------------------------------------------------
void DLL_MESH_partition_with_plane(MESH *mesh, double a, double b, double c, double d, double tolerance)
{
    // The null test comes first and stands outside the guard. Both end through the same fatal
    // report, but with different messages, so a missing mesh is not mistaken for exhausted memory.
    require("MESH_partition_with_plane", {mesh});
    return guard("MESH_partition_with_plane", [&] { return MESH_partition_with_plane(mesh, a, b, c, d, tolerance); });
}
void DLL_MESH_partition_with_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, double tolerance)
{
    // The walk lives on this stack frame and is lent to the operation by address. That holds
    // because guard runs the operation before this function returns; the address must not be kept
    // beyond the call.
    GRID_walk walk;
    // The check has to come before the operation, since both work on the same walk. It also runs
    // outside the guard, and it receives the mesh, origin and spacing without a null test at this
    // level.
    GRID_check_work("MESH_partition_with_3D_grid", mesh, origin, spacing, false, &walk);
    return guard("MESH_partition_with_3D_grid", [&] { return MESH_partition_with_3D_grid(mesh, origin, spacing, tolerance, &walk); });
}
DLLIST *DLL_MESH_subdivide_using_3D_grid(MESH *mesh, VECTOR *origin, VECTOR *spacing, int32_t face_flags, double tolerance)
{
    GRID_walk walk;
    // The sequence is the same as for the partition above, but the flag is true here and false
    // there. The two calls are not interchangeable, and the name passed must match the operation
    // that follows.
    GRID_check_work("MESH_subdivide_using_3D_grid", mesh, origin, spacing, true, &walk);
    return guard("MESH_subdivide_using_3D_grid", [&] { return MESH_subdivide_using_3D_grid(mesh, origin, spacing, face_flags, tolerance, &walk); });
}
CELL *DLL_CELL_construct(MESH *mesh, VECTOR *min, VECTOR *max, int32_t face_flags, double tolerance)
{
    require("CELL_construct", {mesh, min, max});
    return guard("CELL_construct", [&] { return CELL_construct(mesh, min, max, face_flags, tolerance); });
}
void DLL_CELL_destroy(CELL *cell)
{
    return guard("CELL_destroy", [&] { return CELL_destroy(cell); });
}
BSPTREE *DLL_BSPTREE_construct(MESH *mesh, uint32_t index, double tolerance)
{
    require("BSPTREE_construct", {mesh});
    // The second argument is an index here and a count in DLL_BSPTREE_construct_best. Both are
    // uint32_t, so the compiler will not notice if one function is called in place of the other.
    return guard("BSPTREE_construct", [&] { return BSPTREE_construct(mesh, index, tolerance); });
}
BSPTREE *DLL_BSPTREE_construct_best(MESH *mesh, uint32_t count, double tolerance)
{
    require("BSPTREE_construct_best", {mesh});
    return guard("BSPTREE_construct_best", [&] { return BSPTREE_construct_best(mesh, count, tolerance); });
}
void DLL_BSPTREE_destroy(BSPTREE *tree)
{
    return guard("BSPTREE_destroy", [&] { return BSPTREE_destroy(tree); });
}

// ---- conditioning ------------------------------------------------------------
int32_t DLL_MESH_link_vertex_to_adjacent(MESH *mesh, VERTEX *vertex, double tolerance)
{
    // This call goes through no guard, unlike the whole-mesh version below. Should an unguarded
    // operation start to use C++ containers, its wrapper needs a guard as well, or an allocation
    // failure would pass into C code.
    return MESH_link_vertex_to_adjacent(mesh, vertex, tolerance);
}
void DLL_MESH_link_all_adjacent_polygons(MESH *mesh, double tolerance)
{
    return guard("MESH_link_all_adjacent_polygons", [&] { return MESH_link_all_adjacent_polygons(mesh, tolerance); });
}
void DLL_MESH_unlink_all_polygons(MESH *mesh)
{
    return guard("MESH_unlink_all_polygons", [&] { return MESH_unlink_all_polygons(mesh); });
}
// Of the selective unlink functions, those for planes, texture coordinates and colours take a
// tolerance, while those for visible edges and materials take none.
void DLL_MESH_unlink_non_coplanar_polygons(MESH *mesh, double tolerance) { MESH_unlink_non_coplanar_polygons(mesh, tolerance); }
void DLL_MESH_unlink_polygons_separated_by_visible_edges(MESH *mesh) { MESH_unlink_polygons_separated_by_visible_edges(mesh); }
void DLL_MESH_unlink_polygons_with_different_materials(MESH *mesh) { MESH_unlink_polygons_with_different_materials(mesh); }
void DLL_MESH_unlink_polygons_with_discontinuous_texture_coordinates(MESH *mesh, double tolerance)
{
    MESH_unlink_polygons_with_discontinuous_texture_coordinates(mesh, tolerance);
}
void DLL_MESH_unlink_polygons_with_different_colors(MESH *mesh, double tolerance)
{
    MESH_unlink_polygons_with_different_colors(mesh, tolerance);
}
void DLL_MESH_remove_coinstant_polygon_vertices(MESH *mesh, double tolerance)
{
    return guard("MESH_remove_coinstant_polygon_vertices", [&] { return MESH_remove_coinstant_polygon_vertices(mesh, tolerance); });
}
void DLL_MESH_consolidate_collinear_polygon_edges(MESH *mesh, double tolerance)
{
    return guard("MESH_consolidate_collinear_polygon_edges", [&] { return MESH_consolidate_collinear_polygon_edges(mesh, tolerance); });
}
void DLL_MESH_split_polygons_exceeding_max_sides(MESH *mesh, uint32_t max_sides)
{
    // The limit is unsigned, so a caller passing -1 asks for 4294967295 sides, not for a negative
    // limit. No lower bound is applied at this level.
    return guard("MESH_split_polygons_exceeding_max_sides", [&] { return MESH_split_polygons_exceeding_max_sides(mesh, max_sides); });
}
int32_t DLL_POLYGON_consolidate_convex(POLYGON *polygon, VERTEX *previous, VERTEX *vertex, POLYGON *output, double tolerance,
                                       int32_t corner_rule)
{
    return POLYGON_consolidate_convex(polygon, previous, vertex, output, tolerance, corner_rule);
}
void DLL_MESH_consolidate_into_convex_polygons(MESH *mesh, double tolerance, int32_t corner_rule)
{
    // The corner rule is the same kind of plain integer that DLL_POLYGON_consolidate_convex takes,
    // and it is passed on without a range test.
    return guard("MESH_consolidate_into_convex_polygons", [&] { return MESH_consolidate_into_convex_polygons(mesh, tolerance, corner_rule); });
}
void DLL_MESH_calculate_polygon_normals(MESH *mesh) { MESH_calculate_polygon_normals(mesh); }
DLLIST *DLL_MESH_build_unique_vertex_list(MESH *mesh, int32_t match_fields, double tolerance)
{
    return guard("MESH_build_unique_vertex_list", [&] { return MESH_build_unique_vertex_list(mesh, match_fields, tolerance); });
}
DLLIST *DLL_MESH_build_unique_normal_list(MESH *mesh, double tolerance)
{
    return guard("MESH_build_unique_normal_list", [&] { return MESH_build_unique_normal_list(mesh, tolerance); });
}
DLLIST *DLL_MESH_build_unique_vertex_normal_list(MESH *mesh, DLLIST *unique_vertices)
{
    // This takes a vertex list as input, so that list has to be built before the call, for
    // instance with DLL_MESH_build_unique_vertex_list.
    return guard("MESH_build_unique_vertex_normal_list", [&] { return MESH_build_unique_vertex_normal_list(mesh, unique_vertices); });
}
int32_t DLL_MESH_report_coordinate_range_violations(MESH *mesh, int32_t selector, double minimum, double maximum)
{
    // The caller chooses the selector here, whereas the two UV functions fix it to the u and v
    // bits.
    return MESH_report_coordinate_range_violations(mesh, selector, minimum, maximum);
}
void DLL_MESH_offset_UVcoordinates(MESH *mesh, double u_offset, double v_offset)
{
    // This is the same fixed selector as in DLL_MESH_return_minimum_UVcoordinates, so negated
    // minimums from that call can be passed here as the offsets, in the same u, v order.
    MESH_offset_coordinates(mesh, VERTEX_FIELD_U | VERTEX_FIELD_V, u_offset, v_offset);
}

// ---- scene files -----------------------------------------------------------------
void DLL_ASC_load_mesh(MESH *mesh, DLLIST **materials, const char *file_name, const char *object_name, int32_t orientation)
{
    // The material list is passed by the address of its variable, so the operation can hand a
    // changed list back to the caller although the function itself returns nothing.
    return guard("ASC_load_mesh", [&] { return ASC_load_mesh(mesh, materials, file_name, object_name, orientation); });
}
int32_t DLL_ASC_count_mesh_objects(const char *file_name)
{
    return guard("ASC_count_mesh_objects", [&] { return ASC_count_mesh_objects(file_name); });
}
void DLL_ASC_get_mesh_object_names(const char *file_name, char **names)
{
    // No array length travels with names, so the caller must provide enough entries beforehand.
    // DLL_ASC_count_mesh_objects on the same file gives the number to plan for.
    return guard("ASC_get_mesh_object_names", [&] { return ASC_get_mesh_object_names(file_name, names); });
}
void DLL_MLI_get_material_attributes(DLLIST *materials, const char *file_name)
{
    // Here the list itself is passed, not the address of its variable, so this call cannot give
    // the caller a new list head. The materials have to be in the list already.
    return guard("MLI_get_material_attributes", [&] { return MLI_get_material_attributes(materials, file_name); });
}
void DLL__3DS_load_mesh(MESH *mesh, DLLIST **materials, const char *file_name, const char *object_name, int32_t orientation)
{
    // A C++ identifier cannot begin with a digit, hence the underscore in front of 3DS and the
    // double one in the exported name. The text for messages has no such limit and drops it.
    return guard("3DS_load_mesh", [&] { return _3DS_load_mesh(mesh, materials, file_name, object_name, orientation); });
}
int32_t DLL__3DS_count_mesh_objects(const char *file_name)
{
    return guard("3DS_count_mesh_objects", [&] { return _3DS_count_mesh_objects(file_name); });
}
void DLL__3DS_get_mesh_object_names(const char *file_name, char **names)
{
    // As with the ASC version, the array must be sized before the call, here from
    // DLL__3DS_count_mesh_objects.
    return guard("3DS_get_mesh_object_names", [&] { return _3DS_get_mesh_object_names(file_name, names); });
}

} // extern "C"
