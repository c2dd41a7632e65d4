// Whole-process export figures on the layered scene (layered_scene_3ds.h,
// 2,563,280 faces in 40 objects, written once as a .3DS file): `polymesh
// export` to OBJ, GLB and glTF, each run beside `assimp export` of the same
// file to the same format in the same iteration (OBJ beside assimp's
// export with join-identical-vertices, -jiv, whose file is the smallest it
// writes, and beside its export with its default steps). Counters: medians
// of the wall times, their ratio, and the files' sizes and their ratio.
#include "layered_scene_3ds.h"
#include "whole_process.h"

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string &scene_path()
{
    static const std::string path = [] {
        std::string name = "/tmp/polymesh_export_bench_" + std::to_string(getpid()) + ".3ds";
        if (!layered::write_scene(name)) std::abort();
        std::atexit([] { std::remove(scene_path().c_str()); });
        return name;
    }();
    return path;
}

// The wall seconds of the program's run; -1 when it does not exit with
// status 0.
double wall_seconds(const std::vector<std::string> &arguments)
{
    return whole_process::run(arguments).wall_s;
}

double file_size(const std::string &path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 ? double(status.st_size) : 0.0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

bool have_assimp_tool()
{
    return wall_seconds({"assimp", "version"}) >= 0;
}

// One iteration: ours, then assimp's, each a fresh process.
// Sizes are compared where both write one file (assimp's .gltf puts its
// data in a .bin beside it).
void whole_process(benchmark::State &state, const std::string &extension, const std::vector<std::string> &assimp_flags,
                   bool sizes = true)
{
    const std::string ours = "/tmp/polymesh_export_bench_ours_" + std::to_string(getpid()) + "." + extension;
    const std::string theirs = "/tmp/polymesh_export_bench_assimp_" + std::to_string(getpid()) + "." + extension;
    const bool compare = have_assimp_tool();
    std::vector<double> our_times, their_times;
    for (auto _ : state) {
        double t = wall_seconds({POLYMESH_TOOL, "export", "--quiet", scene_path(), "-o", ours});
        if (t < 0) {
            state.SkipWithError("polymesh export failed");
            break;
        }
        our_times.push_back(t);
        state.SetIterationTime(t);
        if (compare) {
            std::vector<std::string> command = {"assimp", "export", scene_path(), theirs};
            command.insert(command.end(), assimp_flags.begin(), assimp_flags.end());
            their_times.push_back(wall_seconds(command));
        }
    }
    state.counters["polymesh_s"] = median(our_times);
    state.counters["polymesh_MB"] = file_size(ours) / 1e6;
    if (compare && !their_times.empty()) {
        state.counters["assimp_s"] = median(their_times);
        state.counters["ratio"] = median(our_times) / median(their_times);
        if (sizes) {
            state.counters["assimp_MB"] = file_size(theirs) / 1e6;
            state.counters["size_ratio"] = file_size(ours) / file_size(theirs);
        }
    }
    for (const std::string &path : {ours, theirs}) {
        std::remove(path.c_str());
        std::string stem = path.substr(0, path.size() - extension.size());
        for (const char *beside : {"mtl", "bin"}) std::remove((stem + beside).c_str());
    }
}

void BM_ExportObjWholeProcess(benchmark::State &state)
{
    whole_process(state, "obj", {"-jiv"});
}
BENCHMARK(BM_ExportObjWholeProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Beside assimp's export as typed, with its default steps.
void BM_ExportObjBesideDefaultWholeProcess(benchmark::State &state)
{
    whole_process(state, "obj", {});
}
BENCHMARK(BM_ExportObjBesideDefaultWholeProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ExportGlbWholeProcess(benchmark::State &state)
{
    whole_process(state, "glb", {});
}
BENCHMARK(BM_ExportGlbWholeProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ExportGltfWholeProcess(benchmark::State &state)
{
    whole_process(state, "gltf", {}, false);
}
BENCHMARK(BM_ExportGltfWholeProcess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

} // namespace

BENCHMARK_MAIN();
