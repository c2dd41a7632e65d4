// The reader of other mesh formats through assimp. It asks assimp for the
// file as stored (no triangulation, no joining, no generated data; only the
// validation of its indices), then walks the node tree and makes one
// polygon per face of three or more corners through the exported interface.
#include "scene/assimp_reader.h"

#include "frame/console.h"
#include "polymesh.h"
#include "scene/scene.h"

#include <assimp/DefaultIOSystem.h>
#include <assimp/Importer.hpp>
#include <assimp/importerdesc.h>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <assimp/version.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

// The record name fields hold 31 characters and a terminator.
constexpr size_t NAME_FIELD = 32;

void set_field(char (&field)[NAME_FIELD], const std::string &text)
{
    std::memset(field, 0, NAME_FIELD);
    std::memcpy(field, text.data(), std::min(text.size(), NAME_FIELD - 1));
}

uint8_t color_byte(double value)
{
    return static_cast<uint8_t>(std::lround((std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0)) * 255.0));
}

bool read_color(const aiMaterial *material, const char *key, unsigned type, unsigned index,
                std::array<double, 3> *color)
{
    aiColor4D value;
    if (material->Get(key, type, index, value) != AI_SUCCESS) return false;
    const double channels[3] = {value.r, value.g, value.b};
    for (size_t i = 0; i < 3; ++i) (*color)[i] = std::isnan(channels[i]) ? 0.0 : std::clamp(channels[i], 0.0, 1.0);
    return true;
}

// A material record of the assimp material and its look. The record's
// colour is the diffuse one, the colour the source shows.
MATERIAL *make_material(const aiMaterial *source, size_t number, output::Appearance *look)
{
    aiString name;
    std::string text = source->Get(AI_MATKEY_NAME, name) == AI_SUCCESS && name.length > 0
                           ? std::string(name.C_Str())
                           : "material " + std::to_string(number);
    MATERIAL *material = DLL_MATERIAL_construct(text.c_str());
    look->has_diffuse = read_color(source, AI_MATKEY_COLOR_DIFFUSE, &look->diffuse) ||
                        read_color(source, AI_MATKEY_BASE_COLOR, &look->diffuse);
    if (look->has_diffuse) {
        const uint8_t bytes[4] = {0, color_byte(look->diffuse[0]), color_byte(look->diffuse[1]),
                                  color_byte(look->diffuse[2])};
        DLL_MATERIAL_assign_color(material, bytes);
    }
    look->has_specular = read_color(source, AI_MATKEY_COLOR_SPECULAR, &look->specular);
    float shininess = 0.0f;
    // assimp gives a Phong exponent; the look holds it as a fraction of the
    // usual greatest exponent, 1000.
    if (source->Get(AI_MATKEY_SHININESS, shininess) == AI_SUCCESS && std::isfinite(shininess)) {
        look->has_shininess = true;
        look->shininess = std::clamp(static_cast<double>(shininess) / 1000.0, 0.0, 1.0);
    }
    float opacity = 1.0f;
    if (source->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS && std::isfinite(opacity))
        look->transparency = 1.0 - std::clamp(static_cast<double>(opacity), 0.0, 1.0);
    int two_sided = 0;
    if (source->Get(AI_MATKEY_TWOSIDED, two_sided) == AI_SUCCESS) look->two_sided = two_sided != 0;
    aiString map;
    if (source->GetTexture(aiTextureType_DIFFUSE, 0, &map) == AI_SUCCESS ||
        source->GetTexture(aiTextureType_BASE_COLOR, 0, &map) == AI_SUCCESS)
        DLL_MATERIAL_assign_texture_map(material, map.C_Str());
    return material;
}

struct Placed {
    const aiNode *node;
    aiMatrix4x4 transform; // from the node to the scene's root
};

// The nodes with their whole transforms, parents before children and
// siblings in order, walked without recursion (node trees can be deep).
std::vector<Placed> placed_nodes(const aiNode *root)
{
    std::vector<Placed> order;
    std::vector<Placed> pending;
    if (root != nullptr) pending.push_back({root, root->mTransformation});
    while (!pending.empty()) {
        Placed placed = pending.back();
        pending.pop_back();
        order.push_back(placed);
        for (unsigned i = placed.node->mNumChildren; i-- > 0;) {
            const aiNode *child = placed.node->mChildren[i];
            pending.push_back({child, placed.transform * child->mTransformation});
        }
    }
    return order;
}

std::string object_name_of(const aiNode *node, const aiMesh *mesh, size_t number)
{
    if (node->mName.length > 0) return node->mName.C_Str();
    if (mesh->mName.length > 0) return mesh->mName.C_Str();
    return "object " + std::to_string(number);
}

// The mesh's faces of three or more corners as polygons of the object.
void add_mesh(const aiMesh *source, const aiMatrix4x4 &transform, const std::string &object, const char *path,
              MATERIAL *material, MESH *mesh)
{
    const bool mirrored = transform.Determinant() < 0.0f;
    const bool identity = transform.IsIdentity();
    const aiVector3D *uv = source->HasTextureCoords(0) ? source->mTextureCoords[0] : nullptr;
    for (unsigned f = 0; f < source->mNumFaces; ++f) {
        const aiFace &face = source->mFaces[f];
        if (face.mNumIndices < 3) continue;
        POLYGON *polygon = DLL_POLYGON_construct();
        DLL_POLYGON_assign_orientation(polygon, 0);
        set_field(polygon->file_name, path);
        set_field(polygon->object_name, object);
        polygon->face_number = static_cast<int32_t>(f);
        for (unsigned k = 0; k < face.mNumIndices; ++k) {
            unsigned corner = mirrored ? face.mNumIndices - 1 - k : k;
            unsigned index = face.mIndices[corner];
            // A coordinate that is no finite number is kept as read, so that
            // the refusal of the scene names it, not what the transform
            // spread it into.
            const aiVector3D &read = source->mVertices[index];
            aiVector3D at = std::isfinite(read.x) && std::isfinite(read.y) && std::isfinite(read.z) && !identity
                                ? transform * read
                                : read;
            VECTOR position;
            // 0 - z keeps a zero positive.
            DLL_VECTOR_initialize(&position, at.x, at.y, 0.0 - static_cast<double>(at.z));
            VERTEX *vertex = DLL_VERTEX_construct(&position);
            DLL_VERTEX_assign_visibility(vertex, 1);
            if (uv != nullptr) DLL_VERTEX_assign_texture_coordinates(vertex, uv[index].x, uv[index].y);
            set_field(vertex->file_name, path);
            set_field(vertex->object_name, object);
            vertex->file_index = static_cast<int32_t>(index);
            DLL_POLYGON_add_vertex(polygon, vertex, polygon->vertices);
        }
        DLL_POLYGON_assign_material(polygon, material);
        DLL_MESH_add_polygon(mesh, polygon);
    }
}

} // namespace

// The file under a name whose extension no reader knows, so that assimp
// chooses its reader by the content alone; every other file (textures,
// buffers, material libraries beside it) is opened as named.
class ContentOnly : public Assimp::DefaultIOSystem {
public:
    ContentOnly(std::string disguise, std::string real) : disguise_(std::move(disguise)), real_(std::move(real)) {}
    bool Exists(const char *file) const override { return DefaultIOSystem::Exists(actual(file)); }
    Assimp::IOStream *Open(const char *file, const char *mode) override
    {
        return DefaultIOSystem::Open(actual(file), mode);
    }

private:
    const char *actual(const char *file) const { return disguise_ == file ? real_.c_str() : file; }
    std::string disguise_, real_;
};

// The extension of the format the file's first bytes show, for the formats
// whose readers in assimp look at the extension before the content; else
// one no reader knows, which leaves the choice to the content.
std::string content_extension(const char *path)
{
    char head[512] = {};
    std::FILE *file = std::fopen(path, "rb");
    size_t count = file != nullptr ? std::fread(head, 1, sizeof head - 1, file) : 0;
    if (file != nullptr) std::fclose(file);
    const std::string text(head, count);
    auto starts = [&](const char *mark) { return text.rfind(mark, 0) == 0; };
    if (starts("glTF")) return ".glb";
    if (starts("ply")) return ".ply";
    if (starts("Kaydara FBX Binary")) return ".fbx";
    if (text.find("<COLLADA") != std::string::npos) return ".dae";
    if (starts("{") && text.find("\"asset\"") != std::string::npos) return ".gltf";
    return ".content";
}

// assimp's words when no reader takes the file.
bool no_reader(const std::string &reason)
{
    return reason.rfind("No suitable reader found", 0) == 0;
}

OtherFormatRead tool_read_other_format(const char *path, const char *object_name, Scene *scene, std::string *reason)
{
    auto importer = std::make_unique<Assimp::Importer>();
    // Only the checks of the indices: points and lines are left out below,
    // polygons stay whole, and every corner gets a vertex of its own anyway.
    constexpr unsigned FLAGS = aiProcess_ValidateDataStructure;
    std::string step = std::string("loading ") + path;
    LibraryCall library(step.c_str(), path);
    const aiScene *source = importer->ReadFile(path, FLAGS);
    // The extension that chose the reader.
    const char *dot = std::strrchr(path, '.');
    std::string extension = dot != nullptr ? dot : "";
    if (source == nullptr) {
        *reason = importer->GetErrorString();
        // assimp takes a reader by the extension first: a file named for
        // another format is tried again by its content.
        if (std::strrchr(path, '.') != nullptr) {
            extension = content_extension(path);
            std::string disguise = std::string(path) + extension;
            // A fresh importer: one that failed a file does not read another
            // safely.
            importer = std::make_unique<Assimp::Importer>();
            importer->SetIOHandler(new ContentOnly(disguise, path));
            source = importer->ReadFile(disguise, FLAGS);
            // The reason of the content's reader, where one took the file.
            if (source == nullptr && no_reader(*reason)) *reason = importer->GetErrorString();
        }
        if (source == nullptr) return no_reader(*reason) ? OtherFormatRead::unrecognised : OtherFormatRead::rejected;
    }

    Scene loaded;
    loaded.source = path;
    loaded.format = SceneFormat::other;
    // The reader's name by the extension; a file told by its content alone
    // is named by the library that read it.
    size_t importer_index = importer->GetImporterIndex(extension.c_str());
    const aiImporterDesc *description =
        importer_index != static_cast<size_t>(-1) ? importer->GetImporterInfo(importer_index) : nullptr;
    loaded.reader = description != nullptr ? std::string(description->mName) + ", through assimp" : "assimp";

    loaded.mesh = DLL_MESH_construct();
    std::vector<MATERIAL *> materials(source->mNumMaterials, nullptr);
    for (unsigned i = 0; i < source->mNumMaterials; ++i) {
        output::Appearance look;
        materials[i] = make_material(source->mMaterials[i], i, &look);
        loaded.materials = DLL_DLLIST_add_entry(loaded.materials, materials[i]);
        loaded.appearances[materials[i]] = look;
    }
    size_t number = 0;
    for (const Placed &placed : placed_nodes(source->mRootNode)) {
        for (unsigned m = 0; m < placed.node->mNumMeshes; ++m) {
            const aiMesh *part = source->mMeshes[placed.node->mMeshes[m]];
            std::string object = object_name_of(placed.node, part, number++);
            if (object_name != nullptr && object.compare(0, NAME_FIELD - 1, object_name) != 0) continue;
            if (std::find(loaded.object_names.begin(), loaded.object_names.end(), object) == loaded.object_names.end())
                loaded.object_names.push_back(object);
            MATERIAL *material = part->mMaterialIndex < materials.size() ? materials[part->mMaterialIndex] : nullptr;
            add_mesh(part, placed.transform, object, path, material, loaded.mesh);
        }
    }
    *scene = std::move(loaded);
    return OtherFormatRead::read;
}

std::string tool_other_formats()
{
    Assimp::Importer importer;
    std::string extensions;
    importer.GetExtensionList(extensions);
    // "*.3d;*.3ds;..." as "3d 3ds ...".
    std::string list;
    size_t at = 0;
    while (at < extensions.size()) {
        size_t end = extensions.find(';', at);
        if (end == std::string::npos) end = extensions.size();
        std::string one = extensions.substr(at, end - at);
        if (one.rfind("*.", 0) == 0) one.erase(0, 2);
        if (!one.empty()) list += (list.empty() ? "" : " ") + one;
        at = end + 1;
    }
    return "assimp " + std::to_string(aiGetVersionMajor()) + "." + std::to_string(aiGetVersionMinor()) + "." +
           std::to_string(aiGetVersionPatch()) + ": " + list;
}
