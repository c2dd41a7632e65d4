// The 3DS writer: materials with their colour and texture map name, one
// triangle-mesh object per group with its points, mapping coordinates,
// faces with their edge visibility, and the face-material groups. Points
// take the records' y and z exchanged back, and faces the ring order the
// loader reads back, so a reload gives the same records.
#include "output.h"
#include "records.h"

#include "format/chunk_ids.h"
#include "format/chunk_writer.h"

#include <cstring>
#include <map>
#include <set>
#include <tuple>

namespace output {

namespace {

// The chunk identifiers and face flag bits of the format.
using namespace chunk3ds;

constexpr size_t MOST_ITEMS = 65535;
constexpr size_t NAME_BYTES = 31;

using Writer = chunk3ds::ChunkWriter;

// A name field's text within the format's name length.
std::string name_text(const char *field, size_t width)
{
    return field_text(field, width).substr(0, NAME_BYTES);
}

void color_chunk(Writer &w, uint16_t id, const MATERIAL *material)
{
    w.begin(id);
    w.begin(COLOR_24);
    for (int i = 1; i <= 3; ++i) w.u8(material->color[i]);
    w.end();
    w.end();
}

void material_block(Writer &w, const MATERIAL *material, const Textures *textures)
{
    w.begin(MATERIAL_BLOCK);
    w.begin(MATERIAL_NAME);
    w.str(name_text(material->name, sizeof material->name));
    w.end();
    if ((material->flags & MATERIAL_FLAG_COLOR) != 0) {
        // The loader reads the ambient colour; other readers take the
        // diffuse one as the surface's colour.
        color_chunk(w, AMBIENT, material);
        color_chunk(w, DIFFUSE, material);
    }
    // The map is named only where its image travels with the file.
    const TextureImage *image = textures != nullptr ? textures->find(material) : nullptr;
    if (image != nullptr) {
        w.begin(TEXTURE_MAP);
        w.begin(MAP_NAME);
        w.str(image->name.substr(0, NAME_BYTES));
        w.end();
        w.end();
    }
    w.end();
}

struct Point {
    float x, y, z; // in the file's axes
    float u, v;
    bool operator<(const Point &o) const { return std::tie(x, y, z, u, v) < std::tie(o.x, o.y, o.z, o.u, o.v); }
};

struct Face {
    uint16_t corner[3];
    uint16_t flags;
    MATERIAL *material;
};

// One object being filled: points shared by equal position and mapping.
struct Piece {
    std::string name;
    std::vector<Point> points;
    std::map<Point, uint16_t> known;
    std::vector<Face> faces;
    bool mapped = true; // every vertex so far carries texture coordinates

    bool full() const { return faces.size() >= MOST_ITEMS || points.size() + 3 > MOST_ITEMS; }

    uint16_t point(const VERTEX *vertex)
    {
        bool has_uv = (vertex->attributes & VERTEX_ATTR_UV) != 0;
        mapped = mapped && has_uv;
        Point p{static_cast<float>(vertex->position.x), static_cast<float>(vertex->position.z),
                static_cast<float>(vertex->position.y), has_uv ? static_cast<float>(vertex->u) : 0.0f,
                has_uv ? static_cast<float>(vertex->v) : 0.0f};
        auto found = known.find(p);
        if (found != known.end()) return found->second;
        uint16_t index = static_cast<uint16_t>(points.size());
        points.push_back(p);
        known.emplace(p, index);
        return index;
    }
};

// The name with a suffix, the name shortened to leave room for it.
std::string suffixed(const std::string &base, const std::string &suffix)
{
    return base.substr(0, NAME_BYTES - suffix.size()) + suffix;
}

std::string piece_name(const std::string &base, size_t number)
{
    return number == 1 ? base.substr(0, NAME_BYTES) : suffixed(base, "_" + std::to_string(number));
}

// Gives every piece a name no other piece has, within the field's bytes: a
// name taken before gets the first suffix _2, _3, ... free. A loader files
// objects by name, so two of one name would become one object. Warns of
// each name that is not the one asked for (`wanted`, unshortened).
void name_uniquely(std::vector<Piece> &pieces, const std::vector<std::string> &wanted,
                   std::vector<std::string> *warnings)
{
    std::set<std::string> taken;
    for (const Piece &piece : pieces) taken.insert(piece.name);
    std::set<std::string> given;
    for (size_t i = 0; i < pieces.size(); ++i) {
        std::string chosen = pieces[i].name;
        for (int number = 2; given.count(chosen) != 0; ++number) {
            chosen = suffixed(pieces[i].name, "_" + std::to_string(number));
            if (taken.count(chosen) != 0) chosen = pieces[i].name;
        }
        given.insert(chosen);
        pieces[i].name = chosen;
        if (warnings != nullptr && chosen != wanted[i])
            warnings->push_back("the object \"" + visible_text(wanted[i]) + "\" is written as \"" +
                                visible_text(chosen) + "\" (a 3DS object name is unique and at most 31 bytes)");
    }
}

// The pieces of one group: every polygon triangulated in its stored ring
// order; for orientation 1 the loader reverses the file's corners, so each
// triangle is written reversed.
std::vector<Piece> pieces_of(const Group &group, size_t *degenerate)
{
    std::vector<Piece> pieces(1);
    pieces[0].name = piece_name(group.name, 1);
    WrittenFace face;
    for (POLYGON *polygon : group.polygons) {
        // A corner at the stored position of the one before it adds no side.
        auto same_place = [](const VERTEX *a, const VERTEX *b) {
            return static_cast<float>(a->position.x) == static_cast<float>(b->position.x) &&
                   static_cast<float>(a->position.y) == static_cast<float>(b->position.y) &&
                   static_cast<float>(a->position.z) == static_cast<float>(b->position.z);
        };
        std::vector<VERTEX *> ring;
        walk_ring(polygon, [&](VERTEX *vertex) {
            if (ring.empty() || !same_place(ring.back(), vertex)) ring.push_back(vertex);
        });
        while (ring.size() > 1 && same_place(ring.back(), ring.front())) ring.pop_back();
        // A polygon the other formats leave out for having no area (fewer
        // than 3 places, all in a line, or folded onto itself) is left out
        // here too.
        if (ring.size() < 3 || !written_face(polygon, &face)) {
            if (degenerate != nullptr) ++*degenerate;
            continue;
        }
        std::vector<std::array<double, 3>> points;
        for (const VERTEX *corner : ring)
            points.push_back({corner->position.x, corner->position.y, corner->position.z});
        const size_t n = ring.size();
        bool reversed = (polygon->flags & POLYGON_FLAG_ORIENTATION) != 0;
        for (auto triangle : triangulate(points)) {
            // A triangle without area in the stored floats is left out.
            auto stored = [&](uint32_t k) {
                return std::array<float, 3>{static_cast<float>(points[k][0]), static_cast<float>(points[k][1]),
                                            static_cast<float>(points[k][2])};
            };
            if (!has_area(stored(triangle[0]), stored(triangle[1]), stored(triangle[2]))) {
                if (degenerate != nullptr) ++*degenerate;
                continue;
            }
            if (pieces.back().full()) {
                pieces.emplace_back();
                pieces.back().name = piece_name(group.name, pieces.size());
            }
            Piece &piece = pieces.back();
            if (reversed) std::swap(triangle[0], triangle[2]);
            // An edge of the triangle that is an edge of the ring keeps the
            // visibility of the ring vertex it starts from; diagonals are hidden.
            const uint16_t bits[3] = {FACE_EDGE_AB_VISIBLE, FACE_EDGE_BC_VISIBLE, FACE_EDGE_CA_VISIBLE};
            Face face{{0, 0, 0}, 0, polygon->material};
            for (int k = 0; k < 3; ++k) {
                uint32_t from = triangle[k];
                uint32_t to = triangle[(k + 1) % 3];
                face.corner[k] = piece.point(ring[from]);
                const VERTEX *start = nullptr;
                if (to == (from + 1) % n) start = ring[from];
                if (from == (to + 1) % n) start = ring[to];
                if (start != nullptr && (start->attributes & VERTEX_ATTR_VISIBLE) != 0) face.flags |= bits[k];
            }
            piece.faces.push_back(face);
        }
    }
    return pieces;
}

void object_chunk(Writer &w, const Piece &piece, const std::vector<MATERIAL *> &materials)
{
    w.begin(OBJECT);
    w.str(piece.name);
    w.begin(TRIANGLE_MESH);
    w.begin(POINT_LIST);
    w.u16(static_cast<uint16_t>(piece.points.size()));
    for (const Point &p : piece.points) {
        w.f32(p.x);
        w.f32(p.y);
        w.f32(p.z);
    }
    w.end();
    if (piece.mapped && !piece.points.empty()) {
        w.begin(MAPPING_LIST);
        w.u16(static_cast<uint16_t>(piece.points.size()));
        for (const Point &p : piece.points) {
            w.f32(p.u);
            w.f32(p.v);
        }
        w.end();
    }
    w.begin(FACE_LIST);
    w.u16(static_cast<uint16_t>(piece.faces.size()));
    for (const Face &face : piece.faces) {
        for (uint16_t corner : face.corner) w.u16(corner);
        w.u16(face.flags);
    }
    // One group per material, in the scene's material order.
    for (MATERIAL *material : materials) {
        std::vector<uint16_t> listed;
        for (size_t i = 0; i < piece.faces.size(); ++i) {
            if (piece.faces[i].material == material) listed.push_back(static_cast<uint16_t>(i));
        }
        if (listed.empty()) continue;
        w.begin(FACE_MATERIAL);
        w.str(name_text(material->name, sizeof material->name));
        w.u16(static_cast<uint16_t>(listed.size()));
        for (uint16_t face : listed) w.u16(face);
        w.end();
    }
    w.end();
    // The object's local axes: the identity, as the points are in place.
    w.begin(MESH_MATRIX);
    for (float value : {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f}) w.f32(value);
    w.end();
    w.end();
    w.end();
}

} // namespace

std::string file_3ds(const Scene &scene, const Textures *textures, size_t *degenerate,
                     std::vector<std::string> *warnings)
{
    // Every object's name is chosen before any is written, so that names
    // are unique across groups.
    std::vector<Piece> pieces;
    std::vector<std::string> wanted;
    for (const Group &group : scene.groups) {
        size_t first_of_group = wanted.size();
        for (Piece &piece : pieces_of(group, degenerate)) {
            if (piece.faces.empty()) continue;
            // A large group's later pieces are named NAME_2, ...: those
            // suffixes are not news.
            size_t number = wanted.size() - first_of_group + 1;
            wanted.push_back(number == 1 ? group.name : group.name + "_" + std::to_string(number));
            pieces.push_back(std::move(piece));
        }
    }
    name_uniquely(pieces, wanted, warnings);
    Writer w;
    w.begin(MAIN);
    w.begin(VERSION);
    w.u32(3);
    w.end();
    w.begin(SCENE);
    w.begin(MESH_VERSION);
    w.u32(3);
    w.end();
    for (const MATERIAL *material : scene.materials) material_block(w, material, textures);
    for (const Piece &piece : pieces) object_chunk(w, piece, scene.materials);
    w.end();
    w.end();
    return std::string(w.bytes().begin(), w.bytes().end());
}

} // namespace output
