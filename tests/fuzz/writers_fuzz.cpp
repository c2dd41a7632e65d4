// Fuzz target of the tool's writers and renderer: a small scene built from
// the input's bytes (see writer_case.h) is written in every format and
// drawn, all into memory.
#include "fuzz_support.h"
#include "output.h"
#include "writer_case.h"

// Builds one scene per input, groups it by object once, and passes that same grouping to each
// writer and then to the renderer. Their results are dropped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        fuzz_silence_stdout();
        ready = true;
    }
    fuzz_track_begin();
    auto body = [&] {
        writer_case::Built built;
        writer_case::build(data, size, &built);
        output::Scene scene = output::scene_by_object(built.mesh, built.materials);
        std::vector<std::string> warnings;
        (void)output::obj_file(scene, "scene.mtl");
        (void)output::mtl_file(scene);
        (void)output::ply_file(scene);
        (void)output::gltf_file(scene);
        (void)output::glb_file(scene);
        (void)output::file_3ds(scene, &warnings);
        output::RenderOptions options;
        // The bytes that build the scene also pick the picture options, so each read first checks
        // the size. Both sides stay within 16 to 63: a first byte of 50 gives 16 + 50 % 48 = 18.
        options.width = 16 + (size > 0 ? data[0] % 48 : 0);
        options.height = 16 + (size > 1 ? data[1] % 48 : 0);
        options.edges = size > 2 && (data[2] & 1) != 0;
        options.coloring = size > 3 ? static_cast<output::Coloring>(data[3] % 4) : output::Coloring::Material;
        options.view = size > 4 ? static_cast<output::View>(data[4] % 4) : output::View::Iso;
        // A scene whose estimate exceeds 1e7 is still written, but not drawn.
        if (output::render_work(scene, options) <= 1e7) {
            std::string error;
            (void)output::png_file(output::render(scene, options, nullptr), &error);
        }
    };
    // The process goes on to the next input after a fatal end, so leftovers are released before
    // tracking ends.
    if (fuzz_ends_fatally(body)) fuzz_release_leftovers();
    fuzz_track_end();
    return 0;
}
