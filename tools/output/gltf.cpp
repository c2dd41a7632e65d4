// The glTF 2.0 writer: one node and mesh per group, one triangle primitive
// per material within it, all data in one buffer (embedded as a data URI in
// .gltf, the binary chunk in .glb).
#include "output.h"

#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <tuple>

namespace output {

namespace {

struct Primitive {
    MATERIAL *material = nullptr;
    std::vector<float> positions; // x, y, z per vertex
    std::vector<float> uvs;       // u, v per vertex
    bool uv = false;              // some vertex carries texture coordinates
    std::vector<uint32_t> indices;
    std::map<std::tuple<float, float, float, float, float>, uint32_t> known;
};

struct Mesh {
    std::string name;
    std::vector<Primitive> primitives;
};

// An image is referenced only for maps the viewers load: .png and .jpg.
bool is_image_name(const std::string &name)
{
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return false;
    std::string extension = name.substr(dot + 1);
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension == "png" || extension == "jpg" || extension == "jpeg";
}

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

std::vector<Mesh> build_meshes(const Scene &scene)
{
    std::vector<Mesh> meshes;
    for (const Group &group : scene.groups) {
        Mesh mesh{group.name, {}};
        for (POLYGON *polygon : group.polygons) {
            size_t slot = 0;
            while (slot < mesh.primitives.size() && mesh.primitives[slot].material != polygon->material) ++slot;
            if (slot == mesh.primitives.size()) {
                mesh.primitives.emplace_back();
                mesh.primitives.back().material = polygon->material;
            }
            Primitive &primitive = mesh.primitives[slot];
            std::vector<VERTEX *> ring = written_ring(polygon);
            std::vector<std::array<double, 3>> points;
            std::vector<uint32_t> index;
            for (const VERTEX *vertex : ring) {
                auto p = written_position(vertex);
                points.push_back(p);
                bool has_uv = (vertex->attributes & VERTEX_ATTR_UV) != 0;
                primitive.uv = primitive.uv || has_uv;
                // Texture rows run downwards in glTF.
                auto key = std::make_tuple(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]),
                                           has_uv ? static_cast<float>(vertex->u) : 0.0f,
                                           has_uv ? static_cast<float>(1.0 - vertex->v) : 0.0f);
                auto found = primitive.known.find(key);
                if (found == primitive.known.end()) {
                    found = primitive.known.emplace(key, static_cast<uint32_t>(primitive.known.size())).first;
                    primitive.positions.insert(primitive.positions.end(),
                                               {std::get<0>(key), std::get<1>(key), std::get<2>(key)});
                    primitive.uvs.insert(primitive.uvs.end(), {std::get<3>(key), std::get<4>(key)});
                }
                index.push_back(found->second);
            }
            for (const auto &triangle : triangulate(points)) {
                for (uint32_t corner : triangle) primitive.indices.push_back(index[corner]);
            }
        }
        meshes.push_back(std::move(mesh));
    }
    return meshes;
}

void put_floats(std::string &buffer, const std::vector<float> &values)
{
    size_t at = buffer.size();
    buffer.resize(at + values.size() * 4);
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t bits;
        std::memcpy(&bits, &values[i], sizeof bits);
        for (int b = 0; b < 4; ++b) buffer[at + i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xff);
    }
}

void put_indices(std::string &buffer, const std::vector<uint32_t> &values)
{
    for (uint32_t value : values) {
        for (int b = 0; b < 4; ++b) buffer += static_cast<char>((value >> (8 * b)) & 0xff);
    }
}

std::string base64(const std::string &bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t chunk = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        if (i + 1 < bytes.size()) chunk |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) chunk |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
        out += digits[(chunk >> 18) & 63];
        out += digits[(chunk >> 12) & 63];
        out += i + 1 < bytes.size() ? digits[(chunk >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
    }
    return out;
}

// The JSON document and the buffer it describes; the buffer's URI is left
// out for .glb. Members keep the order they are set in.
std::string document(const Scene &scene, bool embedded, std::string *buffer)
{
    using Json = nlohmann::ordered_json;
    std::vector<Mesh> meshes = build_meshes(scene);

    std::vector<MATERIAL *> used;
    for (const Mesh &mesh : meshes) {
        for (const Primitive &primitive : mesh.primitives) {
            if (primitive.material == nullptr) continue;
            bool known = false;
            for (MATERIAL *m : used) known = known || m == primitive.material;
            if (!known) used.push_back(primitive.material);
        }
    }
    Json materials = Json::array(), textures = Json::array(), images = Json::array();
    std::map<MATERIAL *, size_t> material_index;
    std::map<MATERIAL *, bool> textured;
    // Materials in file order, of those the primitives use.
    for (MATERIAL *material : scene.materials) {
        bool in_use = false;
        for (MATERIAL *m : used) in_use = in_use || m == material;
        if (!in_use) continue;
        Json pbr = {{"metallicFactor", 0}};
        // The colour people see, and how opaque it is; white where only the
        // opacity is known.
        const Appearance *look = appearance_of(scene, material);
        double alpha = look != nullptr ? 1.0 - look->transparency : 1.0;
        std::array<double, 3> color = {1.0, 1.0, 1.0};
        if (surface_color(scene, material, &color) || alpha < 1.0)
            pbr["baseColorFactor"] = {color[0], color[1], color[2], alpha};
        Json extras;
        if ((material->flags & MATERIAL_FLAG_TEXTURE_MAP) != 0) {
            std::string map = field_text(material->texture_map, sizeof material->texture_map);
            if (is_image_name(map)) {
                pbr["baseColorTexture"] = {{"index", textures.size()}};
                textures.push_back({{"source", images.size()}});
                images.push_back({{"uri", file_uri(map)}});
                textured[material] = true;
            } else {
                extras = {{"texture_map", utf8_text(map)}};
            }
        }
        Json entry = {{"name", utf8_text(field_text(material->name, sizeof material->name))},
                      {"pbrMetallicRoughness", pbr}};
        if (!extras.is_null()) entry["extras"] = extras;
        if (alpha < 1.0) entry["alphaMode"] = "BLEND";
        if (look != nullptr && look->two_sided) entry["doubleSided"] = true;
        material_index[material] = materials.size();
        materials.push_back(entry);
    }

    Json accessors = Json::array(), views = Json::array(), mesh_list = Json::array(), nodes = Json::array(),
         node_indices = Json::array();
    auto add_view = [&](size_t offset, size_t length, int target) {
        views.push_back({{"buffer", 0}, {"byteOffset", offset}, {"byteLength", length}, {"target", target}});
        return views.size() - 1;
    };
    for (const Mesh &mesh : meshes) {
        Json primitives = Json::array();
        for (const Primitive &primitive : mesh.primitives) {
            size_t count = primitive.positions.size() / 3;
            float low[3], high[3];
            for (int axis = 0; axis < 3; ++axis) low[axis] = high[axis] = primitive.positions[axis];
            for (size_t i = 0; i < count; ++i) {
                for (int axis = 0; axis < 3; ++axis) {
                    float value = primitive.positions[i * 3 + axis];
                    if (value < low[axis]) low[axis] = value;
                    if (value > high[axis]) high[axis] = value;
                }
            }
            size_t at = buffer->size();
            put_floats(*buffer, primitive.positions);
            size_t view = add_view(at, buffer->size() - at, 34962);
            accessors.push_back({{"bufferView", view},
                                 {"componentType", 5126},
                                 {"count", count},
                                 {"type", "VEC3"},
                                 {"min", {low[0], low[1], low[2]}},
                                 {"max", {high[0], high[1], high[2]}}});
            Json attributes = {{"POSITION", accessors.size() - 1}};
            // A textured material needs coordinates even where none are stored.
            if (primitive.uv || textured.count(primitive.material) != 0) {
                at = buffer->size();
                put_floats(*buffer, primitive.uvs);
                view = add_view(at, buffer->size() - at, 34962);
                accessors.push_back(
                    {{"bufferView", view}, {"componentType", 5126}, {"count", count}, {"type", "VEC2"}});
                attributes["TEXCOORD_0"] = accessors.size() - 1;
            }
            at = buffer->size();
            put_indices(*buffer, primitive.indices);
            view = add_view(at, buffer->size() - at, 34963);
            accessors.push_back({{"bufferView", view},
                                 {"componentType", 5125},
                                 {"count", primitive.indices.size()},
                                 {"type", "SCALAR"}});
            Json entry = {{"attributes", attributes}, {"indices", accessors.size() - 1}};
            if (primitive.material != nullptr) entry["material"] = material_index[primitive.material];
            primitives.push_back(entry);
        }
        std::string name = utf8_text(mesh.name);
        node_indices.push_back(nodes.size());
        nodes.push_back({{"name", name}, {"mesh", mesh_list.size()}});
        mesh_list.push_back({{"name", name}, {"primitives", primitives}});
    }

    Json json = {{"asset", {{"version", "2.0"}, {"generator", "polymesh"}}},
                 {"scene", 0},
                 {"scenes", Json::array({{{"nodes", node_indices}}})},
                 {"nodes", nodes},
                 {"meshes", mesh_list}};
    if (!materials.empty()) json["materials"] = materials;
    if (!textures.empty()) {
        json["textures"] = textures;
        json["images"] = images;
    }
    if (!buffer->empty()) {
        json["accessors"] = accessors;
        json["bufferViews"] = views;
        Json entry = {{"byteLength", buffer->size()}};
        if (embedded) entry["uri"] = "data:application/octet-stream;base64," + base64(*buffer);
        json["buffers"] = Json::array({entry});
    }
    return json.dump() + "\n";
}

void put_u32(std::string &bytes, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) bytes += static_cast<char>((value >> shift) & 0xff);
}

} // namespace

std::string gltf_file(const Scene &scene)
{
    std::string buffer;
    return document(scene, true, &buffer);
}

std::string glb_file(const Scene &scene)
{
    std::string buffer;
    std::string json = document(scene, false, &buffer);
    while (json.size() % 4 != 0) json += ' ';
    while (buffer.size() % 4 != 0) buffer += '\0';
    uint32_t length = static_cast<uint32_t>(12 + 8 + json.size() + (buffer.empty() ? 0 : 8 + buffer.size()));
    std::string bytes = "glTF";
    put_u32(bytes, 2);
    put_u32(bytes, length);
    put_u32(bytes, static_cast<uint32_t>(json.size()));
    bytes += "JSON";
    bytes += json;
    if (!buffer.empty()) {
        put_u32(bytes, static_cast<uint32_t>(buffer.size()));
        bytes += std::string("BIN\0", 4);
        bytes += buffer;
    }
    return bytes;
}

} // namespace output
