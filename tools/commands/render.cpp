// polymesh render: draws a scene, after the optional steps, into a PNG
// picture with the tools' software rasteriser.
#include "commands/commands.h"
#include "frame/console.h"
#include "scene/steps.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr long SMALLEST_SIDE = 16;
// A larger picture would take gigabytes for its pixels and depths.
constexpr long LARGEST_SIDE = 4096;
// The most pixel tests a picture may take: a few seconds of drawing.
constexpr double MOST_RENDER_WORK = 1e9;

// WxH, both whole numbers within the limits.
bool parse_size(const char *text, int *width, int *height)
{
    char *end = nullptr;
    if (text[0] < '0' || text[0] > '9') return false;
    long w = std::strtol(text, &end, 10);
    if (*end != 'x' || end[1] < '0' || end[1] > '9') return false;
    long h = std::strtol(end + 1, &end, 10);
    if (*end != '\0' || w < SMALLEST_SIDE || w > LARGEST_SIDE || h < SMALLEST_SIDE || h > LARGEST_SIDE) return false;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

} // namespace

std::vector<ToolOption> tool_render_options()
{
    return tool_step_options({
        {"output", "OUT", "the picture to write, ending in .png", nullptr, 'o', nullptr, true},
        {"size", "WxH", "the picture's width and height in pixels, each from 16 to 4096", "640x480"},
        {"view", "iso|top|front|side", "the side the scene is seen from (Y up, front along -Z)", "iso"},
        {"color", "material|object|polygon|cell|depth",
         "what a colour stands for; cell needs --grid and depth needs --bsp", "material"},
        {"edges", nullptr, "draw the polygons' edges", nullptr},
    });
}

int tool_render(const ToolCall &call)
{
    std::string path = call.option("output");
    if (output::format_of(path) != output::Format::Png) return call.refuse("OUT must end in .png: %s", path.c_str());
    output::RenderOptions options;
    if (!parse_size(call.option("size"), &options.width, &options.height))
        return call.refuse("--size must be WxH, each from %ld to %ld: %s", SMALLEST_SIDE, LARGEST_SIDE,
                           call.option("size"));
    const char *view = call.option("view");
    if (std::strcmp(view, "iso") == 0)
        options.view = output::View::Iso;
    else if (std::strcmp(view, "top") == 0)
        options.view = output::View::Top;
    else if (std::strcmp(view, "front") == 0)
        options.view = output::View::Front;
    else if (std::strcmp(view, "side") == 0)
        options.view = output::View::Side;
    else
        return call.refuse("--view must be iso, top, front or side: %s", view);
    const char *color = call.option("color");
    if (std::strcmp(color, "material") == 0) {
        options.coloring = output::Coloring::Material;
    } else if (std::strcmp(color, "object") == 0) {
        options.coloring = output::Coloring::Object;
    } else if (std::strcmp(color, "polygon") == 0) {
        options.coloring = output::Coloring::Polygon;
    } else if (std::strcmp(color, "cell") == 0) {
        if (!call.given("grid")) return call.refuse("--color cell needs --grid");
        options.coloring = output::Coloring::Cell;
    } else if (std::strcmp(color, "depth") == 0) {
        if (!call.given("bsp")) return call.refuse("--color depth needs --bsp");
        options.coloring = output::Coloring::Depth;
    } else {
        return call.refuse("--color must be material, object, polygon, cell or depth: %s", color);
    }
    options.edges = call.flag("edges");
    // The title names the scene's file without its folders.
    options.scene_name = call.argument("SCENE");
    size_t folder = options.scene_name.find_last_of("/\\");
    if (folder != std::string::npos) options.scene_name.erase(0, folder + 1);

    int status = tool_refuse_input_as_output(call, {path});
    if (status != TOOL_DONE) return status;
    Scene scene;
    SteppedScene stepped;
    // The picture shades polygons by normals it finds as it reads them,
    // where no step has computed them, and checks the numbers in that read.
    status = tool_run_steps(call, &scene, &stepped, StepNeeds{false, false});
    if (status != TOOL_DONE) return status;
    options.compute_normals = !scene.has_normals;

    output::Rendering rendering(stepped.groups, options);
    if (!rendering.writable_numbers()) return tool_refuse_unwritable(call, scene);
    double work = rendering.work();
    if (work > MOST_RENDER_WORK)
        return call.refuse(
            "drawing the scene at %dx%d takes about %.3g pixel tests (each polygon's pixels once per "
            "triangle), more than the limit of %.0f",
            options.width, options.height, work, MOST_RENDER_WORK);
    // The process ends soon after: releasing the records one by one would
    // only delay that. Kept before the picture is written, so that nothing
    // can fail once it is in place.
    tool_keep_until_exit(&scene);
    tool_keep_until_exit(&stepped);
    status = tool_write_files(call, "drawing " + path, [&](std::string *error) {
        std::string bytes = output::png_file(rendering.draw(nullptr), error);
        return bytes.empty() ? ToolFiles{} : ToolFiles{{path, bytes}};
    });
    if (status != TOOL_DONE) return status;
    tool_print("Wrote %s: %dx%d pixels, %zu polygons\n", path.c_str(), options.width, options.height,
               output::polygon_count(stepped.groups));
    return TOOL_DONE;
}
