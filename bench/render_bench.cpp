// The renderer on the layered scene (layered_scene_3ds.h): a picture of
// 4096 x 4096 and one of 1920 x 1080 of its 2,563,280 triangles, on 1, 2,
// 4 and 8 threads (each gives the same pixels), beside the scene's load,
// which the render command does first. The load is timed once per
// iteration in its own fixture so the ratio render / load reads off the
// two lines. The PNG encoding of the 4096 x 4096 picture is timed beside
// stb_image_write's, whose bytes it writes.
#include "internal.h"
#include "layered_scene_3ds.h"
#include "output.h"

#include <benchmark/benchmark.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <cstdio>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

const std::string &scene_path()
{
    static const std::string path = [] {
        std::string p = "/tmp/polymesh_render_bench_" + std::to_string(getpid()) + ".3ds";
        if (!layered::write_scene(p)) std::fprintf(stderr, "cannot write %s\n", p.c_str());
        return p;
    }();
    return path;
}

struct Loaded {
    MESH *mesh = DLL_MESH_construct();
    DLLIST *materials = nullptr;

    Loaded()
    {
        // The library's progress text goes to /dev/null, not the figures.
        std::fflush(stdout);
        int kept = dup(1), quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        DLL__3DS_load_mesh(mesh, &materials, scene_path().c_str(), nullptr, 0);
        DLL_MESH_calculate_polygon_normals(mesh);
        std::fflush(stdout);
        dup2(kept, 1);
        close(quiet);
        close(kept);
    }
    ~Loaded()
    {
        DLL_MESH_destroy(mesh);
        DLL_MATERIAL_destroy_list(materials);
    }
};

void BM_Render(benchmark::State &state)
{
    static Loaded loaded;
    output::Scene scene = output::scene_by_object(loaded.mesh, loaded.materials);
    output::RenderOptions options;
    options.width = static_cast<int>(state.range(0));
    options.height = static_cast<int>(state.range(1));
    options.threads = static_cast<int>(state.range(2));
    for (auto _ : state) {
        output::Image image = output::render(scene, options, nullptr);
        benchmark::DoNotOptimize(image.pixels.data());
    }
}
BENCHMARK(BM_Render)
    ->ArgNames({"width", "height", "threads"})
    ->Args({4096, 4096, 1})
    ->Args({4096, 4096, 2})
    ->Args({4096, 4096, 4})
    ->Args({4096, 4096, 8})
    ->Args({1920, 1080, 4})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

const output::Image &large_picture()
{
    static const output::Image image = [] {
        static Loaded loaded;
        output::RenderOptions options;
        options.width = 4096;
        options.height = 4096;
        return output::render(output::scene_by_object(loaded.mesh, loaded.materials), options, nullptr);
    }();
    return image;
}

void BM_PngFile(benchmark::State &state)
{
    const output::Image &image = large_picture();
    std::string error;
    for (auto _ : state) {
        std::string bytes = output::png_file(image, &error);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PngFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PngStbImageWrite(benchmark::State &state)
{
    const output::Image &image = large_picture();
    auto append = [](void *context, void *data, int size) {
        static_cast<std::string *>(context)->append(static_cast<const char *>(data), static_cast<size_t>(size));
    };
    for (auto _ : state) {
        std::string bytes;
        stbi_write_png_to_func(append, &bytes, image.width, image.height, 3, image.pixels.data(), image.width * 3);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_PngStbImageWrite)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_Load(benchmark::State &state)
{
    for (auto _ : state) {
        Loaded loaded;
        benchmark::DoNotOptimize(loaded.mesh);
    }
}
BENCHMARK(BM_Load)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
