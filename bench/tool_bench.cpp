// Whole-process figures of the command-line tool's commands on the layered
// scene (layered_scene_3ds.h, 2,563,280 faces; bsp on a tenth of it), each
// beside its peers where the machine has them, all run in turn, each run a
// fresh process after a quiet pause (whole_process.h):
// - the library's load alone (load_host): beside lib3ds's load
//   (lib3ds_load_host), on the layered scene and on one of 10,253,120 faces;
// - info: beside the library's load alone (load_host), lib3ds's load
//   (lib3ds_load_host) and `assimp info`;
// - condition: beside the load alone and lib3ds + meshoptimizer welding and
//   adjacency (meshopt_weld_host);
// - grid 9.5 and bsp: beside the load alone;
// - export to OBJ and GLB: beside `assimp export` to the same format;
// - render 1920x1080 and 4096x4096: beside `info`;
// - condition of a 2,048-face grid: its wall time against its own CPU time,
//   which shows any waiting of the tool on itself.
// Counters: each program's median wall seconds, and ratio_PEER, the median
// wall time of the command over that of the peer.
#include "fixtures/chunk_builder.h"
#include "layered_scene_3ds.h"
#include "whole_process.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using whole_process::Run;
using whole_process::Runs;

std::string temporary(const std::string &name)
{
    return "/tmp/polymesh_tool_bench_" + std::to_string(getpid()) + "_" + name;
}

std::vector<std::string> &written_files()
{
    static std::vector<std::string> files;
    return files;
}

void remember(const std::string &path)
{
    if (written_files().empty())
        std::atexit([] {
            for (const std::string &file : written_files()) std::remove(file.c_str());
        });
    written_files().push_back(path);
}

// The layered scene of that many objects, written once per run.
const std::string &layered_scene(int objects)
{
    static std::map<int, std::string> scenes;
    auto found = scenes.find(objects);
    if (found != scenes.end()) return found->second;
    const std::string path = temporary("layered_" + std::to_string(objects) + ".3ds");
    if (!layered::write_scene(path, objects)) std::abort();
    remember(path);
    return scenes.emplace(objects, path).first->second;
}

// A grid of 33 x 33 points, two triangles a square: 2,048 faces.
const std::string &small_scene()
{
    static std::string path;
    if (!path.empty()) return path;
    constexpr int side = 33;
    using namespace chunk3ds;
    std::vector<std::array<float, 3>> points;
    std::vector<Face> faces;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i)
            points.push_back({static_cast<float>(i), 0.01f * static_cast<float>((i * j) % 7), static_cast<float>(j)});
    for (int j = 0; j + 1 < side; ++j) {
        for (int i = 0; i + 1 < side; ++i) {
            const auto p = static_cast<uint16_t>(j * side + i);
            const auto q = static_cast<uint16_t>(p + 1);
            const auto r = static_cast<uint16_t>(p + side + 1);
            const auto s = static_cast<uint16_t>(p + side);
            faces.push_back({p, q, r, 6});
            faces.push_back({p, r, s, 3});
        }
    }
    ChunkBuilder b;
    b.begin(MAIN).begin(SCENE).begin(OBJECT).str("Grid").begin(TRIANGLE_MESH);
    point_list(b, points);
    begin_face_list(b, faces);
    b.end();
    b.end().end().end().end();
    path = temporary("grid2k.3ds");
    const std::vector<uint8_t> bytes = b.bytes();
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) std::abort();
    std::fclose(file);
    remember(path);
    return path;
}

bool on_path(const char *program)
{
    return whole_process::run({"sh", "-c", std::string("command -v ") + program}).wall_s >= 0;
}

struct Program {
    std::string name;
    std::vector<std::string> arguments;
};

// Runs the command and its peers in turn, each iteration once, and reports
// the medians and the ratios.
void compare(benchmark::State &state, const Program &command, const std::vector<Program> &peers)
{
    Runs runs;
    for (auto _ : state) {
        const Run ours = whole_process::run_quiet(command.arguments);
        if (ours.wall_s < 0) {
            state.SkipWithError((command.name + " failed").c_str());
            return;
        }
        runs.add(command.name, ours);
        for (const Program &peer : peers) {
            const Run theirs = whole_process::run_quiet(peer.arguments);
            if (theirs.wall_s >= 0) runs.add(peer.name, theirs);
        }
        state.SetIterationTime(ours.wall_s);
    }
    state.counters[command.name + "_s"] = runs.wall(command.name);
    state.counters[command.name + "_cpu_s"] = runs.cpu(command.name);
    state.counters[command.name + "_peak_MiB"] = runs.peak(command.name);
    for (const Program &peer : peers) {
        if (!runs.has(peer.name)) continue;
        state.counters[peer.name + "_s"] = runs.wall(peer.name);
        state.counters["ratio_" + peer.name] = runs.wall(command.name) / runs.wall(peer.name);
    }
}

Program load_alone(const std::string &scene)
{
    return {"load", {POLYMESH_LOAD_HOST, scene}};
}

// The library's load alone beside lib3ds's, on the layered scene and on one
// four times its size.
void BM_ToolLoad(benchmark::State &state)
{
    const std::string &scene = layered_scene(static_cast<int>(state.range(0)));
    std::vector<Program> peers;
#ifdef POLYMESH_LIB3DS_LOAD_HOST
    peers.push_back({"lib3ds", {POLYMESH_LIB3DS_LOAD_HOST, scene}});
#endif
    compare(state, load_alone(scene), peers);
}
BENCHMARK(BM_ToolLoad)
    ->ArgName("objects")
    ->Arg(layered::OBJECTS)
    ->Arg(4 * layered::OBJECTS)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(5);

void BM_ToolInfo(benchmark::State &state)
{
    const std::string &scene = layered_scene(layered::OBJECTS);
    std::vector<Program> peers = {load_alone(scene)};
#ifdef POLYMESH_LIB3DS_LOAD_HOST
    peers.push_back({"lib3ds", {POLYMESH_LIB3DS_LOAD_HOST, scene}});
#endif
    if (on_path("assimp")) peers.push_back({"assimp_info", {"assimp", "info", scene}});
    compare(state, {"info", {POLYMESH_TOOL, "info", "--quiet", scene}}, peers);
}
BENCHMARK(BM_ToolInfo)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ToolCondition(benchmark::State &state)
{
    const std::string &scene = layered_scene(layered::OBJECTS);
    std::vector<Program> peers = {load_alone(scene)};
#ifdef POLYMESH_MESHOPT_WELD_HOST
    peers.push_back({"lib3ds_meshopt", {POLYMESH_MESHOPT_WELD_HOST, scene}});
#endif
    compare(state, {"condition", {POLYMESH_TOOL, "condition", "--quiet", scene}}, peers);
}
BENCHMARK(BM_ToolCondition)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ToolGrid(benchmark::State &state)
{
    const std::string &scene = layered_scene(layered::OBJECTS);
    compare(state, {"grid", {POLYMESH_TOOL, "grid", "--quiet", scene, "9.5"}}, {load_alone(scene)});
}
BENCHMARK(BM_ToolGrid)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ToolBsp(benchmark::State &state)
{
    const std::string &scene = layered_scene(layered::OBJECTS / 10);
    compare(state, {"bsp", {POLYMESH_TOOL, "bsp", "--quiet", scene}}, {load_alone(scene)});
}
BENCHMARK(BM_ToolBsp)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// format: the tool's extension; assimp_format: assimp's name of the format.
void BM_ToolExport(benchmark::State &state, const char *format, const char *assimp_format)
{
    const std::string &scene = layered_scene(layered::OBJECTS);
    const std::string ours = temporary(std::string("out.") + format);
    const std::string theirs = temporary(std::string("peer.") + format);
    remember(ours);
    remember(theirs);
    // An OBJ file comes with its material library beside it.
    if (std::string(format) == "obj") {
        remember(temporary("out.mtl"));
        remember(temporary("peer.mtl"));
    }
    std::vector<Program> peers;
    if (on_path("assimp"))
        peers.push_back({"assimp_export", {"assimp", "export", scene, theirs, std::string("-f") + assimp_format}});
    compare(state, {std::string("export_") + format, {POLYMESH_TOOL, "export", "--quiet", scene, "-o", ours}}, peers);
}
BENCHMARK_CAPTURE(BM_ToolExport, obj, "obj", "obj")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ToolExport, glb, "glb", "glb2")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ToolRender(benchmark::State &state, const char *size)
{
    const std::string &scene = layered_scene(layered::OBJECTS);
    const std::string picture = temporary("picture.png");
    remember(picture);
    compare(state, {"render", {POLYMESH_TOOL, "render", "--quiet", scene, "-o", picture, "--size", size}},
            {{"info", {POLYMESH_TOOL, "info", "--quiet", scene}}});
}
BENCHMARK_CAPTURE(BM_ToolRender, hd, "1920x1080")->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK_CAPTURE(BM_ToolRender, square4096, "4096x4096")
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(3);

// A small file's command costs its work: wall time over CPU time near 1.
void BM_ToolSmallCondition(benchmark::State &state)
{
    Runs runs;
    for (auto _ : state) {
        const Run run = whole_process::run_quiet({POLYMESH_TOOL, "condition", "--quiet", small_scene()});
        if (run.wall_s < 0) {
            state.SkipWithError("condition failed");
            return;
        }
        runs.add("condition", run);
        state.SetIterationTime(run.wall_s);
    }
    state.counters["wall_s"] = runs.wall("condition");
    state.counters["cpu_s"] = runs.cpu("condition");
    state.counters["wall_over_cpu"] = runs.wall("condition") / runs.cpu("condition");
}
BENCHMARK(BM_ToolSmallCondition)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

} // namespace

// `tool_bench --write-grid=FILE.3ds` writes the 2,048-face grid and exits,
// for timing its commands by hand.
int main(int argc, char **argv)
{
    const std::string option = "--write-grid=";
    if (argc == 2 && std::string(argv[1]).compare(0, option.size(), option) == 0) {
        const std::string &written = small_scene();
        const std::string target = argv[1] + option.size();
        const bool moved = std::rename(written.c_str(), target.c_str()) == 0;
        written_files().clear();
        return moved ? 0 : 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
