// Loading text scenes whose faces each name a material of their own: the
// loader's material look-up through its per-load index, against finding the
// same names with the plain list search (MATERIAL_add_to_list once per
// face), at two scene sizes. The index keeps the load linear in the faces.
#include "internal.h"
#include "fixtures/chunk_builder.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace {

std::string scene_with_materials(int faces)
{
    std::string text = "Named object: \"Obj\"\nTri-mesh, Vertices: 3 Faces: " + std::to_string(faces) +
                       "\nVertex list:\nVertex 0: X:0 Y:0 Z:0\nVertex 1: X:1 Y:0 Z:0\nVertex 2: X:0 Y:1 Z:0\nFace "
                       "list:\n";
    for (int f = 0; f < faces; ++f)
        text +=
            "Face " + std::to_string(f) + ": A:0 B:1 C:2 AB:1 BC:1 CA:1\nMaterial:\"MAT" + std::to_string(f) + "\"\n";
    return text;
}

void BM_asc_load_distinct_materials(benchmark::State &state)
{
    TempFile file(scene_with_materials(static_cast<int>(state.range(0))));
    int saved = dup(STDOUT_FILENO);
    int sink = open("/dev/null", O_WRONLY);
    for (auto _ : state) {
        MESH *mesh = MESH_construct();
        DLLIST *materials = nullptr;
        fflush(stdout);
        dup2(sink, STDOUT_FILENO);
        ASC_load_mesh(mesh, &materials, file.c_str(), nullptr, 0);
        fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        state.PauseTiming();
        MESH_destroy(mesh);
        MATERIAL_destroy_list(materials);
        state.ResumeTiming();
    }
    close(sink);
    close(saved);
}
BENCHMARK(BM_asc_load_distinct_materials)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

// The plain search the index replaces: one walk of the list per name.
void BM_list_search_distinct_materials(benchmark::State &state)
{
    const int names = static_cast<int>(state.range(0));
    for (auto _ : state) {
        DLLIST *materials = nullptr;
        for (int i = 0; i < names; ++i) MATERIAL_add_to_list(&materials, ("MAT" + std::to_string(i)).c_str());
        state.PauseTiming();
        MATERIAL_destroy_list(materials);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_list_search_distinct_materials)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
