// Loading a large binary scene: 40 triangle-mesh objects of 64,000 faces
// each (2,560,000 faces), every object with texture coordinates and a
// face-material group over all its faces. The loader's progress output goes
// to /dev/null during the timed call. Where the machine has assimp, its 3DS
// importer reads the same file for comparison, and so does lib3ds where the
// machine has it.
//
// Each benchmark also loads the file once in a fresh process and reports that
// process's peak resident memory above its size before the load (peak_MiB).
#include "internal.h"
#include "import/import.h"
#include "fixtures/chunk_builder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#ifdef POLYMESH_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#ifdef POLYMESH_HAVE_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#endif

namespace {

constexpr int OBJECTS = 40;
constexpr int COLUMNS = 200; // quads across an object
constexpr int ROWS = 160;    // quads down an object: 2 * 200 * 160 = 64,000 faces
constexpr int MATERIALS = 8;

// Each object a wavy grid of quads cut into two triangles, its mapping list
// before its faces and one group naming its material over all its faces.
std::vector<uint8_t> large_scene()
{
    using namespace chunk3ds;
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE);
    for (int m = 0; m < MATERIALS; ++m) {
        const uint8_t rgb[3] = {static_cast<uint8_t>(30 * m), 100, static_cast<uint8_t>(255 - 30 * m)};
        material_block(b, "MAT" + std::to_string(m), rgb, "map" + std::to_string(m) + ".tga");
    }
    std::vector<std::array<float, 3>> points;
    std::vector<std::array<float, 2>> mapping;
    std::vector<Face> faces;
    std::vector<uint16_t> all_faces;
    for (int object = 0; object < OBJECTS; ++object) {
        points.clear();
        mapping.clear();
        faces.clear();
        all_faces.clear();
        for (int row = 0; row <= ROWS; ++row) {
            for (int column = 0; column <= COLUMNS; ++column) {
                float x = static_cast<float>(object * (COLUMNS + 10) + column);
                float y = static_cast<float>(row);
                float z = static_cast<float>((column + row + object) % 7) * 0.25f;
                points.push_back({x, y, z});
                mapping.push_back({static_cast<float>(column) / COLUMNS, static_cast<float>(row) / ROWS});
            }
        }
        for (int row = 0; row < ROWS; ++row) {
            for (int column = 0; column < COLUMNS; ++column) {
                auto corner = [&](int r, int c) { return static_cast<uint16_t>(r * (COLUMNS + 1) + c); };
                uint16_t p = corner(row, column), q = corner(row, column + 1), r = corner(row + 1, column + 1),
                         s = corner(row + 1, column);
                faces.push_back({p, q, r, 6});
                faces.push_back({p, r, s, 3});
            }
        }
        for (size_t f = 0; f < faces.size(); ++f) all_faces.push_back(static_cast<uint16_t>(f));
        b.begin(OBJECT).str("Grid" + std::to_string(object)).begin(TRIANGLE_MESH);
        point_list(b, points);
        mapping_list(b, mapping);
        begin_face_list(b, faces);
        face_material(b, "MAT" + std::to_string(object % MATERIALS), all_faces);
        b.end();
        b.end().end();
    }
    b.end().end();
    return b.bytes();
}

// Set in the measuring run, which reads the file its parent wrote.
const char *given_scene_path = nullptr;

// The scene file, written once per run and removed at exit.
const std::string &scene_path()
{
    static const std::string path = [] {
        if (given_scene_path != nullptr) return std::string(given_scene_path);
        std::string name = "/tmp/polymesh_import_bench_" + std::to_string(getpid()) + ".3ds";
        std::vector<uint8_t> bytes = large_scene();
        std::ofstream(name, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        std::atexit([] { std::remove(scene_path().c_str()); });
        return name;
    }();
    return path;
}

// Standard output goes to /dev/null while the object lives.
class StdoutToNull {
public:
    StdoutToNull()
    {
        std::fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        int null_device = open("/dev/null", O_WRONLY);
        dup2(null_device, STDOUT_FILENO);
        close(null_device);
    }
    ~StdoutToNull()
    {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }
    StdoutToNull(const StdoutToNull &) = delete;
    StdoutToNull &operator=(const StdoutToNull &) = delete;

private:
    int saved_ = -1;
};

long status_kib(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    size_t length = std::strlen(field);
    while (std::getline(status, line))
        if (line.compare(0, length, field) == 0) return std::strtol(line.c_str() + length, nullptr, 10);
    return -1;
}

// Loads the scene once in a fresh process (this program run again with
// --peak-of=LOADER) and returns how far that process's peak resident size
// rose above its size before the load, in MiB; -1 on failure. A fresh
// process keeps the heap that earlier benchmarks freed out of the figure.
double child_peak_mib(const char *loader)
{
    int channel[2];
    if (pipe(channel) != 0) return -1;
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        dup2(channel[1], STDOUT_FILENO);
        close(channel[1]);
        std::string option = std::string("--peak-of=") + loader;
        std::string path = scene_path();
        execl("/proc/self/exe", "import_bench", option.c_str(), path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(channel[1]);
    char text[64] = {};
    ssize_t got = read(channel[0], text, sizeof text - 1);
    close(channel[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (got <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::strtod(text, nullptr) / 1024.0;
}

int64_t load_polymesh(MESH **mesh, DLLIST **materials)
{
    *mesh = MESH_construct();
    *materials = nullptr;
    {
        StdoutToNull quiet;
        _3DS_load_mesh(*mesh, materials, scene_path().c_str(), nullptr, 0);
    }
    return DLLIST_length((*mesh)->polygons);
}

void BM_Load3DS(benchmark::State &state)
{
    double peak = child_peak_mib("polymesh");
    int64_t faces = 0;
    for (auto _ : state) {
        MESH *mesh;
        DLLIST *materials;
        faces = load_polymesh(&mesh, &materials);
        state.PauseTiming();
        MESH_destroy(mesh);
        MATERIAL_destroy_list(materials);
        state.ResumeTiming();
    }
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_Load3DS)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef POLYMESH_HAVE_ASSIMP
// The importer without post-processing steps: the file read into its scene.
int64_t load_assimp(Assimp::Importer &importer)
{
    StdoutToNull quiet;
    const aiScene *scene = importer.ReadFile(scene_path(), 0);
    if (scene == nullptr) return -1;
    int64_t faces = 0;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
    return faces;
}

void BM_AssimpLoad3DS(benchmark::State &state)
{
    double peak = child_peak_mib("assimp");
    int64_t faces = 0;
    Assimp::Importer importer;
    for (auto _ : state) {
        faces = load_assimp(importer);
        state.PauseTiming();
        importer.FreeScene();
        state.ResumeTiming();
    }
    if (faces < 0) state.SkipWithError("assimp could not read the scene");
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_AssimpLoad3DS)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

#ifdef POLYMESH_HAVE_LIB3DS
// lib3ds reads the whole file into its own records.
int64_t load_lib3ds(Lib3dsFile **file)
{
    *file = lib3ds_file_load(scene_path().c_str());
    if (*file == nullptr) return -1;
    int64_t faces = 0;
    for (Lib3dsMesh *mesh = (*file)->meshes; mesh != nullptr; mesh = mesh->next) faces += mesh->faces;
    return faces;
}

void BM_Lib3dsLoad3DS(benchmark::State &state)
{
    double peak = child_peak_mib("lib3ds");
    int64_t faces = 0;
    for (auto _ : state) {
        Lib3dsFile *file = nullptr;
        faces = load_lib3ds(&file);
        state.PauseTiming();
        if (file != nullptr) lib3ds_file_free(file);
        state.ResumeTiming();
    }
    if (faces < 0) state.SkipWithError("lib3ds could not read the scene");
    state.counters["faces"] = static_cast<double>(faces);
    state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_Lib3dsLoad3DS)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

// The measuring run: loads the scene once with one loader and prints the
// growth of the peak resident size in KiB.
int measure_peak(const std::string &loader)
{
    long before = status_kib("VmRSS:");
    int64_t faces = -1;
    if (loader == "polymesh") {
        MESH *mesh;
        DLLIST *materials;
        faces = load_polymesh(&mesh, &materials);
    }
#ifdef POLYMESH_HAVE_ASSIMP
    if (loader == "assimp") {
        Assimp::Importer importer;
        faces = load_assimp(importer);
    }
#endif
#ifdef POLYMESH_HAVE_LIB3DS
    if (loader == "lib3ds") {
        Lib3dsFile *file = nullptr;
        faces = load_lib3ds(&file);
    }
#endif
    if (faces != int64_t(OBJECTS) * COLUMNS * ROWS * 2) return 1;
    std::printf("%ld\n", status_kib("VmHWM:") - before);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 3 && std::strncmp(argv[1], "--peak-of=", 10) == 0) {
        given_scene_path = argv[2];
        return measure_peak(argv[1] + 10);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
