// The glTF 2.0 writer: one node and mesh per group, one triangle primitive
// per material within it (two where some of its faces have texture
// coordinates and others none), each with positions, faceted normals and,
// where they exist, texture coordinates, every distinct vertex stored once;
// all data in one buffer (embedded as a data URI in .gltf, the binary chunk
// in .glb), texture images embedded there or referred to beside the file.
#include "output.h"
#include "parallel.h"
#include "vertex_index.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <utility>

namespace output {

namespace {

struct Primitive {
    MATERIAL *material = nullptr;
    bool uv = false;
    // Position, normal, texture coordinate (glTF's rows run downwards).
    VertexIndex<8> vertices;
    std::vector<uint32_t> indices;
};

// One group of the scene; document turns it into one node and one mesh, both with this name.
struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
};

// A relative URI naming the file: unreserved bytes stay, the rest are
// percent-encoded (after the UTF-8 step of utf8_text).
std::string file_uri(const std::string &name)
{
    std::string utf8 = utf8_text(name);
    std::string uri;
    for (unsigned char c : utf8) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
            uri += static_cast<char>(c);
        } else {
            char escape[4];
            std::snprintf(escape, sizeof escape, "%%%02X", c);
            uri += escape;
        }
    }
    return uri;
}

// One mesh per group, the groups built on several threads.
std::vector<Mesh> build_meshes(const Scene &scene, size_t *degenerate)
{
    std::vector<Mesh> meshes(scene.groups.size());
    std::vector<size_t> left_out(scene.groups.size(), 0);
    for_each_part_of(scene.groups.size(), polygon_count(scene), [&](size_t g) {
        const Group &group = scene.groups[g];
        Mesh &mesh = meshes[g];
        mesh.name = group.name;
        WrittenFace face;
        std::vector<std::array<uint32_t, 3>> triangles;
        for (POLYGON *polygon : group.polygons) {
            if (!written_face(polygon, &face)) {
                ++left_out[g];
                continue;
            }
            // A triangle is its own (most faces are).
            if (face.positions.size() == 3) {
                triangles.assign(1, {0, 1, 2});
                if (!has_area(face.positions[0], face.positions[1], face.positions[2])) {
                    ++left_out[g];
                    triangles.clear();
                }
            } else {
                triangles = face_triangles(face, &left_out[g]);
            }
            if (triangles.empty()) continue;
            const bool uv = !face.uvs.empty();
            size_t slot = 0;
            while (slot < mesh.primitives.size() &&
                   (mesh.primitives[slot].material != polygon->material || mesh.primitives[slot].uv != uv))
                ++slot;
            if (slot == mesh.primitives.size()) {
                mesh.primitives.emplace_back();
                mesh.primitives.back().material = polygon->material;
                mesh.primitives.back().uv = uv;
                // Most groups have one primitive: room for a corner of
                // each of its triangles from the start spares the index's
                // growing.
                if (slot == 0) mesh.primitives.back().vertices.reserve(group.polygons.size() * 3);
            }
            Primitive &primitive = mesh.primitives[slot];
            uint32_t index[256];
            std::vector<uint32_t> many;
            uint32_t *corner = index;
            if (face.positions.size() > 256) {
                many.resize(face.positions.size());
                corner = many.data();
            }
            for (size_t i = 0; i < face.positions.size(); ++i) {
                const auto &p = face.positions[i];
                const auto &n = face.normal;
                float u = uv ? face.uvs[i][0] : 0.0f;
                float v = uv ? 1.0f - face.uvs[i][1] : 0.0f;
                corner[i] = primitive.vertices.add({p[0], p[1], p[2], n[0], n[1], n[2], u, v == 0.0f ? 0.0f : v});
            }
            for (const auto &triangle : triangles)
                for (uint32_t k : triangle) primitive.indices.push_back(corner[k]);
        }
        mesh.primitives.erase(std::remove_if(mesh.primitives.begin(), mesh.primitives.end(),
                                             [](const Primitive &p) { return p.indices.empty(); }),
                              mesh.primitives.end());
    });
    if (degenerate != nullptr)
        for (size_t count : left_out) *degenerate += count;
    return meshes;
}

// The binary buffer as laid out: its length and the pieces that fill it,
// in offset order; the bytes between pieces (padding) are zeros. Pieces
// point into the meshes and images, and the buffer's bytes are made only
// where the file holds them, block by block on several threads.
struct Piece {
    size_t at = 0;
    size_t length = 0;
    const char *bytes = nullptr;   // contiguous bytes, or
    const float *values = nullptr; // `floats` of every 8 vertex values
    size_t floats = 0;
};

struct Buffer {
    std::vector<Mesh> meshes;
    std::vector<Piece> pieces;
    size_t size = 0;

    void add(const Piece &piece)
    {
        pieces.push_back(piece);
        size = piece.at + piece.length;
    }
    void pad4() { size = (size + 3) / 4 * 4; }
};

// Bytes from..to of a column of K floats out of the vertices' 8.
template <size_t K>
void column_bytes(const float *values, size_t from, size_t to, char *out)
{
    constexpr size_t SIZE = K * 4;
    size_t i = from / SIZE;
    size_t within = from % SIZE;
    while (from < to) {
        const char *vertex = reinterpret_cast<const char *>(values + i * 8);
        if (within == 0 && to - from >= SIZE) {
            std::memcpy(out, vertex, SIZE);
            out += SIZE;
            from += SIZE;
        } else {
            size_t n = std::min(SIZE - within, to - from);
            std::memcpy(out, vertex + within, n);
            out += n;
            from += n;
            within = 0;
        }
        ++i;
    }
}

// The buffer's bytes from..to, written to `out`.
void fill(const Buffer &buffer, size_t from, size_t to, char *out)
{
    const std::vector<Piece> &pieces = buffer.pieces;
    auto piece = std::upper_bound(pieces.begin(), pieces.end(), from,
                                  [](size_t at, const Piece &p) { return at < p.at + p.length; });
    size_t at = from;
    for (; at < to && piece != pieces.end() && piece->at < to; ++piece) {
        if (piece->at > at) {
            std::memset(out + (at - from), 0, piece->at - at);
            at = piece->at;
        }
        const size_t stop = std::min(to, piece->at + piece->length);
        char *into = out + (at - from);
        if (piece->bytes != nullptr)
            std::memcpy(into, piece->bytes + (at - piece->at), stop - at);
        else if (piece->floats == 3)
            column_bytes<3>(piece->values, at - piece->at, stop - piece->at, into);
        else
            column_bytes<2>(piece->values, at - piece->at, stop - piece->at, into);
        at = stop;
    }
    if (at < to) std::memset(out + (at - from), 0, to - at);
}

// Base64 of `size` bytes into `out`, (size + 2) / 3 * 4 characters,
// encoded in blocks of 3 MiB on several threads; read(from, to, scratch)
// gives the address of the bytes from..to, written into scratch if need be.
template <class Read>
void base64_into(char *out, size_t size, Read &&read)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    constexpr size_t BLOCK = 3 << 20;
    const size_t blocks = (size + BLOCK - 1) / BLOCK;
    for_each_part(blocks, 1, [&](size_t b) {
        thread_local std::vector<char> scratch;
        const size_t start = b * BLOCK;
        const size_t end = std::min(size, start + BLOCK);
        const unsigned char *bytes = reinterpret_cast<const unsigned char *>(read(start, end, scratch));
        const size_t n = end - start;
        char *to = out + start / 3 * 4;
        for (size_t i = 0; i < n; i += 3, to += 4) {
            uint32_t chunk = static_cast<uint32_t>(bytes[i]) << 16;
            if (i + 1 < n) chunk |= static_cast<uint32_t>(bytes[i + 1]) << 8;
            if (i + 2 < n) chunk |= static_cast<uint32_t>(bytes[i + 2]);
            to[0] = digits[(chunk >> 18) & 63];
            to[1] = digits[(chunk >> 12) & 63];
            to[2] = i + 1 < n ? digits[(chunk >> 6) & 63] : '=';
            to[3] = i + 2 < n ? digits[chunk & 63] : '=';
        }
    });
}

std::string base64(const std::string &bytes)
{
    std::string out((bytes.size() + 2) / 3 * 4, '=');
    base64_into(&out[0], bytes.size(), [&](size_t from, size_t, std::vector<char> &) { return bytes.data() + from; });
    return out;
}

using Json = nlohmann::json;

const char DATA_URI[] = "data:application/octet-stream;base64,";

// nlohmann's values release their children through a list they allocate,
// so a value with children released while memory runs out would end the
// process. The document is therefore built by setting members one at a
// time and moving values in (a moved-from value has no children), and taken
// apart leaves first once written, so that no release ever needs memory.
void take_apart(Json &value)
{
    if (!value.is_structured()) return;
    for (Json &child : value) take_apart(child);
    value.clear();
}

Json numbers(std::initializer_list<double> values)
{
    Json list = Json::array();
    for (double value : values) list.push_back(value);
    return list;
}

// Takes the values apart whatever way the block is left.
struct TakenApart {
    std::vector<Json *> values;
    ~TakenApart()
    {
        for (Json *value : values) take_apart(*value);
    }
};

// The JSON document and the layout of the buffer it describes. For .gltf
// the buffer's URI is the data URI's head alone, its base64 left for the
// caller to put in; for .glb there is none.
std::string document(const Scene &scene, const Textures *textures, bool embedded, Buffer *buffer, size_t *degenerate)
{
    buffer->meshes = build_meshes(scene, degenerate);
    const std::vector<Mesh> &meshes = buffer->meshes;

    Json materials = Json::array(), texture_list = Json::array(), images = Json::array();
    Json accessors = Json::array(), views = Json::array(), mesh_list = Json::array(), nodes = Json::array(),
         node_indices = Json::array();
    Json json = Json::object();
    TakenApart guard{
        {&materials, &texture_list, &images, &accessors, &views, &mesh_list, &nodes, &node_indices, &json}};
    auto add_view = [&](size_t offset, size_t length, int target) {
        views.push_back(Json::object());
        Json &view = views.back();
        view["buffer"] = 0;
        view["byteOffset"] = offset;
        view["byteLength"] = length;
        if (target != 0) view["target"] = target;
        return views.size() - 1;
    };
    auto add_accessor = [&](size_t view, int component, size_t count, const char *type) -> Json & {
        accessors.push_back(Json::object());
        Json &accessor = accessors.back();
        accessor["bufferView"] = view;
        accessor["componentType"] = component;
        accessor["count"] = count;
        accessor["type"] = type;
        return accessor;
    };

    // Materials in file order, of those the primitives use; a textured one
    // twice where some of its primitives have no texture coordinates to
    // place the image by.
    std::map<std::pair<const MATERIAL *, bool>, size_t> material_index;
    std::map<const TextureImage *, size_t> image_index;
    for (MATERIAL *material : scene.materials) {
        const TextureImage *image = textures != nullptr ? textures->find(material) : nullptr;
        for (bool uv : {true, false}) {
            bool in_use = false;
            for (const Mesh &mesh : meshes)
                for (const Primitive &primitive : mesh.primitives)
                    in_use = in_use || (primitive.material == material && (primitive.uv == uv || image == nullptr));
            if (!in_use) continue;
            if (image == nullptr && material_index.count({material, !uv}) != 0) {
                material_index[{material, uv}] = material_index[{material, !uv}];
                continue;
            }
            Json pbr = Json::object();
            pbr["metallicFactor"] = 0;
            // The colour people see, and how opaque it is; white where only
            // the opacity is known.
            const Appearance *look = appearance_of(scene, material);
            double alpha = look != nullptr ? 1.0 - look->transparency : 1.0;
            std::array<double, 3> color = {1.0, 1.0, 1.0};
            if (surface_color(scene, material, &color) || alpha < 1.0)
                pbr["baseColorFactor"] = numbers({color[0], color[1], color[2], alpha});
            if (image != nullptr && uv) {
                auto known = image_index.find(image);
                if (known == image_index.end()) {
                    images.push_back(Json::object());
                    Json &entry = images.back();
                    if (image->embedded && !embedded) {
                        buffer->pad4();
                        size_t at = buffer->size;
                        buffer->add({at, image->bytes.size(), image->bytes.data(), nullptr, 0});
                        entry["bufferView"] = add_view(at, image->bytes.size(), 0);
                        entry["mimeType"] = image->mime;
                        buffer->pad4();
                    } else if (image->embedded) {
                        entry["uri"] = "data:" + image->mime + ";base64," + base64(image->bytes);
                    } else {
                        entry["uri"] = file_uri(image->name);
                    }
                    texture_list.push_back(Json::object());
                    texture_list.back()["source"] = images.size() - 1;
                    known = image_index.emplace(image, texture_list.size() - 1).first;
                }
                pbr["baseColorTexture"] = Json::object();
                pbr["baseColorTexture"]["index"] = known->second;
            }
            materials.push_back(Json::object());
            Json &entry = materials.back();
            entry["name"] = utf8_text(field_text(material->name, sizeof material->name));
            entry["pbrMetallicRoughness"] = std::move(pbr);
            if (alpha < 1.0) entry["alphaMode"] = "BLEND";
            if (look != nullptr && look->two_sided) entry["doubleSided"] = true;
            material_index[{material, uv}] = materials.size() - 1;
        }
    }

    // The primitives' arrays follow each other: positions, normals, texture
    // coordinates, indices.
    size_t end = buffer->size;
    for (const Mesh &mesh : meshes) {
        std::string name = utf8_text(mesh.name);
        node_indices.push_back(nodes.size());
        nodes.push_back(Json::object());
        nodes.back()["name"] = name;
        // A group whose faces have no area has nothing to draw.
        if (mesh.primitives.empty()) continue;
        nodes.back()["mesh"] = mesh_list.size();
        mesh_list.push_back(Json::object());
        mesh_list.back()["name"] = name;
        Json &primitives = mesh_list.back()["primitives"] = Json::array();
        for (const Primitive &primitive : mesh.primitives) {
            const std::vector<float> &values = primitive.vertices.values();
            size_t count = primitive.vertices.size();
            float low[3], high[3];
            for (int axis = 0; axis < 3; ++axis) low[axis] = high[axis] = values[static_cast<size_t>(axis)];
            for (size_t i = 0; i < count; ++i) {
                for (int axis = 0; axis < 3; ++axis) {
                    float value = values[i * 8 + static_cast<size_t>(axis)];
                    if (value < low[axis]) low[axis] = value;
                    if (value > high[axis]) high[axis] = value;
                }
            }
            // The column of k floats from `offset` of each vertex's values.
            auto add_vertex_accessor = [&](size_t offset, size_t k, const char *type) -> Json & {
                size_t view = add_view(end, count * k * 4, 34962);
                buffer->add({end, count * k * 4, nullptr, values.data() + offset, k});
                end += count * k * 4;
                return add_accessor(view, 5126, count, type);
            };
            primitives.push_back(Json::object());
            Json &entry = primitives.back();
            Json &attributes = entry["attributes"] = Json::object();
            Json &positions = add_vertex_accessor(0, 3, "VEC3");
            positions["min"] = numbers({low[0], low[1], low[2]});
            positions["max"] = numbers({high[0], high[1], high[2]});
            attributes["POSITION"] = accessors.size() - 1;
            add_vertex_accessor(3, 3, "VEC3");
            attributes["NORMAL"] = accessors.size() - 1;
            if (primitive.uv) {
                add_vertex_accessor(6, 2, "VEC2");
                attributes["TEXCOORD_0"] = accessors.size() - 1;
            }
            size_t view = add_view(end, primitive.indices.size() * 4, 34963);
            buffer->add({end, primitive.indices.size() * 4, reinterpret_cast<const char *>(primitive.indices.data()),
                         nullptr, 0});
            end += primitive.indices.size() * 4;
            add_accessor(view, 5125, primitive.indices.size(), "SCALAR");
            entry["indices"] = accessors.size() - 1;
            if (primitive.material != nullptr) entry["material"] = material_index[{primitive.material, primitive.uv}];
        }
    }
    json["asset"] = Json::object();
    json["asset"]["version"] = "2.0";
    json["asset"]["generator"] = "polymesh";
    json["scene"] = 0;
    json["scenes"] = Json::array();
    json["scenes"].push_back(Json::object());
    json["scenes"][0]["nodes"] = std::move(node_indices);
    json["nodes"] = std::move(nodes);
    if (!mesh_list.empty()) json["meshes"] = std::move(mesh_list);
    if (!materials.empty()) json["materials"] = std::move(materials);
    if (!texture_list.empty()) {
        json["textures"] = std::move(texture_list);
        json["images"] = std::move(images);
    }
    if (buffer->size != 0) {
        json["accessors"] = std::move(accessors);
        json["bufferViews"] = std::move(views);
        json["buffers"] = Json::array();
        json["buffers"].push_back(Json::object());
        json["buffers"][0]["byteLength"] = buffer->size;
        if (embedded) json["buffers"][0]["uri"] = DATA_URI;
    }
    return json.dump() + "\n";
}

void put_u32(char *bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) *bytes++ = static_cast<char>((value >> shift) & 0xff);
}

// Blocks of the buffer made on each thread.
constexpr size_t FILL_BLOCK = size_t(1) << 22;

} // namespace

std::string gltf_file(const Scene &scene, const Textures *textures, size_t *degenerate)
{
    Buffer buffer;
    std::string text = document(scene, textures, true, &buffer, degenerate);
    // The buffer's base64 goes in after the document is made, so that the
    // JSON writer need not copy and scan it. Members are in name order, and
    // none before "buffers" holds a name from the scene: the first such URI
    // is the buffer's.
    const std::string member = std::string("\"uri\":\"") + DATA_URI;
    const size_t at = buffer.size != 0 ? text.find(member) : std::string::npos;
    if (at == std::string::npos) return text;
    const size_t head = at + member.size();
    const size_t encoded = (buffer.size + 2) / 3 * 4;
    std::string file(text.size() + encoded, '\0');
    std::memcpy(&file[0], text.data(), head);
    std::memcpy(&file[head + encoded], text.data() + head, text.size() - head);
    base64_into(&file[head], buffer.size, [&](size_t from, size_t to, std::vector<char> &scratch) {
        scratch.resize(to - from);
        fill(buffer, from, to, scratch.data());
        return scratch.data();
    });
    return file;
}

std::string glb_file(const Scene &scene, const Textures *textures, size_t *degenerate)
{
    Buffer buffer;
    std::string json = document(scene, textures, false, &buffer, degenerate);
    while (json.size() % 4 != 0) json += ' ';
    const size_t binary = (buffer.size + 3) / 4 * 4;
    const size_t length = 12 + 8 + json.size() + (binary == 0 ? 0 : 8 + binary);
    std::string bytes(length, '\0');
    char *out = &bytes[0];
    std::memcpy(out, "glTF", 4);
    put_u32(out + 4, 2);
    put_u32(out + 8, static_cast<uint32_t>(length));
    put_u32(out + 12, static_cast<uint32_t>(json.size()));
    std::memcpy(out + 16, "JSON", 4);
    std::memcpy(out + 20, json.data(), json.size());
    if (binary != 0) {
        out += 20 + json.size();
        put_u32(out, static_cast<uint32_t>(binary));
        std::memcpy(out + 4, "BIN\0", 4);
        out += 8;
        // Each block of the binary chunk is made in place.
        const size_t blocks = (binary + FILL_BLOCK - 1) / FILL_BLOCK;
        for_each_part(blocks, 1, [&](size_t b) {
            const size_t from = b * FILL_BLOCK;
            const size_t to = std::min(binary, from + FILL_BLOCK);
            fill(buffer, from, to, out + from);
        });
    }
    return bytes;
}

} // namespace output
