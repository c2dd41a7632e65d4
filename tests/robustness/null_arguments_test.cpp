// Every exported operation called with a null in each of its pointer
// arguments, one child process per call: the call either returns quietly
// (where a null has a meaning: an empty list, a quiet destroy or setter) or
// ends through the fatal path with a report naming the operation. It never
// crashes.
#include "polymesh.h"
#include "support/child_run.h"
#include "fixtures/chunk_builder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Valid records for the arguments that are not null in a call.
struct world {
    // The constructor fills this mesh with a box, so rows that pass it with some other argument
    // null hand over a mesh that has polygons, not an empty one.
    MESH *mesh = DLL_MESH_construct();
    // Stays empty: the constructor adds nothing to it. The loader rows use it as their target, so
    // a scene is read into a fresh mesh and not on top of the box, and one merge row uses it as
    // the source.
    MESH *other = DLL_MESH_construct();
    // Borrowed from the mesh, as is the vertex below: both point at records inside the box and are
    // valid only as long as the mesh keeps them. They are null until the constructor has added the
    // box.
    POLYGON *polygon = nullptr;
    VERTEX *vertex = nullptr;
    // a and b are opposite corners of a unit box. Rows also use them as the origin and spacing of
    // a grid, where b gives a spacing of 1 and not 0, as the limits of a cell, and as plain
    // operands of the vector operations. The bounding box rows pass them as the places for the
    // result.
    VECTOR a{VECTOR_TYPE, -1, 0, 0, 0, 0};
    VECTOR b{VECTOR_TYPE, -1, 1, 1, 1, 0};
    // Receives results in the vector, plane and segment rows. The row that leaves out the normal
    // of VECTOR_classify_angle passes it as the third point instead, so that the normal is the
    // only null in that call.
    VECTOR out{VECTOR_TYPE, -1, 0, 0, 0, 0};
    // A material of its own, apart from the entry of the same name that the constructor puts in
    // the list below. Rows that change or assign a material therefore work on one that the list
    // does not hold.
    MATERIAL *material = DLL_MATERIAL_construct("WOOD");
    // Null is the empty list, and the operations that may change the head take the address of this
    // pointer. That is why rows pass &w.materials to add, remove and load, but the plain pointer
    // to retrieve and to the material library.
    DLLIST *materials = nullptr;
    uint8_t color[4] = {0, 1, 2, 3};
    // A place for a radius or a texture coordinate. The row with a null mesh passes it for both
    // coordinates at once, which does no harm because no row reads the value afterwards.
    double number = 0;
    // Places for the two halves of a partitioned polygon. A partition row passes the address of
    // one or both, since what it tests is a null address, not a null polygon behind a valid one.
    POLYGON *front = nullptr;
    POLYGON *back = nullptr;
    // Slots for object names. The rows that pass this array leave out the file name, so the call
    // is expected to end before there is a name to store.
    char *names[4] = {};
    std::string scene_3ds;
    std::string scene_asc;

    // The order matters: the box must exist before its normals are computed and before its first
    // polygon and vertex are picked out. Nothing here is released by the struct itself. Each test
    // builds one world inside a child process, so a row may free, relink or half change these
    // records without disturbing another row.
    world()
    {
        // Without this box, mesh->polygons would be null and the line that reads its entry would
        // fail in the constructor, breaking every row before its own call was reached.
        DLL_MESH_add_box(mesh, &a, &b, 0);
        // Done while the box is whole, so that the polygon given to the plane, intersection and
        // consolidation rows has its normal and the null argument is the only thing wrong with the
        // call.
        DLL_MESH_calculate_polygon_normals(mesh);
        // List entries are untyped, so the cast has to name the type the mesh really stores in
        // this list. The entry at the head is enough: the rows need some valid polygon, not a
        // particular face of the box.
        polygon = static_cast<POLYGON *>(mesh->polygons->entry);
        // The start of the polygon's vertex chain. The interpolation rows also use vertex->next,
        // which exists because a face of the box has more than one vertex.
        vertex = polygon->vertices;
        // Makes the list non-empty, so the rows with a null name ask about a list that has
        // something to compare the name with. The entry shares its name with the material in
        // library_path().
        DLL_MATERIAL_add_to_list(&materials, "WOOD");
    }
};

// Gives the path of a small 3DS scene with one object and one triangle. The rows call it inside
// their lambdas, so the file is written only in a process whose row needs it, and not while the
// table is being built.
const char *scene_3ds_path()
{
    using namespace chunk3ds;
    // A function-local static is initialised once, on the first call in a process, and later calls
    // return the same path. It holds a pointer that is never deleted, so the text returned by
    // c_str() stays valid until the process ends.
    static TempFile *file = [] {
        ChunkBuilder b;
        // Four chunks are opened here, each inside the one before. The face list opened below
        // closes itself with its own end(), and the four end() calls after it close mesh, object,
        // scene and main in that order. A missing or extra end() would leave the nesting wrong.
        b.begin(MAIN).begin(SCENE).begin(OBJECT).str("Tri").begin(TRIANGLE_MESH);
        point_list(b, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
        begin_face_list(b, {{0, 1, 2, 7}}).end();
        b.end().end().end().end();
        return new TempFile(b);
    }();
    return file->c_str();
}

// The text counterpart of the scene above: the same triangle, in an object of the same name. It
// lets the ASC rows and the 3DS rows test the same arguments against the same content.
const char *scene_asc_path()
{
    // The declared counts agree with the lines that follow, three vertices and one face, and the
    // face names only vertices 0, 1 and 2. The file is therefore valid, and in the row with a null
    // filter nothing but the filter can decide the outcome.
    static TempFile *file =
        new TempFile(std::string("Named object: \"Tri\"\nTri-mesh, Vertices: 3 Faces: 1\n"
                                 "Vertex list:\nVertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\n"
                                 "Vertex 2: X:0 Y:1 Z:0\nFace list:\n"
                                 "Face 0: A:0 B:1 C:2 AB:1 BC:1 CA:1\n"));
    return file->c_str();
}

// Gives the path of a material library, for the row that passes a valid file with a null material
// list. That call must return quietly, so the file itself must give no reason to end.
const char *library_path()
{
    static TempFile *file = [] {
        ChunkBuilder b;
        // Three chunks deep: the library, one material block and its name, closed by the three
        // end() calls. The block carries a name and nothing else, which is enough for a reader to
        // have an entry to look up in the list.
        b.begin(0x3DAA).begin(chunk3ds::MATERIAL_BLOCK).begin(chunk3ds::MATERIAL_NAME).str("WOOD").end().end().end();
        return new TempFile(b);
    }();
    return file->c_str();
}

// What a call with a null must do: return quietly (message "") or end
// with exactly this fatal message.
struct null_case {
    // The operation followed by the argument that is null, such as MESH_add_box_min. It becomes
    // part of the test's name, so it has to be unique in the table and may hold only letters,
    // digits and underscores, as googletest requires.
    const char *name;
    // Compared as a whole, not searched for, so spelling and punctuation count: "MESH_add_polygon:
    // input pointer is NULL." needs its full stop. Changing the wording of a report in the library
    // means changing its rows here.
    const char *message;
    // Takes the world by reference because operations write into it and some need the address of
    // its members. What the operation returns is dropped: a row checks only how the call ends, not
    // its result.
    std::function<void(world &)> call;
};

// Googletest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of null_case. It makes a listed or failed parameter show its name; the default would be a dump
// of the struct's bytes.
void PrintTo(const null_case &c, std::ostream *out)
{
    *out << c.name;
}

const char *const QUIET = "";

// One row per pointer argument, the others valid unless a null there is allowed: DLLIST_add_entry
// gets a null list too, which is just the empty list, so the entry decides. The expected report
// may carry another name than the function called. A null mesh given to MESH_add_box is reported
// by MESH_add_polygon, and a null file name reaches CHUNK_file_open in the 3DS count but is caught
// by the 3DS loader itself. A new exported operation needs a row here for each of its pointers.
const null_case NULL_CASES[] = {
    // Lists: the null list is the empty list; a null entry is refused.
    {"DLLIST_add_entry_entry", "DLLIST_add_entry: null data pointer!", [](world &) { DLL_DLLIST_add_entry(nullptr, nullptr); }},
    {"DLLIST_add_unique_entry_entry", "DLLIST_add_entry: null data pointer!", [](world &) { DLL_DLLIST_add_unique_entry(nullptr, nullptr); }},
    {"DLLIST_remove_entry_list", QUIET, [](world &w) { DLL_DLLIST_remove_entry(nullptr, w.material); }},
    {"DLLIST_length_list", QUIET, [](world &) { DLL_DLLIST_length(nullptr); }},
    {"DLLIST_merge_list_both", QUIET, [](world &) { DLL_DLLIST_merge_list(nullptr, nullptr); }},
    {"DLLIST_retrieve_nth_entry_list", QUIET, [](world &) { DLL_DLLIST_retrieve_nth_entry(nullptr, 0); }},
    {"DLLIST_index_list_list", QUIET, [](world &) { DLL_DLLIST_index_list(nullptr); }},
    {"DLLIST_order_list", QUIET, [](world &) { DLL_DLLIST_order(nullptr, 1); }},
    {"DLLIST_destroy_list", QUIET, [](world &) { DLL_DLLIST_destroy(nullptr); }},
    {"MEM_free_address", QUIET, [](world &) { DLL_MEM_free(nullptr); }},
    // Materials.
    {"MATERIAL_construct_name", "MATERIAL_construct: null input pointer!", [](world &) { DLL_MATERIAL_construct(nullptr); }},
    {"MATERIAL_destroy_material", QUIET, [](world &) { DLL_MATERIAL_destroy(nullptr); }},
    {"MATERIAL_duplicate_material", "MATERIAL_duplicate: input pointer is null!", [](world &) { DLL_MATERIAL_duplicate(nullptr); }},
    {"MATERIAL_assign_texture_map_material", QUIET, [](world &) { DLL_MATERIAL_assign_texture_map(nullptr, "x"); }},
    {"MATERIAL_assign_texture_map_name", QUIET, [](world &w) { DLL_MATERIAL_assign_texture_map(w.material, nullptr); }},
    {"MATERIAL_assign_color_material", QUIET, [](world &w) { DLL_MATERIAL_assign_color(nullptr, w.color); }},
    {"MATERIAL_assign_color_color", QUIET, [](world &w) { DLL_MATERIAL_assign_color(w.material, nullptr); }},
    {"MATERIAL_add_polygon_material", QUIET, [](world &w) { DLL_MATERIAL_add_polygon(nullptr, w.polygon); }},
    {"MATERIAL_add_polygon_polygon", QUIET, [](world &w) { DLL_MATERIAL_add_polygon(w.material, nullptr); }},
    {"MATERIAL_remove_polygon_material", QUIET, [](world &w) { DLL_MATERIAL_remove_polygon(nullptr, w.polygon); }},
    {"MATERIAL_remove_polygon_polygon", QUIET, [](world &w) { DLL_MATERIAL_remove_polygon(w.material, nullptr); }},
    {"MATERIAL_add_to_list_list", "MATERIAL_add_to_list: input pointer is NULL.", [](world &) { DLL_MATERIAL_add_to_list(nullptr, "x"); }},
    {"MATERIAL_add_to_list_name", "MATERIAL_add_to_list: input pointer is NULL.", [](world &w) { DLL_MATERIAL_add_to_list(&w.materials, nullptr); }},
    {"MATERIAL_remove_from_list_list", "MATERIAL_remove_from_list: input pointer is NULL.", [](world &) { DLL_MATERIAL_remove_from_list(nullptr, "x"); }},
    {"MATERIAL_remove_from_list_name", "MATERIAL_remove_from_list: input pointer is NULL.", [](world &w) { DLL_MATERIAL_remove_from_list(&w.materials, nullptr); }},
    {"MATERIAL_retrieve_from_list_list", QUIET, [](world &) { DLL_MATERIAL_retrieve_from_list(nullptr, "x"); }},
    {"MATERIAL_retrieve_from_list_name", "MATERIAL_retrieve: null input pointer!", [](world &w) { DLL_MATERIAL_retrieve_from_list(w.materials, nullptr); }},
    {"MATERIAL_destroy_list_list", QUIET, [](world &) { DLL_MATERIAL_destroy_list(nullptr); }},
    // Meshes and extents.
    {"MESH_destroy_mesh", QUIET, [](world &) { DLL_MESH_destroy(nullptr); }},
    {"MESH_add_polygon_mesh", "MESH_add_polygon: input pointer is NULL.", [](world &w) { DLL_MESH_add_polygon(nullptr, w.polygon); }},
    {"MESH_add_polygon_polygon", "MESH_add_polygon: input pointer is NULL.", [](world &w) { DLL_MESH_add_polygon(w.mesh, nullptr); }},
    {"MESH_remove_polygon_mesh", "MESH_remove_polygon: input pointer is NULL.", [](world &w) { DLL_MESH_remove_polygon(nullptr, w.polygon); }},
    {"MESH_remove_polygon_polygon", "MESH_remove_polygon: input pointer is NULL.", [](world &w) { DLL_MESH_remove_polygon(w.mesh, nullptr); }},
    {"MESH_add_box_mesh", "MESH_add_polygon: input pointer is NULL.", [](world &w) { DLL_MESH_add_box(nullptr, &w.a, &w.b, 0); }},
    {"MESH_add_box_min", "MESH_add_box: null input pointer!", [](world &w) { DLL_MESH_add_box(w.mesh, nullptr, &w.b, 0); }},
    {"MESH_add_box_max", "MESH_add_box: null input pointer!", [](world &w) { DLL_MESH_add_box(w.mesh, &w.a, nullptr, 0); }},
    {"MESH_merge_mesh_target", QUIET, [](world &w) { DLL_MESH_merge_mesh(nullptr, w.other); }},
    {"MESH_merge_mesh_source", QUIET, [](world &w) { DLL_MESH_merge_mesh(w.mesh, nullptr); }},
    {"MESH_substitute_material_mesh", QUIET, [](world &w) { DLL_MESH_substitute_material(nullptr, w.material, w.material); }},
    {"MESH_substitute_material_old", QUIET, [](world &w) { DLL_MESH_substitute_material(w.mesh, nullptr, w.material); }},
    {"MESH_substitute_material_new", QUIET, [](world &w) { DLL_MESH_substitute_material(w.mesh, w.material, nullptr); }},
    {"MESH_average_vertices_per_polygon_mesh", "MESH_average_vertices_per_polygon: null input pointer!", [](world &) { DLL_MESH_average_vertices_per_polygon(nullptr); }},
    {"MESH_dump_mesh", QUIET, [](world &) { DLL_MESH_dump(nullptr); }},
    {"MESH_get_bounding_box_mesh", "MESH_get_bounding_box: null input pointer!", [](world &w) { DLL_MESH_get_bounding_box(nullptr, &w.a, &w.b); }},
    {"MESH_get_bounding_box_min", "MESH_get_bounding_box: null input pointer!", [](world &w) { DLL_MESH_get_bounding_box(w.mesh, nullptr, &w.b); }},
    {"MESH_get_bounding_box_max", "MESH_get_bounding_box: null input pointer!", [](world &w) { DLL_MESH_get_bounding_box(w.mesh, &w.a, nullptr); }},
    {"MESH_get_bounding_sphere_mesh", "MESH_get_bounding_sphere: null input pointer!", [](world &w) { DLL_MESH_get_bounding_sphere(nullptr, &w.a, &w.number); }},
    {"MESH_get_bounding_sphere_centre", "MESH_get_bounding_sphere: null input pointer!", [](world &w) { DLL_MESH_get_bounding_sphere(w.mesh, nullptr, &w.number); }},
    {"MESH_get_bounding_sphere_radius", "MESH_get_bounding_sphere: null input pointer!", [](world &w) { DLL_MESH_get_bounding_sphere(w.mesh, &w.a, nullptr); }},
    {"MESH_return_minimum_UVcoordinates_mesh", "MESH_return_minimum_coordinates: null input pointer!", [](world &w) { DLL_MESH_return_minimum_UVcoordinates(nullptr, &w.number, &w.number); }},
    {"MESH_return_minimum_UVcoordinates_u", QUIET, [](world &w) { DLL_MESH_return_minimum_UVcoordinates(w.mesh, nullptr, &w.number); }},
    {"MESH_return_minimum_UVcoordinates_v", QUIET, [](world &w) { DLL_MESH_return_minimum_UVcoordinates(w.mesh, &w.number, nullptr); }},
    // Polygons.
    {"POLYGON_destroy_polygon", QUIET, [](world &) { DLL_POLYGON_destroy(nullptr); }},
    {"POLYGON_duplicate_polygon", "POLYGON_duplicate: null data pointer!", [](world &) { DLL_POLYGON_duplicate(nullptr); }},
    {"POLYGON_add_vertex_polygon", "POLYGON_add_vertex: null data pointer!", [](world &w) { DLL_POLYGON_add_vertex(nullptr, DLL_VERTEX_construct(&w.a), nullptr); }},
    {"POLYGON_add_vertex_vertex", "POLYGON_add_vertex: null data pointer!", [](world &w) { DLL_POLYGON_add_vertex(w.polygon, nullptr, nullptr); }},
    {"POLYGON_add_vertex_before", "POLYGON_add_vertex: null data pointer!", [](world &w) { DLL_POLYGON_add_vertex(w.polygon, DLL_VERTEX_construct(&w.a), nullptr); }},
    {"POLYGON_remove_vertex_polygon", "POLYGON_remove_vertex: null data pointer!", [](world &w) { DLL_POLYGON_remove_vertex(nullptr, w.vertex); }},
    {"POLYGON_remove_vertex_vertex", "POLYGON_remove_vertex: null data pointer!", [](world &w) { DLL_POLYGON_remove_vertex(w.polygon, nullptr); }},
    {"POLYGON_vertex_count_polygon", "POLYGON_vertex_count: null data pointer!", [](world &) { DLL_POLYGON_vertex_count(nullptr); }},
    {"POLYGON_copy_attributes_target", "POLYGON_copy_attributes: null input pointer!", [](world &w) { DLL_POLYGON_copy_attributes(nullptr, w.polygon); }},
    {"POLYGON_copy_attributes_source", "POLYGON_copy_attributes: null input pointer!", [](world &w) { DLL_POLYGON_copy_attributes(w.polygon, nullptr); }},
    {"POLYGON_assign_orientation_polygon", "POLYGON_assign_orientation: null data pointer!", [](world &) { DLL_POLYGON_assign_orientation(nullptr, 0); }},
    {"POLYGON_assign_material_polygon", "POLYGON_assign_material: null data pointer!", [](world &w) { DLL_POLYGON_assign_material(nullptr, w.material); }},
    {"POLYGON_assign_material_material", QUIET, [](world &w) { DLL_POLYGON_assign_material(w.polygon, nullptr); }},
    {"POLYGON_calculate_normal_polygon", QUIET, [](world &) { DLL_POLYGON_calculate_normal(nullptr); }},
    {"POLYGON_side_of_plane_polygon", "POLYGON_side_of_plane: null input pointer!", [](world &) { DLL_POLYGON_side_of_plane(nullptr, 1, 0, 0, 0, 0); }},
    {"POLYGON_partition_with_plane_polygon", "POLYGON_partition: null input pointer!", [](world &w) { DLL_POLYGON_partition_with_plane(nullptr, 1, 0, 0, 0, 0, &w.front, &w.back); }},
    {"POLYGON_partition_with_plane_front", "POLYGON_partition: null input pointer!", [](world &w) { DLL_POLYGON_partition_with_plane(w.polygon, 1, 0, 0, 0, 0, nullptr, &w.back); }},
    {"POLYGON_partition_with_plane_back", "POLYGON_partition: null input pointer!", [](world &w) { DLL_POLYGON_partition_with_plane(w.polygon, 1, 0, 0, 0, 0, &w.front, nullptr); }},
    {"POLYGON_intersects_box_polygon", "POLYGON_intersects_box: null input pointer!", [](world &w) { DLL_POLYGON_intersects_box(nullptr, &w.a, &w.b, 0, 0); }},
    {"POLYGON_intersects_box_min", "POLYGON_intersects_box: null input pointer!", [](world &w) { DLL_POLYGON_intersects_box(w.polygon, nullptr, &w.b, 0, 0); }},
    {"POLYGON_intersects_box_max", "POLYGON_intersects_box: null input pointer!", [](world &w) { DLL_POLYGON_intersects_box(w.polygon, &w.a, nullptr, 0, 0); }},
    {"POLYGON_intersects_polygon_a", "POLYGON_intersects_with_poly: null input pointer!", [](world &w) { DLL_POLYGON_intersects_polygon(nullptr, w.polygon, 0); }},
    {"POLYGON_intersects_polygon_b", "POLYGON_intersects_with_poly: null input pointer!", [](world &w) { DLL_POLYGON_intersects_polygon(w.polygon, nullptr, 0); }},
    {"POLYGON_consolidate_convex_polygon", "POLYGON_consolidate_convex: null data pointer!", [](world &w) { DLL_POLYGON_consolidate_convex(nullptr, nullptr, w.vertex, w.polygon, 0, 0); }},
    {"POLYGON_consolidate_convex_vertex", "POLYGON_consolidate_convex: null data pointer!", [](world &w) { DLL_POLYGON_consolidate_convex(w.polygon, nullptr, nullptr, w.polygon, 0, 0); }},
    {"POLYGON_consolidate_convex_output", "POLYGON_consolidate_convex: null data pointer!", [](world &w) { DLL_POLYGON_consolidate_convex(w.polygon, nullptr, w.vertex, nullptr, 0, 0); }},
    // Vertices.
    {"VERTEX_construct_position", "VERTEX_construct: input pointer is NULL!", [](world &) { DLL_VERTEX_construct(nullptr); }},
    {"VERTEX_destroy_vertex", QUIET, [](world &) { DLL_VERTEX_destroy(nullptr); }},
    {"VERTEX_duplicate_vertex", "VERTEX_duplicate: null input pointer!", [](world &) { DLL_VERTEX_duplicate(nullptr); }},
    {"VERTEX_link_p", QUIET, [](world &w) { DLL_VERTEX_link(nullptr, w.vertex); }},
    {"VERTEX_link_q", QUIET, [](world &w) { DLL_VERTEX_link(w.vertex, nullptr); }},
    {"VERTEX_unlink_vertex", QUIET, [](world &) { DLL_VERTEX_unlink(nullptr); }},
    {"VERTEX_assign_texture_coordinates_vertex", QUIET, [](world &) { DLL_VERTEX_assign_texture_coordinates(nullptr, 0, 0); }},
    {"VERTEX_assign_color_vertex", QUIET, [](world &w) { DLL_VERTEX_assign_color(nullptr, w.color); }},
    {"VERTEX_assign_color_color", QUIET, [](world &w) { DLL_VERTEX_assign_color(w.vertex, nullptr); }},
    {"VERTEX_assign_visibility_vertex", QUIET, [](world &) { DLL_VERTEX_assign_visibility(nullptr, 1); }},
    {"VERTEX_interpolate_attributes_target", QUIET, [](world &w) { DLL_VERTEX_interpolate_attributes(nullptr, w.vertex, w.vertex->next); }},
    {"VERTEX_interpolate_attributes_start", QUIET, [](world &w) { DLL_VERTEX_interpolate_attributes(w.vertex, nullptr, w.vertex->next); }},
    {"VERTEX_interpolate_attributes_end", QUIET, [](world &w) { DLL_VERTEX_interpolate_attributes(w.vertex, w.vertex->next, nullptr); }},
    {"VERTEX_compare_texture_coordinates_a", "VERTEX_compare_texture_coordinates: null input pointer!", [](world &w) { DLL_VERTEX_compare_texture_coordinates(nullptr, w.vertex, 0); }},
    {"VERTEX_compare_texture_coordinates_b", "VERTEX_compare_texture_coordinates: null input pointer!", [](world &w) { DLL_VERTEX_compare_texture_coordinates(w.vertex, nullptr, 0); }},
    {"VERTEX_compare_colors_a", "VERTEX_compare_colors: null input pointer!", [](world &w) { DLL_VERTEX_compare_colors(nullptr, w.vertex, 0); }},
    {"VERTEX_compare_colors_b", "VERTEX_compare_colors: null input pointer!", [](world &w) { DLL_VERTEX_compare_colors(w.vertex, nullptr, 0); }},
    {"VERTEX_edge_intersects_plane_vertex", "VERTEX_edge_intersects_plane: null input pointer!", [](world &w) { DLL_VERTEX_edge_intersects_plane(nullptr, 1, 0, 0, 0, 0, &w.out); }},
    {"VERTEX_edge_intersects_plane_out", QUIET, [](world &w) { DLL_VERTEX_edge_intersects_plane(w.vertex, 1, 0, 0, -0.5, 0, nullptr); }},
    // Vectors.
    {"VECTOR_initialize_vector", "VECTOR_initialize: null input pointer!", [](world &) { DLL_VECTOR_initialize(nullptr, 0, 0, 0); }},
    {"VECTOR_destroy_vector", QUIET, [](world &) { DLL_VECTOR_destroy(nullptr); }},
    {"VECTOR_compare_a", QUIET, [](world &w) { DLL_VECTOR_compare(nullptr, &w.a, 0); }},
    {"VECTOR_compare_b", QUIET, [](world &w) { DLL_VECTOR_compare(&w.a, nullptr, 0); }},
    {"VECTOR_inside_box_point", "VECTOR_inside_box: null input pointer!", [](world &w) { DLL_VECTOR_inside_box(nullptr, &w.a, &w.b, 0); }},
    {"VECTOR_inside_box_corner1", "VECTOR_inside_box: null input pointer!", [](world &w) { DLL_VECTOR_inside_box(&w.a, nullptr, &w.b, 0); }},
    {"VECTOR_inside_box_corner2", "VECTOR_inside_box: null input pointer!", [](world &w) { DLL_VECTOR_inside_box(&w.a, &w.a, nullptr, 0); }},
    {"VECTOR_subtract_a", "VECTOR_subtract: null input pointer!", [](world &w) { DLL_VECTOR_subtract(nullptr, &w.b, &w.out); }},
    {"VECTOR_subtract_b", "VECTOR_subtract: null input pointer!", [](world &w) { DLL_VECTOR_subtract(&w.a, nullptr, &w.out); }},
    {"VECTOR_subtract_out", "VECTOR_subtract: null input pointer!", [](world &w) { DLL_VECTOR_subtract(&w.a, &w.b, nullptr); }},
    {"VECTOR_add_a", "VECTOR_add: null input pointer!", [](world &w) { DLL_VECTOR_add(nullptr, &w.b, &w.out); }},
    {"VECTOR_add_b", "VECTOR_add: null input pointer!", [](world &w) { DLL_VECTOR_add(&w.a, nullptr, &w.out); }},
    {"VECTOR_add_out", "VECTOR_add: null input pointer!", [](world &w) { DLL_VECTOR_add(&w.a, &w.b, nullptr); }},
    {"VECTOR_cross_product_a", "VECTOR_cross_product: null input pointer!", [](world &w) { DLL_VECTOR_cross_product(nullptr, &w.b, &w.out); }},
    {"VECTOR_cross_product_b", "VECTOR_cross_product: null input pointer!", [](world &w) { DLL_VECTOR_cross_product(&w.a, nullptr, &w.out); }},
    {"VECTOR_cross_product_out", "VECTOR_cross_product: null input pointer!", [](world &w) { DLL_VECTOR_cross_product(&w.a, &w.b, nullptr); }},
    {"VECTOR_dot_product_a", "VECTOR_dot_product: null input pointer!", [](world &w) { DLL_VECTOR_dot_product(nullptr, &w.b); }},
    {"VECTOR_dot_product_b", "VECTOR_dot_product: null input pointer!", [](world &w) { DLL_VECTOR_dot_product(&w.a, nullptr); }},
    {"VECTOR_magnitude_vector", "VECTOR_magnitude: null input pointer!", [](world &) { DLL_VECTOR_magnitude(nullptr); }},
    {"VECTOR_classify_angle_prev", "VECTOR_classify_angle: null input pointer!", [](world &w) { DLL_VECTOR_classify_angle(nullptr, &w.a, &w.b, &w.out, 0, 0); }},
    {"VECTOR_classify_angle_corner", "VECTOR_classify_angle: null input pointer!", [](world &w) { DLL_VECTOR_classify_angle(&w.a, nullptr, &w.b, &w.out, 0, 0); }},
    {"VECTOR_classify_angle_next", "VECTOR_classify_angle: null input pointer!", [](world &w) { DLL_VECTOR_classify_angle(&w.a, &w.b, nullptr, &w.out, 0, 0); }},
    {"VECTOR_classify_angle_normal", QUIET, [](world &w) { DLL_VECTOR_classify_angle(&w.a, &w.b, &w.out, nullptr, 0, 0); }},
    {"VECTOR_segments_intersect_p1", QUIET, [](world &w) { DLL_VECTOR_segments_intersect(nullptr, &w.b, &w.a, &w.b, 0, &w.out); }},
    {"VECTOR_segments_intersect_p2", QUIET, [](world &w) { DLL_VECTOR_segments_intersect(&w.a, nullptr, &w.a, &w.b, 0, &w.out); }},
    {"VECTOR_segments_intersect_q1", QUIET, [](world &w) { DLL_VECTOR_segments_intersect(&w.a, &w.b, nullptr, &w.b, 0, &w.out); }},
    {"VECTOR_segments_intersect_q2", QUIET, [](world &w) { DLL_VECTOR_segments_intersect(&w.a, &w.b, &w.a, nullptr, 0, &w.out); }},
    {"VECTOR_segments_intersect_out", QUIET, [](world &w) { VECTOR c{VECTOR_TYPE, -1, 0, 1, 0, 0}, d{VECTOR_TYPE, -1, 1, 0, 0, 0}; DLL_VECTOR_segments_intersect(&w.a, &w.b, &c, &d, 0, nullptr); }},
    {"VECTOR_side_of_plane_point", "VECTOR_side_of_plane: null input pointer!", [](world &) { DLL_VECTOR_side_of_plane(nullptr, 1, 0, 0, 0, 0); }},
    // Partitioning.
    {"MESH_partition_with_plane_mesh", "MESH_partition_with_plane: null input pointer!", [](world &) { DLL_MESH_partition_with_plane(nullptr, 1, 0, 0, 0, 0); }},
    {"MESH_partition_with_3D_grid_mesh", "MESH_partition_with_3D_grid: null input pointer!", [](world &w) { DLL_MESH_partition_with_3D_grid(nullptr, &w.a, &w.b, 0); }},
    {"MESH_partition_with_3D_grid_origin", "MESH_partition_with_3D_grid: null input pointer!", [](world &w) { DLL_MESH_partition_with_3D_grid(w.mesh, nullptr, &w.b, 0); }},
    {"MESH_partition_with_3D_grid_spacing", "MESH_partition_with_3D_grid: null input pointer!", [](world &w) { DLL_MESH_partition_with_3D_grid(w.mesh, &w.a, nullptr, 0); }},
    {"MESH_subdivide_using_3D_grid_mesh", "MESH_subdivide_using_3D_grid: null input pointer!", [](world &w) { DLL_MESH_subdivide_using_3D_grid(nullptr, &w.a, &w.b, 0, 0); }},
    {"MESH_subdivide_using_3D_grid_origin", "MESH_subdivide_using_3D_grid: null input pointer!", [](world &w) { DLL_MESH_subdivide_using_3D_grid(w.mesh, nullptr, &w.b, 0, 0); }},
    {"MESH_subdivide_using_3D_grid_spacing", "MESH_subdivide_using_3D_grid: null input pointer!", [](world &w) { DLL_MESH_subdivide_using_3D_grid(w.mesh, &w.a, nullptr, 0, 0); }},
    {"CELL_construct_mesh", "CELL_construct: null input pointer!", [](world &w) { DLL_CELL_construct(nullptr, &w.a, &w.b, 0, 0); }},
    {"CELL_construct_min", "CELL_construct: null input pointer!", [](world &w) { DLL_CELL_construct(w.mesh, nullptr, &w.b, 0, 0); }},
    {"CELL_construct_max", "CELL_construct: null input pointer!", [](world &w) { DLL_CELL_construct(w.mesh, &w.a, nullptr, 0, 0); }},
    {"CELL_destroy_cell", QUIET, [](world &) { DLL_CELL_destroy(nullptr); }},
    {"BSPTREE_construct_mesh", "BSPTREE_construct: null input pointer!", [](world &) { DLL_BSPTREE_construct(nullptr, 0, 0); }},
    {"BSPTREE_construct_best_mesh", "BSPTREE_construct_best: null input pointer!", [](world &) { DLL_BSPTREE_construct_best(nullptr, 1, 0); }},
    {"BSPTREE_destroy_tree", QUIET, [](world &) { DLL_BSPTREE_destroy(nullptr); }},
    // Conditioning.
    {"MESH_link_vertex_to_adjacent_mesh", "MESH_link_vertex_to_adjacent: null input pointer!", [](world &w) { DLL_MESH_link_vertex_to_adjacent(nullptr, w.vertex, 0); }},
    {"MESH_link_vertex_to_adjacent_vertex", "MESH_link_vertex_to_adjacent: null input pointer!", [](world &w) { DLL_MESH_link_vertex_to_adjacent(w.mesh, nullptr, 0); }},
    {"MESH_link_all_adjacent_polygons_mesh", "MESH_link_all_adjacent_polygons: null input pointer!", [](world &) { DLL_MESH_link_all_adjacent_polygons(nullptr, 0); }},
    {"MESH_unlink_all_polygons_mesh", "MESH_unlink_all_polygons: null input pointer!", [](world &) { DLL_MESH_unlink_all_polygons(nullptr); }},
    {"MESH_unlink_non_coplanar_polygons_mesh", "MESH_unlink_non_coplanar_polygons: null input pointer!", [](world &) { DLL_MESH_unlink_non_coplanar_polygons(nullptr, 0); }},
    {"MESH_unlink_polygons_separated_by_visible_edges_mesh", "MESH_unlink_polygons_separated_by_visible_edges: null input pointer!", [](world &) { DLL_MESH_unlink_polygons_separated_by_visible_edges(nullptr); }},
    {"MESH_unlink_polygons_with_different_materials_mesh", "MESH_unlink_polygons_with_different_materials: null input pointer!", [](world &) { DLL_MESH_unlink_polygons_with_different_materials(nullptr); }},
    {"MESH_unlink_polygons_with_discontinuous_texture_coordinates_mesh", "MESH_unlink_polygons_with_discontinuous_texture_coordinates: null input pointer!", [](world &) { DLL_MESH_unlink_polygons_with_discontinuous_texture_coordinates(nullptr, 0); }},
    {"MESH_unlink_polygons_with_different_colors_mesh", "MESH_unlink_polygons_with_different_colors: null input pointer!", [](world &) { DLL_MESH_unlink_polygons_with_different_colors(nullptr, 0); }},
    {"MESH_remove_coinstant_polygon_vertices_mesh", "MESH_remove_coinstant_polygon_vertices: null input pointer!", [](world &) { DLL_MESH_remove_coinstant_polygon_vertices(nullptr, 0); }},
    {"MESH_consolidate_collinear_polygon_edges_mesh", "MESH_consolidate_collinear_polygon_edges: null input pointer!", [](world &) { DLL_MESH_consolidate_collinear_polygon_edges(nullptr, 0); }},
    {"MESH_split_polygons_exceeding_max_sides_mesh", "MESH_split_polygons_exceeding_max_sides: null input pointer!", [](world &) { DLL_MESH_split_polygons_exceeding_max_sides(nullptr, 3); }},
    {"MESH_consolidate_into_convex_polygons_mesh", "MESH_consolidate_into_convex_polygons: null data pointer!", [](world &) { DLL_MESH_consolidate_into_convex_polygons(nullptr, 0, 0); }},
    {"MESH_calculate_polygon_normals_mesh", QUIET, [](world &) { DLL_MESH_calculate_polygon_normals(nullptr); }},
    {"MESH_build_unique_vertex_list_mesh", "MESH_build_unique_vertex_list: input pointer is NULL.", [](world &) { DLL_MESH_build_unique_vertex_list(nullptr, 7, 0); }},
    {"MESH_build_unique_normal_list_mesh", "MESH_build_unique_normal_list: input pointer is NULL.", [](world &) { DLL_MESH_build_unique_normal_list(nullptr, 0); }},
    {"MESH_build_unique_vertex_normal_list_mesh", "MESH_build_unique_vertex_normal_list: MESH pointer is NULL.", [](world &) { DLL_MESH_build_unique_vertex_normal_list(nullptr, nullptr); }},
    {"MESH_build_unique_vertex_normal_list_list", "MESH_build_unique_vertex_normal_list: invalid unique_vertex_list pointer.", [](world &w) { DLL_MESH_build_unique_vertex_normal_list(w.mesh, nullptr); }},
    {"MESH_report_coordinate_range_violations_mesh", "MESH_report_coordinate_range_violations: null input pointer!", [](world &) { DLL_MESH_report_coordinate_range_violations(nullptr, 1, 0, 1); }},
    {"MESH_offset_UVcoordinates_mesh", "MESH_offset_coordinates: null input pointer!", [](world &) { DLL_MESH_offset_UVcoordinates(nullptr, 1, 1); }},
    // Scene files.
    {"ASC_load_mesh_mesh", "ASC_load: NULL input pointer", [](world &w) { DLL_ASC_load_mesh(nullptr, &w.materials, scene_asc_path(), nullptr, 0); }},
    {"ASC_load_mesh_materials", "ASC_load: NULL input pointer", [](world &w) { DLL_ASC_load_mesh(w.other, nullptr, scene_asc_path(), nullptr, 0); }},
    {"ASC_load_mesh_file", "ASC_load: NULL input pointer", [](world &w) { DLL_ASC_load_mesh(w.other, &w.materials, nullptr, nullptr, 0); }},
    {"ASC_load_mesh_filter", QUIET, [](world &w) { DLL_ASC_load_mesh(w.other, &w.materials, scene_asc_path(), nullptr, 0); }},
    {"ASC_count_mesh_objects_file", "ASC_count_mesh_objects: NULL input pointer", [](world &) { DLL_ASC_count_mesh_objects(nullptr); }},
    {"ASC_get_mesh_object_names_file", "ASC_get_mesh_object_names: NULL input pointer", [](world &w) { DLL_ASC_get_mesh_object_names(nullptr, w.names); }},
    {"ASC_get_mesh_object_names_names", "ASC_get_mesh_object_names: NULL input pointer", [](world &) { DLL_ASC_get_mesh_object_names(scene_asc_path(), nullptr); }},
    {"MLI_get_material_attributes_list", QUIET, [](world &) { DLL_MLI_get_material_attributes(nullptr, library_path()); }},
    {"MLI_get_material_attributes_file", "CHUNK_file_open failed", [](world &w) { DLL_MLI_get_material_attributes(w.materials, nullptr); }},
    {"3DS_load_mesh_mesh", "3DS_load: NULL input pointer", [](world &w) { DLL__3DS_load_mesh(nullptr, &w.materials, scene_3ds_path(), nullptr, 0); }},
    {"3DS_load_mesh_materials", "3DS_load: NULL input pointer", [](world &w) { DLL__3DS_load_mesh(w.other, nullptr, scene_3ds_path(), nullptr, 0); }},
    {"3DS_load_mesh_file", "3DS_load: NULL input pointer", [](world &w) { DLL__3DS_load_mesh(w.other, &w.materials, nullptr, nullptr, 0); }},
    {"3DS_load_mesh_filter", QUIET, [](world &w) { DLL__3DS_load_mesh(w.other, &w.materials, scene_3ds_path(), nullptr, 0); }},
    {"3DS_count_mesh_objects_file", "CHUNK_file_open failed", [](world &) { DLL__3DS_count_mesh_objects(nullptr); }},
    {"3DS_get_mesh_object_names_file", "CHUNK_file_open failed", [](world &w) { DLL__3DS_get_mesh_object_names(nullptr, w.names); }},
    {"3DS_get_mesh_object_names_names", "3DS_get_mesh_object_names: NULL input pointer", [](world &) { DLL__3DS_get_mesh_object_names(scene_3ds_path(), nullptr); }},
};

// Adds nothing of its own: the base class supplies GetParam(), and the world is not a member here
// because it must be built in the child process and not in the test runner.
class NullArgumentTest : public ::testing::TestWithParam<null_case> {};

// Runs one row in a child process, turns the way the child ended into a short text, and compares
// that with the text the row calls for. A crash or a fatal exit ends only the child, so the rows
// after it still run.
TEST_P(NullArgumentTest, ReturnsQuietlyOrEndsNamingTheOperation)
{
    const null_case &c = GetParam();
    child_outcome run = run_in_child(
        [&] {
            // Built inside the child, so each row starts from fresh records. A failure while
            // building them also shows up in this row's outcome and does not bring down the test
            // program.
            world w;
            c.call(w);
            // Reached only if the call came back. The text travels to the parent as run.result and
            // proves that control returned, which an exit status of 0 alone would not.
            return std::string("returned");
        },
        false);
    // The outcome as one text: "quiet", "fatal: <message>", or how it broke.
    std::string seen;
    // This has to be asked first, because it settles what run.status means: the number of a signal
    // if the child was killed, its exit status otherwise.
    if (!run.exited) {
        // A read through a null pointer on Linux usually gives "killed by signal 11". No row can
        // expect such a text, so a crash fails whether the row wanted a quiet return or a report.
        seen = "killed by signal " + std::to_string(run.status);
    } else if (run.status == 0 && run.result == "returned") {
        // Both conditions are needed: status 0 without the "returned" text means the process ended
        // somewhere inside the call, and falls through to the last branch as "exit 0".
        seen = "quiet";
    } else if (run.status == 1 && !run.fatal_message().empty()) {
        // The fatal path is recognised by status 1 together with a report. Status 1 with no report
        // is not accepted as fatal and becomes "exit 1" below.
        seen = "fatal: " + run.fatal_message();
    } else {
        // Whatever is left: an exit with some other status, or one that lacks the text that should
        // go with it. Like the signal text, it matches no row and shows the status in the failure.
        seen = "exit " + std::to_string(run.status);
    }
    // One comparison of texts covers both kinds of row, and a failure prints what was wanted
    // beside what happened. For CELL_construct_min the wanted text is "fatal: CELL_construct: null
    // input pointer!"; if that call simply returned, the other side would read "quiet".
    EXPECT_EQ(seen, std::string(c.message).empty() ? "quiet" : "fatal: " + std::string(c.message)) << c.name;
}

// Makes one test per row of the table. The last argument names each test after its row, so a
// single one can be picked with a filter, as in
// Exports/NullArgumentTest.ReturnsQuietlyOrEndsNamingTheOperation/CELL_destroy_cell. Without it
// the tests would be numbered, and the numbers would shift whenever a row was inserted.
INSTANTIATE_TEST_SUITE_P(Exports, NullArgumentTest, ::testing::ValuesIn(NULL_CASES),
                         [](const ::testing::TestParamInfo<null_case> &info) { return std::string(info.param.name); });

} // namespace
