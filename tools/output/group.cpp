// Gathering a mesh into named groups: by object, by grid cell or by tree
// depth, with the materials in file order.
#include "output.h"
#include "parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <utility>

namespace output {

namespace {

// Whether the polygon's ring has at least three vertices.
bool has_three_vertices(const POLYGON *polygon)
{
    const VERTEX *first = polygon->vertices;
    return first != nullptr && first->next != first && first->next->next != first;
}

// Polygons are looked at this many at a time on the writers' threads.
constexpr size_t PART = 1 << 16;

// The mesh's polygons of at least 3 vertices, from the tail of its list to
// the head: the order they were made in. With same_name, also whether each
// has the object name of the polygon before it in the list; with walk, the
// normals and the number check it asks for, of the polygons kept.
std::vector<POLYGON *> source_order(DLLIST *list, size_t *short_polygons, std::vector<char> *same_name = nullptr,
                                    ObjectWalk *walk = nullptr)
{
    std::vector<POLYGON *> polygons;
    for (DLLIST *node = list; node != nullptr; node = node->next)
        polygons.push_back(static_cast<POLYGON *>(node->entry));
    std::reverse(polygons.begin(), polygons.end());
    // The rings and names are read on several threads; the list is kept in
    // order on this one.
    const size_t count = polygons.size();
    std::vector<char> kept(count);
    if (same_name != nullptr) same_name->assign(count, 0);
    const bool normals = walk != nullptr && walk->normals;
    const bool check_numbers = walk != nullptr && walk->check_numbers;
    const size_t parts = (count + PART - 1) / PART;
    std::vector<char> part_fits(parts, 1);
    for_each_part(parts, 1, [&](size_t part) {
        for (size_t i = part * PART; i < std::min(count, (part + 1) * PART); ++i) {
            POLYGON *polygon = polygons[i];
            kept[i] = has_three_vertices(polygon);
            // Each polygon is its own thread's: its normal is written there.
            if (kept[i] && normals) {
                const std::array<double, 3> normal = corner_normal(polygon);
                polygon->normal.x = normal[0];
                polygon->normal.y = normal[1];
                polygon->normal.z = normal[2];
            }
            if (kept[i] && check_numbers && part_fits[part] != 0 && !writable_polygon(polygon)) part_fits[part] = 0;
            if (same_name != nullptr && i > 0)
                (*same_name)[i] = std::memcmp(polygons[i]->object_name, polygons[i - 1]->object_name,
                                              sizeof polygons[i]->object_name) == 0;
        }
    });
    size_t out = 0;
    for (size_t i = 0; i < count; ++i) {
        if (kept[i]) {
            if (same_name != nullptr) (*same_name)[out] = (*same_name)[i];
            polygons[out++] = polygons[i];
        } else if (short_polygons != nullptr) {
            ++*short_polygons;
            // The next polygon kept compares with the one before this.
            if (same_name != nullptr && i + 1 < count) (*same_name)[i + 1] = (*same_name)[i + 1] && (*same_name)[i];
        }
    }
    polygons.resize(out);
    if (same_name != nullptr) same_name->resize(out);
    if (check_numbers)
        walk->numbers_fit = std::all_of(part_fits.begin(), part_fits.end(), [](char fit) { return fit != 0; });
    return polygons;
}

// The list's materials in file order, then those the groups use that the
// list lacks, in the order of first use. Each group's materials are found
// on its own thread, in their order of first use in the group, and taken
// group after group: the order of first use in the whole scene.
std::vector<MATERIAL *> gather_materials(const std::vector<Group> &groups, DLLIST *list)
{
    std::vector<MATERIAL *> materials;
    for (DLLIST *node = list; node != nullptr; node = node->next)
        materials.push_back(static_cast<MATERIAL *>(node->entry));
    std::reverse(materials.begin(), materials.end());
    std::vector<std::vector<MATERIAL *>> used(groups.size());
    for_each_part(groups.size(), 1, [&](size_t g) {
        std::set<MATERIAL *> seen;
        MATERIAL *last = nullptr;
        for (POLYGON *polygon : groups[g].polygons) {
            // Neighbours mostly share their material.
            if (polygon->material == last) continue;
            last = polygon->material;
            if (last != nullptr && seen.insert(last).second) used[g].push_back(last);
        }
    });
    std::set<MATERIAL *> known(materials.begin(), materials.end());
    for (const std::vector<MATERIAL *> &group : used) {
        for (MATERIAL *material : group) {
            if (known.insert(material).second) materials.push_back(material);
        }
    }
    return materials;
}

} // namespace

Scene scene_by_object(MESH *mesh, DLLIST *materials, ObjectWalk *walk)
{
    Scene scene;
    std::map<std::string, size_t> place;
    std::vector<char> same_name;
    std::vector<POLYGON *> polygons = source_order(mesh->polygons, &scene.short_polygons, &same_name, walk);
    size_t group = 0;
    for (size_t i = 0; i < polygons.size(); ++i) {
        // A polygon named as the one before it joins that one's group.
        if (i == 0 || !same_name[i]) {
            std::string name = field_text(polygons[i]->object_name, sizeof polygons[i]->object_name);
            if (name.empty()) name = "unnamed";
            auto found = place.find(name);
            if (found == place.end()) {
                found = place.emplace(name, scene.groups.size()).first;
                scene.groups.push_back({name, {}});
            }
            group = found->second;
        }
        scene.groups[group].polygons.push_back(polygons[i]);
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
