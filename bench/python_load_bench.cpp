// Whole-process figures of the Python module on the layered scene
// (layered_scene_3ds.h, 2,563,280 faces, written once per run): a fresh
// interpreter that loads the file with polymesh.load and takes its positions
// and polygons as numpy arrays, beside the command-line tool's load of the
// same file (`polymesh info`), run alternately; the counters are medians and
// their ratio. A second case times a grid cut from Python beside the same
// calls through the exported functions in this process.
#include "layered_scene_3ds.h"
#include "polymesh.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char **environ;

namespace {

const std::string &scene_path()
{
    static const std::string path = [] {
        std::string name = "/tmp/polymesh_python_layered_" + std::to_string(getpid()) + ".3ds";
        if (!layered::write_scene(name)) std::abort();
        std::atexit([] { std::remove(scene_path().c_str()); });
        return name;
    }();
    return path;
}

// Wall seconds of a child run with its output discarded; -1 when it failed.
double run_seconds(std::vector<std::string> arguments)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char *> argv;
    for (std::string &a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto start = std::chrono::steady_clock::now();
    pid_t child = 0;
    int status = -1;
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(child, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (status != 0) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::vector<std::string> python(const std::string &code)
{
    return {POLYMESH_PYTHON_EXECUTABLE, "-c",
            "import sys; sys.path.insert(0, '" POLYMESH_PYTHON_MODULE_DIR "')\n" + code};
}

void BM_PythonLoadIntoArrays(benchmark::State &state)
{
    const std::string load = "import polymesh\nm = polymesh.load('" + scene_path() +
                             "')\np = m.positions\noffsets, corners = m.polygons\nassert len(offsets) == " +
                             std::to_string(layered::FACES + 1);
    std::vector<double> module, tool;
    for (auto _ : state) {
        double ours = run_seconds(python(load));
        double theirs = run_seconds({POLYMESH_TOOL, "info", scene_path()});
        if (ours < 0 || theirs < 0) {
            state.SkipWithError("a run failed");
            return;
        }
        module.push_back(ours);
        tool.push_back(theirs);
        state.SetIterationTime(ours);
    }
    state.counters["python_s"] = median(module);
    state.counters["tool_s"] = median(tool);
    state.counters["ratio"] = median(module) / median(tool);
}
BENCHMARK(BM_PythonLoadIntoArrays)->UseManualTime()->Iterations(5)->Unit(benchmark::kSecond);

// The standard output of a child run; empty when it failed.
std::string run_output(std::vector<std::string> arguments)
{
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0) return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipe_ends[0]);
    std::vector<char *> argv;
    for (std::string &a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    bool started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(pipe_ends[1]);
    std::string text;
    char buffer[256];
    ssize_t got;
    while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(pipe_ends[0]);
    int status = -1;
    if (started) waitpid(child, &status, 0);
    return status == 0 ? text : std::string();
}

// The grid cut and sorting into cells at spacing 8 (2,645 cells) of the
// loaded scene: Mesh.grid from Python, timed inside the interpreter, beside
// the same exported calls in this process (the bounding box, by which both
// refuse too many cells, the cut and the sorting).
void BM_PythonGridBesideC(benchmark::State &state)
{
    const std::string code = "import polymesh, time\nm = polymesh.load('" + scene_path() +
                             "')\nt = time.perf_counter()\ncells = m.grid(8.0)\nprint(time.perf_counter() - t)";
    std::vector<double> from_python, from_c;
    for (auto _ : state) {
        std::string printed = run_output(python(code));
        if (printed.empty()) {
            state.SkipWithError("the Python run failed");
            return;
        }
        from_python.push_back(std::strtod(printed.c_str(), nullptr));

        // The library's console text goes nowhere here, as from Python.
        std::fflush(stdout);
        int saved = dup(STDOUT_FILENO);
        int sink = open("/dev/null", O_WRONLY);
        dup2(sink, STDOUT_FILENO);
        close(sink);
        MESH *mesh = DLL_MESH_construct();
        DLLIST *materials = nullptr;
        DLL__3DS_load_mesh(mesh, &materials, scene_path().c_str(), nullptr, 0);
        DLL_MESH_calculate_polygon_normals(mesh);
        VECTOR origin, step;
        DLL_VECTOR_initialize(&origin, 0, 0, 0);
        DLL_VECTOR_initialize(&step, 8, 8, 8);
        // The bounding box first, as the tool's grid command and the module
        // take it to refuse a grid of too many cells.
        auto start = std::chrono::steady_clock::now();
        VECTOR low, high;
        DLL_MESH_get_bounding_box(mesh, &low, &high);
        DLL_MESH_partition_with_3D_grid(mesh, &origin, &step, 1e-6);
        DLLIST *cells = DLL_MESH_subdivide_using_3D_grid(mesh, &origin, &step,
                                                         FACE_FLAG_MIN_X | FACE_FLAG_MIN_Y | FACE_FLAG_MIN_Z, 1e-6);
        from_c.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        for (DLLIST *node = cells; node != nullptr; node = node->next)
            DLL_CELL_destroy(static_cast<CELL *>(node->entry));
        DLL_DLLIST_destroy(cells);
        DLL_MESH_destroy(mesh);
        DLL_MATERIAL_destroy_list(materials);
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
        state.SetIterationTime(from_python.back());
    }
    state.counters["python_grid_s"] = median(from_python);
    state.counters["c_grid_s"] = median(from_c);
    state.counters["ratio"] = median(from_python) / median(from_c);
}
BENCHMARK(BM_PythonGridBesideC)->UseManualTime()->Iterations(3)->Unit(benchmark::kSecond);

} // namespace

BENCHMARK_MAIN();
