// Real files exported to every format: the package's own .3ds files and
// every model of another format the tool reads, each written by `polymesh
// export` as OBJ, PLY, glTF, GLB and 3DS. Every glTF file passes the Khronos validator with no error and no
// warning; every file an export refers to (material library, buffer, image)
// is there; assimp reads each file with the faces the source has, less
// those the export reports leaving out for having no area; lib3ds reads the
// .3ds with the same faces per material as the glTF file holds.
//
// The exports run several at a time; without the package the program
// prints one line and reports a skip.
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <lib3ds/file.h>
#include <lib3ds/material.h>
#include <lib3ds/mesh.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int SKIP_STATUS = 77;
const char *const FORMATS[] = {"obj", "ply", "gltf", "glb", "3ds"};

fs::path corpus_dir()
{
    const char *given = std::getenv("POLYMESH_CORPUS_DIR");
    if (given != nullptr && *given != '\0') return fs::is_directory(given) ? fs::path(given) : fs::path();
    for (const char *place : {"/usr/share/assimp/models", "/usr/share/assimp-testmodels/models"}) {
        if (fs::exists(fs::path(place) / "3DS")) return place;
    }
    return {};
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string shell_word(const std::string &text)
{
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; its status, and all it prints in *output.
int run(const std::string &command, std::string *output)
{
    std::FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return -1;
    char buffer[4096];
    size_t got;
    output->clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
    return pclose(pipe);
}

std::string read_all(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The faces an export reports leaving out ("left out N faces without area").
long left_out(const std::string &errors)
{
    std::istringstream in(errors);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(": left out ");
        if (at != std::string::npos && line.find(" without area") != std::string::npos)
            return std::atol(line.c_str() + at + 11);
    }
    return 0;
}

struct Export {
    std::string extension;
    fs::path path;
    int status = 0;
    std::string errors;
};

struct Model {
    std::string relative;
    fs::path source;
    bool readable = false; // the tool reads it and it has faces
    long faces = 0;
    std::vector<Export> exports;
    std::set<std::string> maps; // the texture maps its materials name
};

// The package's .3ds files and the models of every other folder that
// assimp reads (the tool reads the same).
std::vector<Model> pick_models(const fs::path &root)
{
    Assimp::Importer importer;
    std::map<std::string, std::vector<fs::path>> by_folder;
    std::vector<fs::path> files;
    for (const auto &entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::vector<Model> models;
    for (const fs::path &file : files) {
        std::string relative = fs::relative(file, root).string();
        std::string folder = relative.substr(0, relative.find('/'));
        std::string extension = lower(file.extension().string());
        if (folder == "invalid" || extension.empty() || !importer.IsExtensionSupported(extension)) continue;
        if (extension == ".3ds") {
            if (folder == "3DS") models.push_back({relative, file, false, 0, {}, {}});
            continue;
        }
        by_folder[folder].push_back(file);
    }
    for (auto &[folder, list] : by_folder)
        for (const fs::path &file : list) models.push_back({fs::relative(file, root).string(), file, false, 0, {}, {}});
    return models;
}

unsigned worker_count()
{
    cpu_set_t set;
    unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 2;
    return std::max(1u, std::min(cores, 8u));
}

// Reads the source through the tool, then exports it to every format, in
// a folder of its own.
void export_model(Model &model, const fs::path &out_root)
{
    std::string output;
    std::string tool = POLYMESH_TOOL;
    if (run(tool + " info --json --quiet " + shell_word(model.source.string()) + " 2>/dev/null", &output) != 0) return;
    nlohmann::json info = nlohmann::json::parse(output, nullptr, false);
    if (info.is_discarded()) return;
    model.faces = info["total"]["faces"].get<long>();
    for (const auto &material : info["materials"])
        if (material["texture_map"].is_string() && !material["texture_map"].get<std::string>().empty())
            model.maps.insert(material["texture_map"].get<std::string>());
    if (model.faces == 0) return;
    model.readable = true;
    std::string flat = model.relative;
    std::replace(flat.begin(), flat.end(), '/', '_');
    fs::path folder = out_root / flat;
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char *extension : FORMATS) {
        Export e;
        e.extension = extension;
        e.path = folder / (std::string("model.") + extension);
        std::string errors;
        e.status =
            run(tool + " export --quiet " + shell_word(model.source.string()) + " -o " + shell_word(e.path.string()),
                &e.errors);
        model.exports.push_back(e);
    }
}

// The files the export refers to, relative to its folder.
std::vector<std::string> references(const Export &e)
{
    std::vector<std::string> named;
    std::string bytes = read_all(e.path);
    auto lines_after = [](const std::string &text, const std::string &key, std::vector<std::string> *out) {
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);)
            if (line.rfind(key, 0) == 0) out->push_back(line.substr(key.size()));
    };
    if (e.extension == "obj") {
        lines_after(bytes, "mtllib ", &named);
        for (const std::string &library : std::vector<std::string>(named))
            lines_after(read_all(e.path.parent_path() / library), "map_Kd ", &named);
    } else if (e.extension == "ply") {
        lines_after(bytes.substr(0, bytes.find("end_header")), "comment TextureFile ", &named);
    } else if (e.extension == "gltf" || e.extension == "glb") {
        std::string text = bytes;
        if (e.extension == "glb") {
            uint32_t length = 0;
            std::memcpy(&length, bytes.data() + 12, 4);
            text = bytes.substr(20, length);
        }
        nlohmann::json document = nlohmann::json::parse(text);
        for (const char *list : {"buffers", "images"}) {
            if (!document.contains(list)) continue;
            for (const auto &item : document[list]) {
                if (!item.contains("uri")) continue;
                std::string uri = item["uri"];
                if (uri.rfind("data:", 0) == 0) continue;
                std::string decoded;
                for (size_t i = 0; i < uri.size(); ++i) {
                    if (uri[i] == '%' && i + 2 < uri.size()) {
                        decoded += static_cast<char>(std::stoi(uri.substr(i + 1, 2), nullptr, 16));
                        i += 2;
                    } else {
                        decoded += uri[i];
                    }
                }
                named.push_back(decoded);
            }
        }
    } else if (e.extension == "3ds") {
        Lib3dsFile *file = lib3ds_file_load(e.path.c_str());
        for (Lib3dsMaterial *m = file != nullptr ? file->materials : nullptr; m != nullptr; m = m->next)
            if (m->texture1_map.name[0] != '\0') named.push_back(m->texture1_map.name);
        if (file != nullptr) lib3ds_file_free(file);
    }
    return named;
}

// Faces assimp reads, and the triangles they make.
struct Read {
    bool ok = false;
    long faces = 0;
    long triangles = 0;
    std::map<std::string, long> per_material; // faces by material name
    std::string error;
};

Read read_with_assimp(const fs::path &path)
{
    Read read;
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(path.string(), 0);
    if (scene == nullptr) {
        read.error = importer.GetErrorString();
        return read;
    }
    read.ok = true;
    for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
        const aiMesh *mesh = scene->mMeshes[m];
        aiString name;
        scene->mMaterials[mesh->mMaterialIndex]->Get(AI_MATKEY_NAME, name);
        read.faces += mesh->mNumFaces;
        read.per_material[name.C_Str()] += mesh->mNumFaces;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) read.triangles += mesh->mFaces[f].mNumIndices - 2;
    }
    return read;
}

struct Corpus {
    std::vector<Model> models;
    static Corpus &get()
    {
        static Corpus corpus;
        return corpus;
    }

private:
    Corpus()
    {
        models = pick_models(corpus_dir());
        const fs::path out_root = CORPUS_EXPORTS_OUT;
        fs::create_directories(out_root);
        std::atomic<size_t> next{0};
        std::vector<std::thread> workers;
        for (unsigned w = 0; w < worker_count(); ++w)
            workers.emplace_back([&] {
                for (size_t i = next++; i < models.size(); i = next++) export_model(models[i], out_root);
            });
        for (std::thread &worker : workers) worker.join();
    }
};

TEST(CorpusExports, EveryExportSucceedsAndRefersOnlyToFilesThatAreThere)
{
    size_t readable = 0, files = 0;
    std::set<std::string> folders;
    for (const Model &model : Corpus::get().models) {
        if (!model.readable) continue;
        ++readable;
        folders.insert(model.relative.substr(0, model.relative.find('/')));
        for (const Export &e : model.exports) {
            SCOPED_TRACE(model.relative + " as ." + e.extension);
            ASSERT_EQ(e.status, 0) << e.errors;
            ++files;
            for (const std::string &name : references(e))
                EXPECT_TRUE(fs::exists(e.path.parent_path() / name)) << "refers to a missing " << name;
        }
    }
    std::printf("corpus exports: %zu models of %zu folders read by the tool, %zu files written\n", readable,
                folders.size(), files);
    EXPECT_GE(folders.size(), 30u);
    EXPECT_GE(readable, 40u);
}

// A .glb holds an image for the maps that were found (each map not found
// or not readable is one warning line), all in its binary chunk.
TEST(CorpusExports, TheMapsFoundBesideTheSourceAreImagesOfTheGlb)
{
    size_t with_images = 0;
    for (const Model &model : Corpus::get().models) {
        if (!model.readable || model.exports.size() != std::size(FORMATS)) continue;
        SCOPED_TRACE(model.relative);
        const Export &glb = model.exports[3];
        size_t missing = 0;
        for (size_t at = glb.errors.find("texture map \""); at != std::string::npos;
             at = glb.errors.find("texture map \"", at + 1))
            ++missing;
        std::string bytes = read_all(glb.path);
        uint32_t length = 0;
        std::memcpy(&length, bytes.data() + 12, 4);
        nlohmann::json document = nlohmann::json::parse(bytes.substr(20, length));
        size_t images = document.contains("images") ? document["images"].size() : 0;
        EXPECT_LE(missing, model.maps.size());
        // Maps found are images (two maps may name one file), and only they are.
        EXPECT_EQ(images > 0, missing < model.maps.size()) << images << " images, " << missing << " maps missing";
        if (images > 0) ++with_images;
        for (size_t i = 0; i < images; ++i) {
            EXPECT_TRUE(document["images"][i].contains("bufferView"));
            EXPECT_FALSE(document["images"][i].contains("uri"));
        }
    }
    std::printf("corpus exports: %zu .glb files hold the images of their maps\n", with_images);
    EXPECT_GE(with_images, 5u);
}

TEST(CorpusExports, AssimpReadsTheSourcesFacesLessThoseLeftOut)
{
    for (const Model &model : Corpus::get().models) {
        if (!model.readable || model.exports.size() != std::size(FORMATS)) continue;
        SCOPED_TRACE(model.relative);
        std::map<std::string, const Export *> by;
        for (const Export &e : model.exports) by[e.extension] = &e;
        // Polygons stay whole in OBJ and PLY; a model of faces that all
        // have no area leaves nothing for a reader.
        long polygons = model.faces - left_out(by["obj"]->errors);
        if (polygons == 0) continue;
        Read obj = read_with_assimp(by["obj"]->path);
        ASSERT_TRUE(obj.ok) << obj.error;
        EXPECT_EQ(obj.faces, polygons);
        Read ply = read_with_assimp(by["ply"]->path);
        ASSERT_TRUE(ply.ok) << ply.error;
        EXPECT_EQ(ply.faces, model.faces - left_out(by["ply"]->errors));
        // glTF and 3DS hold the triangles of those polygons, less the
        // triangles without area.
        for (const char *triangles_only : {"gltf", "glb", "3ds"}) {
            SCOPED_TRACE(triangles_only);
            const Export &e = *by[triangles_only];
            Read read = read_with_assimp(e.path);
            ASSERT_TRUE(read.ok) << read.error;
            EXPECT_EQ(read.faces, obj.triangles - (left_out(e.errors) - left_out(by["obj"]->errors)));
        }
    }
}

TEST(CorpusExports, Lib3dsReadsTheSameFacesPerMaterialAsTheGltfFileHolds)
{
    for (const Model &model : Corpus::get().models) {
        if (!model.readable || model.exports.size() != std::size(FORMATS)) continue;
        SCOPED_TRACE(model.relative);
        const Export &studio = model.exports[4];
        const Export &glb = model.exports[3];
        if (model.faces == left_out(model.exports[0].errors)) continue;
        Lib3dsFile *file = lib3ds_file_load(studio.path.c_str());
        ASSERT_NE(file, nullptr);
        std::map<std::string, long> per_material;
        long faces = 0;
        for (Lib3dsMesh *mesh = file->meshes; mesh != nullptr; mesh = mesh->next) {
            faces += mesh->faces;
            for (unsigned f = 0; f < mesh->faces; ++f) ++per_material[mesh->faceL[f].material];
        }
        lib3ds_file_free(file);
        Read gltf = read_with_assimp(glb.path);
        ASSERT_TRUE(gltf.ok) << gltf.error;
        EXPECT_EQ(faces + left_out(studio.errors), gltf.faces + left_out(glb.errors));
        if (left_out(studio.errors) != 0 || left_out(glb.errors) != 0) continue;
        // assimp gives a glTF primitive without material its default one,
        // whose name may also be a material of the source's.
        auto named = [](const std::map<std::string, long> &counts) {
            std::map<std::string, long> out;
            for (const auto &[name, count] : counts) out[name.empty() ? AI_DEFAULT_MATERIAL_NAME : name] += count;
            return out;
        };
        EXPECT_EQ(named(per_material), named(gltf.per_material));
    }
}

TEST(CorpusExports, TheValidatorReportsNoErrorsAndNoWarnings)
{
    std::string package = POLYMESH_GLTF_VALIDATOR;
    std::string output;
    if (run("node --version", &output) != 0 || !fs::exists(fs::path(package) / "package.json"))
        GTEST_SKIP() << "the glTF validator is not installed at " << package;
    std::string command = "node " + shell_word(POLYMESH_VALIDATE_SCRIPT) + " " + shell_word(package);
    size_t count = 0;
    for (const Model &model : Corpus::get().models)
        for (const Export &e : model.exports)
            if ((e.extension == "gltf" || e.extension == "glb") && e.status == 0) {
                command += " " + shell_word(e.path.string());
                ++count;
            }
    int status = run(command, &output);
    // Each line is "FILE: SEVERITY CODE ..." (0 an error, 1 a warning) or
    // the file's totals.
    std::string problems;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.rfind(".gl");
        at = at == std::string::npos ? std::string::npos : line.find(": ", at);
        std::string rest = at == std::string::npos ? line : line.substr(at + 2);
        bool totals = rest.rfind("errors ", 0) == 0;
        if ((totals && rest.rfind("errors 0 warnings 0 ", 0) != 0) || rest.rfind("0 ", 0) == 0 ||
            rest.rfind("1 ", 0) == 0 || rest.rfind("validator failed", 0) == 0)
            problems += line + "\n";
    }
    EXPECT_EQ(problems, "");
    EXPECT_EQ(status, 0) << problems;
    std::printf("corpus exports: %zu glTF files validated\n", count);
}

} // namespace

int main(int argc, char **argv)
{
    if (corpus_dir().empty()) {
        std::printf(
            "corpus exports: skipped, the assimp-testmodels package is not installed "
            "(no /usr/share/assimp/models/3DS; POLYMESH_CORPUS_DIR names another place)\n");
        return SKIP_STATUS;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
