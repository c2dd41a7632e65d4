// polymesh export: writes a scene, after the optional steps, as OBJ (with
// its MTL), binary PLY, glTF 2.0 (.gltf or .glb) or 3DS.
#include "commands/commands.h"
#include "frame/console.h"
#include "scene/steps.h"

#include <cstring>

// Passes the two options of its own through tool_step_options, which makes the full list with
// those of the shared steps. The empty last field of the textures entry matches the empty value
// that tool_export takes as no choice made.
std::vector<ToolOption> tool_export_options()
{
    return tool_step_options(
        {{"output", "OUT", "the file to write, ending in .obj, .ply, .gltf, .glb or .3ds", nullptr, 'o', nullptr, true},
         {"textures", "none|copy|embed",
          "how the texture images found beside the scene file travel: left out, copied\n"
          "beside OUT, or held in OUT itself (.gltf and .glb); embed for .glb, else copy",
          ""}});
}

int tool_export(const ToolCall &call)
{
    // A std::string can't be built from a null pointer, so this line relies on --output having
    // been given.
    std::string path = call.option("output");
    output::Format format = output::format_of(path);
    // Png is a format that format_of can return but not one this command writes, so it is refused
    // along with unknown endings.
    if (format == output::Format::Unknown || format == output::Format::Png)
        return call.refuse("OUT must end in .obj, .ply, .gltf, .glb or .3ds: %s", path.c_str());

    output::TextureMode textures = output::default_texture_mode(format);
    const char *mode = call.option("textures");
    // A missing or empty value keeps the default for the format. The null test has to come first,
    // as the second test reads the first character.
    if (mode == nullptr || mode[0] == '\0')
        ;
    else if (std::strcmp(mode, "none") == 0)
        textures = output::TextureMode::None;
    else if (std::strcmp(mode, "copy") == 0)
        textures = output::TextureMode::Copy;
    else if (std::strcmp(mode, "embed") == 0)
        textures = output::TextureMode::Embed;
    else
        return call.refuse("--textures must be none, copy or embed: %s", mode);
    // Checks the mode finally chosen, whether default or given: embed with a .ply output stops
    // here, embed with .gltf goes on.
    if (textures == output::TextureMode::Embed && format != output::Format::Gltf && format != output::Format::Glb)
        return call.refuse("--textures embed needs a .gltf or .glb output: %s", path.c_str());

    if (format == output::Format::Obj) {
        // For OBJ the second path is the material library. Only its file name is checked, not its
        // directory: for out/a.mtl the slash is at 3 and substr(4) gives a.mtl.
        std::string library = output::paths_of(path, format)[1];
        size_t slash = library.find_last_of('/');
        if (!output::referable_file_name(slash == std::string::npos ? library : library.substr(slash + 1)))
            return call.refuse(
                "an OBJ file names its material library on a line of its own: OUT must not start "
                "or end with white space or hold a control character: %s",
                output::visible_text(path).c_str());
    }
    // Covers each path the export would write, not just OUT, and comes before the scene is opened,
    // so a refusal costs no loading time.
    int status = tool_refuse_input_as_output(call, output::paths_of(path, format));
    if (status != TOOL_DONE) return status;
    Scene scene;
    SteppedScene stepped;
    status = tool_run_steps(call, &scene, &stepped);
    if (status != TOOL_DONE) return status;

    // A reference into stepped, not a copy. It is still read after stepped is handed to
    // tool_keep_until_exit, by the writer and by the counts at the end.
    const output::Scene &groups = stepped.groups;
    // The records stay to the end of the process, which gives their memory
    // back at once; kept before the files are made, so that nothing can
    // fail once they are in place.
    tool_keep_until_exit(&scene);
    tool_keep_until_exit(&stepped);
    // Formatting and writing a large scene takes seconds of its own.
    output::ExportReport report;
    // The lambda fills report as it makes the files, so report is read only after the status
    // check.
    status = tool_write_files(call, "writing " + path,
                              [&](std::string *) { return output::files_of(groups, path, format, textures, &report); });
    if (status != TOOL_DONE) return status;
    for (const std::string &warning : report.warnings) tool_error("polymesh export: warning: %s\n", warning.c_str());
    if (report.degenerate > 0)
        tool_error("polymesh export: warning: left out %zu face%s without area\n", report.degenerate,
                   report.degenerate == 1 ? "" : "s");
    // Counted from the stepped scene, so the figures describe it after the optional steps and not
    // as it was loaded.
    size_t polygons = output::polygon_count(groups);
    size_t group_count = groups.groups.size();
    size_t materials = groups.materials.size();
    tool_print("Wrote %s: %zu polygon%s in %zu group%s, %zu material%s\n", path.c_str(), polygons,
               polygons == 1 ? "" : "s", group_count, group_count == 1 ? "" : "s", materials,
               materials == 1 ? "" : "s");
    return TOOL_DONE;
}
