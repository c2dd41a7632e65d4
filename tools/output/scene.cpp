// Gathering a mesh into groups, the written frame, triangulation, and
// writing finished files into place.
#include "output.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <unistd.h>
#include <utility>

namespace output {

namespace {

// Sorts a mesh's polygons into named groups and supplies the geometry and file steps that turn
// those groups into output. One of three builders makes a Scene, by object name, by grid cell or
// by tree depth, and each gathers materials last, once its groups are final. The groups hold plain
// pointers to the mesh's polygons and materials, so the mesh must outlive the Scene. Position,
// ring, triangle and name helpers then shape what is written, and save_files puts the finished
// bytes on disk, renaming only after every file has been written in full.
std::string field_text(const char *field, size_t width)
{
    // strnlen stops at the width, so a name that fills its field without a terminating zero is
    // still read within the field.
    return std::string(field, strnlen(field, width));
}

// The mesh's polygons of at least 3 vertices, from the tail of its list to
// the head: the order they were made in.
std::vector<POLYGON *> source_order(DLLIST *list)
{
    std::vector<POLYGON *> polygons;
    for (DLLIST *node = list; node != nullptr; node = node->next) {
        auto *polygon = static_cast<POLYGON *>(node->entry);
        if (DLL_POLYGON_vertex_count(polygon) >= 3) polygons.push_back(polygon);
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
    // Seeding the set with the list's own materials means the loop below appends only those it
    // lacks, each once; polygons without a material add nothing.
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

// Groups stand in the order their names first appear: polygons named A, B, A give A with two
// polygons, then B with one. The map holds indices, not pointers, because growing the vector can
// move the groups.
Scene scene_by_object(MESH *mesh, DLLIST *materials)
{
    Scene scene;
    std::map<std::string, size_t> place;
    for (POLYGON *polygon : source_order(mesh->polygons)) {
        std::string name = field_text(polygon->object_name, sizeof polygon->object_name);
        // Nameless polygons share one group, together with those of an object really called
        // "unnamed".
        if (name.empty()) name = "unnamed";
        auto found = place.find(name);
        if (found == place.end()) {
            // The size is read before the push below, so it is the index the new group will get.
            found = place.emplace(name, scene.groups.size()).first;
            scene.groups.push_back({name, {}});
        }
        scene.groups[found->second].polygons.push_back(polygon);
    }
    scene.materials = gather_materials(scene.groups, materials);
    return scene;
}

// Each polygon lands in one group at most, even when several cells list it. All three components
// of spacing must be nonzero, since the cell names divide by them.
Scene scene_by_cell(MESH *mesh, DLLIST *cells, const VECTOR &spacing, DLLIST *materials)
{
    Scene scene;
    std::set<POLYGON *> placed;
    for (DLLIST *node = cells; node != nullptr; node = node->next) {
        auto *cell = static_cast<CELL *>(node->entry);
        Group group;
        char name[96];
        // Adding a half before floor rounds to the nearest whole cell, which absorbs rounding
        // error: a minimum of 19.999999 with spacing 10 gives 2, where floor alone would give 1.
        std::snprintf(name, sizeof name, "cell_%.0f_%.0f_%.0f", std::floor(cell->min.x / spacing.x + 0.5),
                      std::floor(cell->min.y / spacing.y + 0.5), std::floor(cell->min.z / spacing.z + 0.5));
        group.name = name;
        // The cell lists its polygons in the reverse of the source order.
        for (POLYGON *polygon : source_order(cell->mesh->polygons)) {
            // The first cell in list order to name a polygon keeps it.
            if (placed.insert(polygon).second) group.polygons.push_back(polygon);
        }
        if (!group.polygons.empty()) scene.groups.push_back(std::move(group));
    }
    Group outside{"outside", {}};
    // Polygons that no cell listed are kept in a last group instead of being dropped from the
    // output.
    for (POLYGON *polygon : source_order(mesh->polygons)) {
        if (placed.count(polygon) == 0) outside.polygons.push_back(polygon);
    }
    if (!outside.polygons.empty()) scene.groups.push_back(std::move(outside));
    scene.materials = gather_materials(scene.groups, materials);
    return scene;
}

// Collects the splitter of each node under its depth, with the root at 0.
Scene scene_by_depth(BSPTREE *tree, DLLIST *materials)
{
    Scene scene;
    // An explicit stack: a tree can be as deep as its polygon count.
    std::vector<std::pair<BSPTREE *, size_t>> pending;
    if (tree != nullptr) pending.push_back({tree, 0});
    while (!pending.empty()) {
        auto [node, depth] = pending.back();
        pending.pop_back();
        // While the walk runs, a group's index equals its depth. A parent is visited before its
        // children, so at most one group is added here.
        while (scene.groups.size() <= depth)
            scene.groups.push_back({"depth_" + std::to_string(scene.groups.size()), {}});
        if (DLL_POLYGON_vertex_count(node->splitter) >= 3) scene.groups[depth].polygons.push_back(node->splitter);
        // The back child is pushed first so that the front one is popped, and its whole subtree
        // visited, before it.
        if (node->back != nullptr) pending.push_back({node->back, depth + 1});
        if (node->front != nullptr) pending.push_back({node->front, depth + 1});
    }
    // Empty depths can go only now, since removing them earlier would shift the indices. The names
    // keep the true depth, so they may skip a number.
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

// Negating z mirrors the mesh into the other handedness: (1, 2, 3) becomes (1, 2, -3).
std::array<double, 3> written_position(const VERTEX *vertex)
{
    return {vertex->position.x, vertex->position.y, -vertex->position.z};
}

// The vertex list must be closed, as the walk ends only on meeting its first vertex again. With
// the orientation flag set, v0 v1 v2 comes back as v2 v1 v0.
std::vector<VERTEX *> written_ring(POLYGON *polygon)
{
    std::vector<VERTEX *> ring;
    VERTEX *vertex = polygon->vertices;
    if (vertex == nullptr) return ring;
    do {
        ring.push_back(vertex);
        vertex = vertex->next;
    } while (vertex != polygon->vertices);
    if ((polygon->flags & POLYGON_FLAG_ORIENTATION) != 0) std::reverse(ring.begin(), ring.end());
    return ring;
}

namespace {

// Twice the signed area of the triangle a b c in the plane.
double turn(const std::array<double, 2> &a, const std::array<double, 2> &b, const std::array<double, 2> &c)
{
    // Positive when a, b, c run counter-clockwise, negative when clockwise, zero when in line:
    // (0,0), (1,0), (0,1) gives 1.
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
}

// Holds only for a counter-clockwise triangle, which triangulate ensures by testing the turn
// first. Points on an edge or corner count as inside.
bool inside_triangle(const std::array<double, 2> &p, const std::array<double, 2> &a, const std::array<double, 2> &b,
                     const std::array<double, 2> &c)
{
    return turn(a, b, p) >= 0.0 && turn(b, c, p) >= 0.0 && turn(c, a, p) >= 0.0;
}

} // namespace

// Returns indices into the ring, n - 2 triangles in all, each running in the ring's own direction.
// The 3DS writer relies on that to tell ring edges from diagonals.
std::vector<std::array<uint32_t, 3>> triangulate(const std::vector<std::array<double, 3>> &ring)
{
    std::vector<std::array<uint32_t, 3>> triangles;
    const size_t n = ring.size();
    if (n < 3) return triangles;

    // Newell's normal is sound for any simple ring, unlike the cross
    // product at one corner; the ring is projected onto the plane of the
    // two axes it is least aligned with, turned so that it runs
    // counter-clockwise there.
    double normal[3] = {0.0, 0.0, 0.0};
    // The modulo closes the ring with its last edge. A unit square run counter-clockwise in x and
    // y sums to (0, 0, 2), twice its area along z.
    for (size_t i = 0; i < n; ++i) {
        const auto &p = ring[i];
        const auto &q = ring[(i + 1) % n];
        normal[0] += (p[1] - q[1]) * (p[2] + q[2]);
        normal[1] += (p[2] - q[2]) * (p[0] + q[0]);
        normal[2] += (p[0] - q[0]) * (p[1] + q[1]);
    }
    int drop = 2;
    if (std::fabs(normal[0]) >= std::fabs(normal[1]) && std::fabs(normal[0]) >= std::fabs(normal[2]))
        drop = 0;
    else if (std::fabs(normal[1]) >= std::fabs(normal[2]))
        drop = 1;
    // Taking the axes in cyclic order (y z, z x or x y) keeps a ring with a positive dropped
    // component counter-clockwise; a negative one needs the swap below.
    int first_axis = (drop + 1) % 3;
    int second_axis = (drop + 2) % 3;
    if (normal[drop] < 0.0) std::swap(first_axis, second_axis);
    std::vector<std::array<double, 2>> flat(n);
    for (size_t i = 0; i < n; ++i) flat[i] = {ring[i][first_axis], ring[i][second_axis]};

    bool convex = true;
    for (size_t i = 0; i < n && convex; ++i) {
        // Straight corners, with a turn of zero, still pass as convex.
        if (turn(flat[i], flat[(i + 1) % n], flat[(i + 2) % n]) < 0.0) convex = false;
    }
    if (convex) {
        // A fan from corner 0: five corners give 0 1 2, 0 2 3 and 0 3 4.
        for (uint32_t i = 1; i + 1 < n; ++i) triangles.push_back({0, i, i + 1});
        return triangles;
    }

    // Ear clipping: a corner is an ear when it turns left and no other
    // remaining corner lies in its triangle. When rounding leaves no clean
    // ear, the left turn of largest area goes, and failing that any corner, so the
    // walk always ends with n - 2 triangles.
    std::vector<uint32_t> left(n);
    for (uint32_t i = 0; i < n; ++i) left[i] = i;
    while (left.size() > 3) {
        const size_t m = left.size();
        // The value m is no valid position, so it stands for "none found" in both variables.
        size_t chosen = m;
        size_t fallback = m;
        double fallback_turn = 0.0;
        for (size_t i = 0; i < m && chosen == m; ++i) {
            uint32_t a = left[(i + m - 1) % m], b = left[i], c = left[(i + 1) % m];
            double t = turn(flat[a], flat[b], flat[c]);
            if (t <= 0.0) continue;
            if (fallback == m || t > fallback_turn) {
                fallback = i;
                fallback_turn = t;
            }
            bool clean = true;
            for (size_t j = 0; j < m && clean; ++j) {
                uint32_t p = left[j];
                // Corners are skipped by index, so another corner at the same position as a, b or
                // c still blocks the ear.
                if (p == a || p == b || p == c) continue;
                if (inside_triangle(flat[p], flat[a], flat[b], flat[c])) clean = false;
            }
            if (clean) chosen = i;
        }
        if (chosen == m) chosen = fallback == m ? 0 : fallback;
        triangles.push_back({left[(chosen + m - 1) % m], left[chosen], left[(chosen + 1) % m]});
        // Each pass gives one triangle and removes one corner: five corners take two passes, and
        // the last three form the third triangle.
        left.erase(left.begin() + static_cast<std::ptrdiff_t>(chosen));
    }
    triangles.push_back({left[0], left[1], left[2]});
    return triangles;
}

std::string token_name(const std::string &name)
{
    std::string token = name;
    for (char &c : token) {
        // The cast keeps bytes above 0x7f, such as those of UTF-8 letters, from comparing as
        // negative and being replaced.
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
    }
    return token.empty() ? "unnamed" : token;
}

Format format_of(const std::string &path)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a directory, so "out.d/scene" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::Unknown;
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "obj") return Format::Obj;
    if (extension == "ply") return Format::Ply;
    if (extension == "gltf") return Format::Gltf;
    if (extension == "glb") return Format::Glb;
    if (extension == "3ds") return Format::Studio3ds;
    if (extension == "png") return Format::Png;
    return Format::Unknown;
}

bool save_files(const std::vector<std::pair<std::string, std::string>> &files, std::string *error)
{
    std::vector<std::string> written;
    auto fail = [&](const std::string &path, int code) {
        *error = "cannot write " + path + ": " + std::strerror(code);
        for (const std::string &temporary : written) std::remove(temporary.c_str());
        return false;
    };
    for (const auto &[path, bytes] : files) {
        // The temporary file sits beside its target, so the rename stays within one directory.
        std::string temporary = path + ".part" + std::to_string(static_cast<long>(getpid()));
        std::FILE *file = std::fopen(temporary.c_str(), "wb");
        if (file == nullptr) return fail(path, errno);
        // Recorded before writing, so that a failed write also has its temporary file removed.
        written.push_back(temporary);
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        // Saved at once, because fclose may change errno.
        int code = errno;
        // Buffered bytes may reach the disk only on closing, so a full disk can first show here.
        // An earlier write error keeps its own code.
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            code = errno;
        }
        if (!ok) return fail(path, code);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (std::rename(written[i].c_str(), files[i].first.c_str()) != 0) {
            int code = errno;
            // Files already renamed stay; the rest are taken back.
            written.erase(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(i));
            return fail(files[i].first, code);
        }
    }
    return true;
}

} // namespace output
