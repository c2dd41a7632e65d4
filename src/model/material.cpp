// Materials: named surface descriptions that list the polygons using them,
// and material lists searched by exact name.
#include "base/base.h"
#include "geometry/geometry.h"
#include "model/model.h"

#include <cstring>

namespace {

// The first material from the front whose name equals the key, or null.
MATERIAL *find_material(DLLIST *list, const char *name)
{
    for (DLLIST *node = list; node != nullptr; node = node->next) {
        MATERIAL *material = static_cast<MATERIAL *>(node->entry);
        // The comparison is case-sensitive, so "Steel" and "steel" are two materials. Entries are
        // not tested for null, so each node must hold a material.
        if (std::strcmp(material->name, name) == 0) return material;
    }
    return nullptr;
}

} // namespace

MATERIAL *MATERIAL_construct(const char *name)
{
    if (name == nullptr) MESH_report_fatal_error("MATERIAL_construct: null input pointer!");
    MATERIAL *material = FRAME_new_record<MATERIAL>("MATERIAL_construct: insufficient memory!");
    material->type = MATERIAL_TYPE;
    FRAME_copy_name(material->name, name);
    return material;
}

void MATERIAL_destroy(MATERIAL *material)
{
    if (material == nullptr) return;
    // Must run before the free, because it works on the record that is about to go.
    MATERIAL_unlist_polygons(material);
    MEM_free(material);
}

// The copy is in no list, and the source's polygons are not carried over to it.
MATERIAL *MATERIAL_duplicate(MATERIAL *material)
{
    if (material == nullptr) MESH_report_fatal_error("MATERIAL_duplicate: input pointer is null!");
    MATERIAL *copy = MATERIAL_construct(material->name);
    // The flag, not the content, decides whether the map name is copied; the colour below follows
    // the same rule.
    if (material->flags & MATERIAL_FLAG_TEXTURE_MAP) {
        std::memcpy(copy->texture_map, material->texture_map, sizeof copy->texture_map);
    }
    if (material->flags & MATERIAL_FLAG_COLOR) std::memcpy(copy->color, material->color, sizeof copy->color);
    copy->flags = material->flags;
    copy->reserved = material->reserved;
    return copy;
}

void MATERIAL_assign_texture_map(MATERIAL *material, const char *name)
{
    if (material == nullptr || name == nullptr) return;
    // Set even for an empty name, so the flag means "assigned", not "has a map".
    material->flags |= MATERIAL_FLAG_TEXTURE_MAP;
    FRAME_copy_name(material->texture_map, name);
}

void MATERIAL_assign_color(MATERIAL *material, const uint8_t *color)
{
    if (material == nullptr || color == nullptr) return;
    material->flags |= MATERIAL_FLAG_COLOR;
    // Copies the field's full size, so the caller's array must be at least that long.
    std::memcpy(material->color, color, sizeof material->color);
}

MATERIAL *MATERIAL_retrieve_from_list(DLLIST *list, const char *name)
{
    if (name == nullptr) MESH_report_fatal_error("MATERIAL_retrieve: null input pointer!");
    return find_material(list, name);
}

MATERIAL *MATERIAL_add_to_list(DLLIST **list, const char *name)
{
    if (list == nullptr || name == nullptr) MESH_report_fatal_error("MATERIAL_add_to_list: input pointer is NULL.");
    // Adding "Steel" twice gives one record: the second call returns the first one unchanged.
    MATERIAL *material = find_material(*list, name);
    if (material != nullptr) return material;
    material = MATERIAL_construct(name);
    *list = DLLIST_add_entry(*list, material);
    return material;
}

MATERIAL *MATERIAL_remove_from_list(DLLIST **list, const char *name)
{
    if (list == nullptr || name == nullptr) {
        MESH_report_fatal_error("MATERIAL_remove_from_list: input pointer is NULL.");
    }
    MATERIAL *material = find_material(*list, name);
    // Only the list entry goes; the material survives and is the caller's to destroy. With
    // duplicate names, the later ones stay.
    if (material != nullptr) *list = DLLIST_remove_entry(*list, material);
    return material;
}

void MATERIAL_destroy_list(DLLIST *list)
{
    // Materials go first, while the nodes that lead to them still exist. A material entered twice
    // would be freed twice. The caller's list pointer is not cleared.
    for (DLLIST *node = list; node != nullptr; node = node->next) {
        MATERIAL_destroy(static_cast<MATERIAL *>(node->entry));
    }
    DLLIST_destroy(list);
}
