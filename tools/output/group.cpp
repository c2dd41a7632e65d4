// Gathering a mesh into named groups: by object, by grid cell or by tree
// depth, with the materials in file order.
#include "output.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace output {

namespace {

// The mesh's polygons of at least 3 vertices, from the tail of its list to
// the head: the order they were made in.
std::vector<POLYGON *> source_order(DLLIST *list, size_t *short_polygons)
{
    std::vector<POLYGON *> polygons;
    for (DLLIST *node = list; node != nullptr; node = node->next) {
        auto *polygon = static_cast<POLYGON *>(node->entry);
        if (DLL_POLYGON_vertex_count(polygon) >= 3)
            polygons.push_back(polygon);
        else if (short_polygons != nullptr)
            ++*short_polygons;
    }
    std::reverse(polygons.begin(), polygons.end());
    return polygons;
}

// The list's materials in file order, then those the groups use that the
// list lacks, in the order of first use.
std::vector<MATERIAL *> gather_materials(const std::vector<Group> &groups, DLLIST *list)
{
    std::vector<MATERIAL *> materials;
    for (DLLIST *node = list; node != nullptr; node = node->next)
        materials.push_back(static_cast<MATERIAL *>(node->entry));
    std::reverse(materials.begin(), materials.end());
    std::set<MATERIAL *> known(materials.begin(), materials.end());
    for (const Group &group : groups) {
        for (POLYGON *polygon : group.polygons) {
            if (polygon->material != nullptr && known.insert(polygon->material).second)
                materials.push_back(polygon->material);
        }
    }
    return materials;
}

} // namespace

Scene scene_by_object(MESH *mesh, DLLIST *materials)
{
    Scene scene;
    std::map<std::string, size_t> place;
    for (POLYGON *polygon : source_order(mesh->polygons, &scene.short_polygons)) {
        std::string name = field_text(polygon->object_name, sizeof polygon->object_name);
        if (name.empty()) name = "unnamed";
        auto found = place.find(name);
        if (found == place.end()) {
            found = place.emplace(name, scene.groups.size()).first;
            scene.groups.push_back({name, {}});
        }
        scene.groups[found->second].polygons.push_back(polygon);
    }
    scene.materials = gather_materials(scene.groups, materials);
    return scene;
}

Scene scene_by_cell(MESH *mesh, DLLIST *cells, const VECTOR &spacing, DLLIST *materials)
{
    Scene scene;
    std::set<POLYGON *> placed;
    for (DLLIST *node = cells; node != nullptr; node = node->next) {
        auto *cell = static_cast<CELL *>(node->entry);
        Group group;
        char name[96];
        std::snprintf(name, sizeof name, "cell_%.0f_%.0f_%.0f", std::floor(cell->min.x / spacing.x + 0.5),
                      std::floor(cell->min.y / spacing.y + 0.5), std::floor(cell->min.z / spacing.z + 0.5));
        group.name = name;
        // The cell lists its polygons in the reverse of the source order.
        for (POLYGON *polygon : source_order(cell->mesh->polygons, nullptr)) {
            if (placed.insert(polygon).second) group.polygons.push_back(polygon);
        }
        if (!group.polygons.empty()) scene.groups.push_back(std::move(group));
    }
    Group outside{"outside", {}};
    // The cells share the mesh's polygons: those too short are counted once.
    for (POLYGON *polygon : source_order(mesh->polygons, &scene.short_polygons)) {
        if (placed.count(polygon) == 0) outside.polygons.push_back(polygon);
    }
    if (!outside.polygons.empty()) scene.groups.push_back(std::move(outside));
    scene.materials = gather_materials(scene.groups, materials);
    return scene;
}

Scene scene_by_depth(BSPTREE *tree, DLLIST *materials)
{
    Scene scene;
    walk_tree(tree, [&](const BSPTREE *node, size_t depth) {
        while (scene.groups.size() <= depth)
            scene.groups.push_back({"depth_" + std::to_string(scene.groups.size()), {}});
        if (DLL_POLYGON_vertex_count(node->splitter) >= 3)
            scene.groups[depth].polygons.push_back(node->splitter);
        else
            ++scene.short_polygons;
    });
    scene.groups.erase(std::remove_if(scene.groups.begin(), scene.groups.end(),
                                      [](const Group &group) { return group.polygons.empty(); }),
                       scene.groups.end());
    scene.materials = gather_materials(scene.groups, materials);
    return scene;
}

size_t polygon_count(const Scene &scene)
{
    size_t count = 0;
    for (const Group &group : scene.groups) count += group.polygons.size();
    return count;
}

} // namespace output
