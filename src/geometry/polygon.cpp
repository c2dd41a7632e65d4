// POLYGON: the record, its ring of owned vertices, its attributes and its
// normal. The ring is circular and doubly linked through next and prev and
// starts at vertices; every vertex in it points back to the polygon. Here too
// the listing rule: a polygon is listed in exactly the material it names.
#include "base/base.h"
#include "geometry/geometry.h"
#include "geometry/walk.h"

#include <algorithm>
#include <cstring>

namespace {

bool has_three_vertices(const POLYGON *polygon)
{
    const VERTEX *first = polygon->vertices;
    return first != nullptr && first->next != first && first->next->next != first;
}

} // namespace

POLYGON *POLYGON_construct()
{
    POLYGON *polygon = FRAME_new_record<POLYGON>("POLYGON_construct: insufficient memory!");
    polygon->type = POLYGON_TYPE;
    polygon->normal.type = VECTOR_TYPE;
    return polygon;
}

void POLYGON_destroy(POLYGON *polygon)
{
    // A polygon still held by a mesh is refused silently.
    if (polygon == nullptr || polygon->references != 0) return;
    // Every edge's links are cut, on both sides, while the whole ring still
    // stands; then the vertices go. Each vertex is unlinked with its own
    // successor, as removing the vertices one by one from the first would.
    POLYGON_for_each_vertex(polygon, [](VERTEX *vertex) { VERTEX_unlink(vertex); });
    VERTEX *first = polygon->vertices;
    polygon->vertices = nullptr;
    if (first != nullptr) {
        VERTEX *vertex = first;
        do {
            VERTEX *following = vertex->next;
            MEM_free(vertex);
            vertex = following;
        } while (vertex != first);
    }
    if (polygon->material != nullptr) MATERIAL_remove_polygon(polygon->material, polygon);
    MEM_free(polygon);
}

POLYGON *POLYGON_duplicate(POLYGON *polygon)
{
    if (polygon == nullptr) MESH_report_fatal_error("POLYGON_duplicate: null data pointer!");
    POLYGON *copy = POLYGON_construct();
    // Inserting ahead of the copy's first vertex appends, so the copy keeps
    // the ring order and starts at the copy of the same vertex. An empty ring
    // ends the process in VERTEX_duplicate, which is handed the missing first
    // vertex.
    VERTEX *first = polygon->vertices;
    VERTEX *vertex = first;
    do {
        POLYGON_add_vertex(copy, VERTEX_duplicate(vertex), copy->vertices);
        vertex = vertex->next;
    } while (vertex != first);
    POLYGON_copy_attributes(copy, polygon);
    return copy;
}

void POLYGON_add_vertex(POLYGON *polygon, VERTEX *vertex, VERTEX *before)
{
    if (polygon == nullptr || vertex == nullptr || (polygon->vertices != nullptr && before == nullptr)) {
        MESH_report_fatal_error("POLYGON_add_vertex: null data pointer!");
    }
    if (vertex->polygon != nullptr)
        MESH_report_fatal_error("POLYGON_add_vertex: vertex already belongs to another poly!");

    if (polygon->vertices == nullptr) {
        vertex->next = vertex;
        vertex->prev = vertex;
        polygon->vertices = vertex;
    } else {
        vertex->next = before;
        before->prev->next = vertex;
        vertex->prev = before->prev;
        before->prev = vertex;
    }
    vertex->polygon = polygon;
}

VERTEX *POLYGON_remove_vertex(POLYGON *polygon, VERTEX *vertex)
{
    if (polygon == nullptr || vertex == nullptr) MESH_report_fatal_error("POLYGON_remove_vertex: null data pointer!");
    if (vertex->polygon != polygon) MESH_report_fatal_error("POLYGON_remove_vertex: target not in poly");

    // The edge that starts at the vertex and the one that ends there.
    VERTEX_unlink(vertex);
    VERTEX_unlink(vertex->prev);
    vertex->prev->next = vertex->next;
    vertex->next->prev = vertex->prev;
    if (polygon->vertices == vertex) polygon->vertices = vertex->next == vertex ? nullptr : vertex->next;
    vertex->next = nullptr;
    vertex->prev = nullptr;
    vertex->polygon = nullptr;
    return vertex;
}

void VERTEX_destroy(VERTEX *vertex)
{
    if (vertex == nullptr) return;
    if (vertex->polygon != nullptr) {
        POLYGON_remove_vertex(vertex->polygon, vertex);
    } else {
        VERTEX_unlink(vertex);
    }
    MEM_free(vertex);
}

int32_t POLYGON_vertex_count(POLYGON *polygon)
{
    if (polygon == nullptr) MESH_report_fatal_error("POLYGON_vertex_count: null data pointer!");
    int32_t count = 0;
    POLYGON_for_each_vertex(polygon, [&count](VERTEX *) { ++count; });
    return count;
}

void POLYGON_copy_attributes(POLYGON *target, POLYGON *source)
{
    POLYGON_assign_material(target, source->material);
    target->normal = source->normal;
    target->flags = source->flags;
    FRAME_copy_name(target->file_name, source->file_name);
    FRAME_copy_name(target->object_name, source->object_name);
    target->face_number = source->face_number;
    target->reserved = source->reserved;
}

void POLYGON_assign_orientation(POLYGON *polygon, int32_t orientation)
{
    if (polygon == nullptr) MESH_report_fatal_error("POLYGON_assign_orientation: null data pointer!");
    uint32_t bit = static_cast<uint32_t>(orientation) & POLYGON_FLAG_ORIENTATION;
    polygon->flags = (polygon->flags & ~static_cast<uint32_t>(POLYGON_FLAG_ORIENTATION)) | bit;
}

void POLYGON_calculate_normal(POLYGON *polygon)
{
    if (polygon == nullptr || !has_three_vertices(polygon)) return;

    // The normal of the corner at the first vertex, turned by the orientation
    // bit so that the ring runs counter-clockwise about it for orientation 0.
    VERTEX *first = polygon->vertices;
    VECTOR to_second{};
    VECTOR to_last{};
    VECTOR_subtract(&first->next->position, &first->position, &to_second);
    VECTOR_subtract(&first->prev->position, &first->position, &to_last);
    if ((polygon->flags & POLYGON_FLAG_ORIENTATION) == 0) {
        VECTOR_cross_product(&to_second, &to_last, &polygon->normal);
    } else {
        VECTOR_cross_product(&to_last, &to_second, &polygon->normal);
    }

    // Collinear or coinciding first corners leave the zero vector.
    double length = VECTOR_magnitude(&polygon->normal);
    if (length > 0.0) {
        polygon->normal.x /= length;
        polygon->normal.y /= length;
        polygon->normal.z /= length;
    }
}

// ---- the listing rule -------------------------------------------------------

void POLYGON_assign_material(POLYGON *polygon, MATERIAL *material)
{
    if (polygon == nullptr) MESH_report_fatal_error("POLYGON_assign_material: null data pointer!");
    // Keeps both sides in step: the polygon is listed exactly in the material it names.
    if (polygon->material != nullptr) MATERIAL_remove_polygon(polygon->material, polygon);
    if (material != nullptr) MATERIAL_add_polygon(material, polygon);
    polygon->material = material;
}

void MATERIAL_add_polygon(MATERIAL *material, POLYGON *polygon)
{
    if (material == nullptr || polygon == nullptr) return;
    material->polygons = DLLIST_add_entry(material->polygons, polygon);
}

void MATERIAL_remove_polygon(MATERIAL *material, POLYGON *polygon)
{
    if (material == nullptr || polygon == nullptr) return;
    material->polygons = DLLIST_remove_entry(material->polygons, polygon);
}

void MATERIAL_unlist_polygons(MATERIAL *material)
{
    while (material->polygons != nullptr) {
        POLYGON *polygon = static_cast<POLYGON *>(material->polygons->entry);
        if (polygon->material == material) {
            // Takes the polygon out of this list (its first node) and leaves
            // it without a material.
            POLYGON_assign_material(polygon, nullptr);
        } else {
            // The polygon belongs to another material (or none): only this
            // list's node goes, so the polygon and the other material's list
            // stay as they are.
            material->polygons = DLLIST_remove_node(material->polygons, material->polygons);
        }
    }
}

namespace {

// Takes the polygon out of the material's polygon list: the first node that
// holds it, as a search from the head would find it.
void release_from_material(POLYGON_release_cache &cache, MATERIAL *material, POLYGON *polygon)
{
    bool *indexed = cache.materials.find(material);
    if (indexed == nullptr || !*indexed) {
        DLLIST *head = material->polygons;
        if (head != nullptr && head->entry == polygon) {
            material->polygons = DLLIST_remove_node(head, head);
            return;
        }
        if (indexed == nullptr) {
            // The first polygon of this material away from the head: one
            // search, as for a single destroy.
            cache.materials.file(material, false);
            MATERIAL_remove_polygon(material, polygon);
            return;
        }
        // Another one: index the whole list once.
        for (DLLIST *node = material->polygons; node != nullptr; node = node->next)
            cache.first.file({material, static_cast<const POLYGON *>(node->entry)}, node);
        *indexed = true;
    }
    DLLIST **found = cache.first.find({material, polygon});
    if (found == nullptr || *found == nullptr) {
        // Not listed when indexed and not recorded since: search as usual.
        MATERIAL_remove_polygon(material, polygon);
        return;
    }
    DLLIST *node = *found;
    *found = nullptr;
    material->polygons = DLLIST_remove_node(material->polygons, node);
}

} // namespace

void POLYGON_destroy_cached(POLYGON_release_cache &cache, POLYGON *polygon)
{
    if (polygon == nullptr || polygon->references != 0) return;
    if (polygon->material != nullptr) {
        release_from_material(cache, polygon->material, polygon);
        polygon->material = nullptr;
    }
    POLYGON_destroy(polygon);
}

void POLYGON_assign_material_cached(POLYGON_release_cache &cache, POLYGON *polygon, MATERIAL *material)
{
    if (polygon == nullptr) MESH_report_fatal_error("POLYGON_assign_material: null data pointer!");
    if (polygon->material != nullptr) release_from_material(cache, polygon->material, polygon);
    polygon->material = material;
    if (material != nullptr) {
        MATERIAL_add_polygon(material, polygon);
        POLYGON_cache_new_polygon(cache, polygon);
    }
}

void POLYGON_cache_new_polygon(POLYGON_release_cache &cache, POLYGON *polygon)
{
    if (polygon == nullptr || polygon->material == nullptr) return;
    const bool *indexed = cache.materials.find(polygon->material);
    if (indexed == nullptr || !*indexed) return;
    DLLIST *node = polygon->material->polygons;
    for (int step = 0; step < 2 && node != nullptr; ++step, node = node->next) {
        if (node->entry == polygon) {
            cache.first.file({polygon->material, polygon}) = node;
            return;
        }
    }
}
