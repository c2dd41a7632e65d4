// Whole-process figures on the layered scene (layered_scene_3ds.h), written
// once per run as a .3DS file of about 51 MB:
// - load: a fresh process loads the file and exits, for this library (the
//   smallest host, load_host, through the shared library) and, side by side
//   in the same iteration, for lib3ds (lib3ds_load_host) and assimp where the
//   machine has them; the counters are medians and their ratios; the same
//   with the scene four times as large (160 objects, 10,253,120 faces);
// - floor: a fresh process that reads the file, writes as many bytes of
//   fresh memory as the records take and formats the same progress numbers,
//   the least any loader of these records can do; measured with huge pages
//   and with small pages filled 2 MiB at a time, and the faster counts;
// - destroy: MESH_destroy of the loaded scene, beside lib3ds_file_free;
// - condition: `polymesh condition` on the file, beside a lib3ds load.
// Peak memory is the child's peak resident size above that of a child that
// loads nothing, as a ratio to the bytes of the records and list nodes the
// load makes.
#include "internal.h"
#include "layered_scene_3ds.h"
#include "whole_process.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#ifdef POLYMESH_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

#ifdef POLYMESH_HAVE_LIB3DS
#include <lib3ds/file.h>
#include <lib3ds/mesh.h>
#endif

namespace {

const char *given_scene_path = nullptr;

// The scene of the given number of objects, written once per run and removed
// at exit.
std::map<int, std::string> &written_scenes()
{
    static std::map<int, std::string> scenes;
    return scenes;
}

const std::string &scene_path(int objects = layered::OBJECTS)
{
    static const std::string given = given_scene_path != nullptr ? given_scene_path : "";
    if (!given.empty()) return given;
    std::map<int, std::string> &scenes = written_scenes();
    auto found = scenes.find(objects);
    if (found != scenes.end()) return found->second;
    std::string name = "/tmp/polymesh_layered_" + std::to_string(getpid()) + "_" + std::to_string(objects) + ".3ds";
    if (!layered::write_scene(name, objects)) std::abort();
    if (scenes.empty())
        std::atexit([] {
            for (const auto &scene : written_scenes()) std::remove(scene.second.c_str());
        });
    return scenes.emplace(objects, name).first->second;
}

// Bytes of the records and list nodes a load of the scene makes: a polygon,
// its three vertices, its node in the mesh's list and its node in the
// material's list per face.
double record_bytes(int objects = layered::OBJECTS)
{
    const double faces = double(objects) * layered::FACES_PER_OBJECT;
    return faces * (sizeof(POLYGON) + 2 * sizeof(DLLIST)) + 3 * faces * sizeof(VERTEX);
}

// A whole-process run: wall time, the system's CPU times and peak resident
// size; wall_s -1 when the program did not exit with status 0.
using ChildRun = whole_process::Run;

// A fresh process that loads the scene of the given size with one loader.
// This library and lib3ds load through their smallest hosts; the other
// measured processes are this program run again.
ChildRun run_loader(const std::string &loader, int objects = layered::OBJECTS)
{
    const std::string faces = std::to_string(int64_t(objects) * layered::FACES_PER_OBJECT);
#ifdef POLYMESH_LOAD_HOST
    if (loader == "polymesh") return whole_process::run({POLYMESH_LOAD_HOST, scene_path(objects), faces});
#endif
#ifdef POLYMESH_LIB3DS_LOAD_HOST
    if (loader == "lib3ds") return whole_process::run({POLYMESH_LIB3DS_LOAD_HOST, scene_path(objects), faces});
#endif
    return whole_process::run({"/proc/self/exe", "--load-of=" + loader, scene_path(objects), std::to_string(objects)});
}

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Median figures of each program over the iterations.
struct Figures {
    std::map<std::string, std::vector<ChildRun>> runs;

    void add(const std::string &name, const ChildRun &run) { runs[name].push_back(run); }
    bool has(const std::string &name) const { return runs.count(name) != 0; }
    double wall(const std::string &name) const { return pick(name, &ChildRun::wall_s); }
    double user(const std::string &name) const { return pick(name, &ChildRun::user_s); }
    double system(const std::string &name) const { return pick(name, &ChildRun::system_s); }
    double peak(const std::string &name) const { return pick(name, &ChildRun::peak_mib); }

private:
    double pick(const std::string &name, double ChildRun::*field) const
    {
        std::vector<double> values;
        for (const ChildRun &run : runs.at(name)) values.push_back(run.*field);
        return median(values);
    }
};

std::vector<std::string> peers()
{
    std::vector<std::string> names;
#ifdef POLYMESH_HAVE_LIB3DS
    names.push_back("lib3ds");
#endif
#ifdef POLYMESH_HAVE_ASSIMP
    names.push_back("assimp");
#endif
    return names;
}

// The memory state a child meets. On a machine that hands freed memory back
// to its host a few seconds after release (free page reporting in virtual
// machines), the first touch of memory the host took back costs several
// times more, and most for huge pages; the load touches about 1.9 GB, its
// peers far less. "warm": each child runs right after a child that touched
// and released more memory than the load needs. "cold": each child runs
// after three idle seconds.
enum MemoryState { WARM = 0, COLD = 1 };

ChildRun run_measured(const std::string &loader, MemoryState memory, int objects)
{
    if (memory == WARM) {
        run_loader("warm-up", objects);
    } else {
        sleep(3);
    }
    return run_loader(loader, objects);
}

void BM_LayeredLoadWholeProcess(benchmark::State &state)
{
    const MemoryState memory = static_cast<MemoryState>(state.range(0));
    const int objects = static_cast<int>(state.range(1));
    Figures figures;
    figures.add("none", run_loader("none", objects));
    for (auto _ : state) {
        ChildRun ours = run_measured("polymesh", memory, objects);
        if (ours.wall_s < 0) {
            state.SkipWithError("the load failed");
            return;
        }
        figures.add("polymesh", ours);
        for (const std::string &peer : peers()) figures.add(peer, run_measured(peer, memory, objects));
        figures.add("floor", run_measured("floor", memory, objects));
        figures.add("floor-small", run_measured("floor-small", memory, objects));
        state.SetIterationTime(ours.wall_s);
    }
    const double records_mib = record_bytes(objects) / (1024.0 * 1024.0);
    state.counters["polymesh_s"] = figures.wall("polymesh");
    state.counters["polymesh_user_s"] = figures.user("polymesh");
    state.counters["polymesh_sys_s"] = figures.system("polymesh");
    const double floor_s = std::min(figures.wall("floor"), figures.wall("floor-small"));
    state.counters["floor_huge_s"] = figures.wall("floor");
    state.counters["floor_small_s"] = figures.wall("floor-small");
    state.counters["floor_s"] = floor_s;
    state.counters["floor_ratio"] = figures.wall("polymesh") / floor_s;
    state.counters["peak_ratio"] = (figures.peak("polymesh") - figures.peak("none")) / records_mib;
    state.counters["records_MiB"] = records_mib;
    for (const std::string &peer : peers()) {
        state.counters[peer + "_s"] = figures.wall(peer);
        state.counters[peer + "_ratio"] = figures.wall("polymesh") / figures.wall(peer);
    }
}
BENCHMARK(BM_LayeredLoadWholeProcess)
    ->ArgNames({"cold", "objects"})
    ->Args({WARM, layered::OBJECTS})
    ->Args({COLD, layered::OBJECTS})
    ->Args({COLD, 4 * layered::OBJECTS})
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// The scene loaded in this process, its load's console text discarded.
MESH *load_scene(DLLIST **materials)
{
    MESH *mesh = MESH_construct();
    *materials = nullptr;
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    int null_device = open("/dev/null", O_WRONLY);
    dup2(null_device, STDOUT_FILENO);
    close(null_device);
    _3DS_load_mesh(mesh, materials, scene_path().c_str(), nullptr, 0);
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    return mesh;
}

double elapsed_s(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LayeredDestroy(benchmark::State &state)
{
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        state.PauseTiming();
        DLLIST *materials = nullptr;
        MESH *mesh = load_scene(&materials);
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        MESH_destroy(mesh);
        ours.push_back(elapsed_s(start));
        state.PauseTiming();
        MATERIAL_destroy_list(materials);
#ifdef POLYMESH_HAVE_LIB3DS
        Lib3dsFile *file = lib3ds_file_load(scene_path().c_str());
        start = std::chrono::steady_clock::now();
        lib3ds_file_free(file);
        theirs.push_back(elapsed_s(start));
#endif
        state.ResumeTiming();
    }
    state.counters["destroy_s"] = median(ours);
#ifdef POLYMESH_HAVE_LIB3DS
    state.counters["lib3ds_free_s"] = median(theirs);
    state.counters["lib3ds_ratio"] = median(ours) / median(theirs);
#endif
}
BENCHMARK(BM_LayeredDestroy)->Unit(benchmark::kMillisecond)->Iterations(3);

#ifdef POLYMESH_TOOL
void BM_LayeredCondition(benchmark::State &state)
{
    Figures figures;
    figures.add("none", run_loader("none"));
    for (auto _ : state) {
        ChildRun ours = whole_process::run({POLYMESH_TOOL, "condition", scene_path()});
        if (ours.wall_s < 0) {
            state.SkipWithError("polymesh condition failed");
            return;
        }
        figures.add("condition", ours);
        figures.add("polymesh", run_loader("polymesh"));
        for (const std::string &peer : peers()) figures.add(peer, run_loader(peer));
        state.SetIterationTime(ours.wall_s);
    }
    const double records_mib = record_bytes() / (1024.0 * 1024.0);
    state.counters["condition_s"] = figures.wall("condition");
    state.counters["load_ratio"] = figures.wall("condition") / figures.wall("polymesh");
    state.counters["peak_ratio"] = (figures.peak("condition") - figures.peak("none")) / records_mib;
    for (const std::string &peer : peers())
        state.counters[peer + "_load_ratio"] = figures.wall("condition") / figures.wall(peer);
}
BENCHMARK(BM_LayeredCondition)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
#endif

// ---- the measured processes ---------------------------------------------

// Reads the file, writes record_bytes() of fresh memory (asked for huge
// pages, or small pages filled 2 MiB at a time as the record pools fill a
// slab), and formats one progress number per point and face.
int load_floor(bool huge, int objects)
{
    std::FILE *file = std::fopen(scene_path().c_str(), "rb");
    if (file == nullptr) return 1;
    const size_t capacity = size_t(64) << 20;
    std::unique_ptr<char[]> bytes(new char[capacity]);
    size_t got = std::fread(bytes.get(), 1, capacity, file);
    std::fclose(file);
    if (got == 0) return 1;

    const size_t slab = size_t(2) << 20;
    const size_t total = (static_cast<size_t>(record_bytes(objects)) + slab - 1) / slab * slab;
    void *block = mmap(nullptr, total + slab, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 1;
    char *records = reinterpret_cast<char *>((reinterpret_cast<uintptr_t>(block) + slab - 1) & ~(slab - 1));
    if (huge) {
        madvise(records, total, MADV_HUGEPAGE);
    } else {
#if defined(MADV_POPULATE_WRITE)
        for (size_t at = 0; at < total; at += slab) madvise(records + at, slab, MADV_POPULATE_WRITE);
#endif
    }
    std::memset(records, 1, total);

    // The numbers as "\b\b\b\b%4d" writes them, formatted by hand and
    // written in batches.
    const int points = objects * layered::SIDE * layered::SIDE;
    const int numbers = points + objects * layered::FACES_PER_OBJECT;
    char text[8192];
    size_t used = 0;
    for (int i = 0; i < numbers; ++i) {
        if (used > sizeof text - 16) {
            std::fwrite(text, 1, used, stdout);
            used = 0;
        }
        unsigned value = static_cast<unsigned>(i % 65536);
        char digits[8];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value > 0);
        std::memcpy(text + used, "\b\b\b\b", 4);
        used += 4;
        for (int pad = n; pad < 4; ++pad) text[used++] = ' ';
        while (n > 0) text[used++] = digits[--n];
    }
    std::fwrite(text, 1, used, stdout);
    std::fflush(stdout);
    return records[total / 2] == 1 ? 0 : 1;
}

// Touches and releases more fresh memory than a load of the scene needs.
int warm_up(int objects)
{
    const size_t bytes = static_cast<size_t>(record_bytes(objects) * 1.3);
    void *block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return 1;
    madvise(block, bytes, MADV_HUGEPAGE);
    std::memset(block, 1, bytes);
    munmap(block, bytes);
    return 0;
}

int load_once(const std::string &loader, int objects)
{
    if (loader == "none") return 0;
    if (loader == "warm-up") return warm_up(objects);
    if (loader == "floor") return load_floor(true, objects);
    if (loader == "floor-small") return load_floor(false, objects);
    const int64_t expected = int64_t(objects) * layered::FACES_PER_OBJECT;
    int64_t faces = -1;
    if (loader == "polymesh") {
        // The process ends without releasing the scene, as the peers do.
        MESH *mesh = MESH_construct();
        DLLIST *materials = nullptr;
        _3DS_load_mesh(mesh, &materials, scene_path().c_str(), nullptr, 0);
        faces = DLLIST_length(mesh->polygons);
    }
#ifdef POLYMESH_HAVE_LIB3DS
    if (loader == "lib3ds") {
        Lib3dsFile *file = lib3ds_file_load(scene_path().c_str());
        if (file == nullptr) return 1;
        faces = 0;
        for (Lib3dsMesh *mesh = file->meshes; mesh != nullptr; mesh = mesh->next) faces += mesh->faces;
    }
#endif
#ifdef POLYMESH_HAVE_ASSIMP
    if (loader == "assimp") {
        Assimp::Importer importer;
        const aiScene *scene = importer.ReadFile(scene_path(), 0);
        if (scene == nullptr) return 1;
        faces = 0;
        for (unsigned i = 0; i < scene->mNumMeshes; ++i) faces += scene->mMeshes[i]->mNumFaces;
        // The importer's scene is left to the end of the process.
        std::fflush(stdout);
        _exit(faces == expected ? 0 : 1);
    }
#endif
    return faces == expected ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strncmp(argv[1], "--load-of=", 10) == 0) {
        given_scene_path = argv[2];
        int status = load_once(argv[1] + 10, std::atoi(argv[3]));
        std::fflush(stdout);
        _exit(status);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
