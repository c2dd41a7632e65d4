// polymesh export: writes a scene, after the optional steps, as OBJ (with
// its MTL), binary PLY, glTF 2.0 (.gltf or .glb) or 3DS.
#include "scene/steps.h"

#include <cstring>

std::vector<ToolOption> tool_export_options()
{
    return tool_step_options({{"output", "OUT", "the file to write, ending in .obj, .ply, .gltf, .glb or .3ds", nullptr,
                               'o', nullptr, true}});
}

int tool_export(const ToolCall &call)
{
    std::string path = call.option("output");
    output::Format format = output::format_of(path);
    if (format == output::Format::Unknown || format == output::Format::Png)
        return call.refuse("OUT must end in .obj, .ply, .gltf, .glb or .3ds: %s", path.c_str());

    Scene scene;
    SteppedScene stepped;
    int status = tool_run_steps(call, &scene, &stepped);
    if (status != TOOL_DONE) return status;

    const output::Scene &groups = stepped.groups;
    std::string error;
    bool saved = false;
    {
        // Formatting and writing a large scene takes seconds of its own.
        std::string step = "writing " + path;
        LibraryCall writing(step.c_str());
        std::vector<std::pair<std::string, std::string>> files;
        switch (format) {
        case output::Format::Obj: {
            // The material library sits beside the OBJ file, named after it.
            std::string mtl = path.substr(0, path.size() - 4) + ".mtl";
            size_t slash = mtl.find_last_of('/');
            files.push_back({path, output::obj_file(groups, slash == std::string::npos ? mtl : mtl.substr(slash + 1))});
            files.push_back({mtl, output::mtl_file(groups)});
            break;
        }
        case output::Format::Ply:
            files.push_back({path, output::ply_file(groups)});
            break;
        case output::Format::Gltf:
            files.push_back({path, output::gltf_file(groups)});
            break;
        case output::Format::Glb:
            files.push_back({path, output::glb_file(groups)});
            break;
        default:
            files.push_back({path, output::file_3ds(groups)});
            break;
        }
        saved = tool_save_files(files, &error);
    }
    if (!saved) {
        tool_error("polymesh export: %s\n", error.c_str());
        return TOOL_FAILED;
    }
    size_t polygons = output::polygon_count(groups);
    size_t group_count = groups.groups.size();
    size_t materials = groups.materials.size();
    tool_print("Wrote %s: %zu polygon%s in %zu group%s, %zu material%s\n", path.c_str(), polygons,
               polygons == 1 ? "" : "s", group_count, group_count == 1 ? "" : "s", materials,
               materials == 1 ? "" : "s");
    return TOOL_DONE;
}
