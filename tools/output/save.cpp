// Choosing the format by the file's extension, the checks a scene must
// pass before it is written, and the files a format writes.
#include "output.h"
#include "parallel.h"

#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <set>
#include <utility>

namespace output {

// Turns a scene and an output path into pairs of path and contents held in memory; nothing here
// writes to disk. The path's extension gives the format, and files_of then looks up the textures,
// has that format's writer build the main file, and adds the images to be copied. files_of does
// not call writable_numbers itself, so that check belongs before it. The name helpers work on
// plain strings and share no state with the rest.
std::string line_name(const std::string &name, bool keep_spaces)
{
    std::string written = name;
    for (size_t i = 0; i < written.size(); ++i) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not compare as negative and
        // are kept.
        unsigned char c = static_cast<unsigned char>(written[i]);
        // A space inside a name stays where the line allows it; at either
        // end readers would trim it.
        bool inner_space = c == ' ' && keep_spaces && i > 0 && i + 1 < written.size();
        // With keep_spaces " a b " becomes "_a b_", without it "_a_b_".
        if ((c <= ' ' && !inner_space) || c == 0x7f) written[i] = '_';
    }
    return written.empty() ? "unnamed" : written;
}

// The result keeps the order and length of the input, so an index into one serves the other; the
// first holder of a name keeps it.
std::vector<std::string> unique_names(const std::vector<std::string> &names)
{
    std::set<std::string> taken(names.begin(), names.end());
    std::set<std::string> given;
    std::vector<std::string> unique;
    for (const std::string &name : names) {
        std::string chosen = name;
        // For a, a, a_2 the second a skips a_2, which the third asks for, and becomes a_3. Falling
        // back to the plain name, already given, keeps the loop going.
        for (int suffix = 2; given.count(chosen) != 0; ++suffix) {
            chosen = name + "_" + std::to_string(suffix);
            // A suffixed name another name already has is passed over.
            if (taken.count(chosen) != 0) chosen = name;
        }
        given.insert(chosen);
        unique.push_back(chosen);
    }
    return unique;
}

Format format_of(const std::string &path)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    // A dot before the last slash belongs to a folder: "out.v2/model" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::Unknown;
    const std::string extension = lower_case(path.substr(dot + 1));
    if (extension == "obj") return Format::Obj;
    if (extension == "ply") return Format::Ply;
    if (extension == "gltf") return Format::Gltf;
    if (extension == "glb") return Format::Glb;
    if (extension == "3ds") return Format::Studio3ds;
    if (extension == "png") return Format::Png;
    return Format::Unknown;
}

bool writable_polygon(const POLYGON *polygon)
{
    // A double such as 1e39 is finite but too large for the floats the formats store.
    auto fits = [](double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; };
    bool all_fit = true;
    walk_ring(polygon, [&](const VERTEX *vertex) {
        all_fit = all_fit && fits(vertex->position.x) && fits(vertex->position.y) && fits(vertex->position.z) &&
                  ((vertex->attributes & VERTEX_ATTR_UV) == 0 || (fits(vertex->u) && fits(vertex->v)));
    });
    return all_fit;
}

bool writable_numbers(const Scene &scene)
{
    // The groups are looked at on several threads; the answer is the same.
    std::vector<char> group_fits(scene.groups.size(), 1);
    // Each group writes only its own element; chars are separate objects, where vector<bool> would
    // pack several flags into shared memory.
    for_each_part_of(scene.groups.size(), polygon_count(scene), [&](size_t g) {
        for (POLYGON *polygon : scene.groups[g].polygons) {
            if (!writable_polygon(polygon)) {
                group_fits[g] = 0;
                return;
            }
        }
    });
    return std::all_of(group_fits.begin(), group_fits.end(), [](char fit) { return fit != 0; });
}

TextureMode default_texture_mode(Format format)
{
    return format == Format::Glb ? TextureMode::Embed : TextureMode::Copy;
}

// The format must be the one format_of gives for this path, as cutting four characters relies on
// ".obj" in either case. Copied images are not listed.
std::vector<std::string> paths_of(const std::string &path, Format format)
{
    // The material library sits beside the OBJ file, named after it.
    if (format == Format::Obj) return {path, path.substr(0, path.size() - 4) + ".mtl"};
    if (format == Format::Unknown || format == Format::Png) return {};
    return {path};
}

// Replaces the contents of *warnings and drops the count of degenerate faces.
std::vector<std::pair<std::string, std::string>> files_of(const Scene &scene, const std::string &path, Format format,
                                                          std::vector<std::string> *warnings)
{
    ExportReport report;
    auto files = files_of(scene, path, format, default_texture_mode(format), &report);
    if (warnings != nullptr) *warnings = std::move(report.warnings);
    return files;
}

std::vector<std::pair<std::string, std::string>> files_of(const Scene &scene, const std::string &path, Format format,
                                                          TextureMode mode, ExportReport *report)
{
    std::vector<std::pair<std::string, std::string>> files;
    if (format == Format::Unknown || format == Format::Png) return files;
    // Only glTF holds images in itself.
    if (mode == TextureMode::Embed && format != Format::Gltf && format != Format::Glb) mode = TextureMode::Copy;
    // Comes before the writers, which need the images' final names. The last argument has images
    // other than PNG and JPEG converted for glTF.
    Textures textures = find_textures(scene, path, mode, format == Format::Gltf || format == Format::Glb);
    size_t degenerate = 0;
    switch (format) {
    case Format::Obj: {
        std::string mtl = paths_of(path, format)[1];
        // The OBJ text gets the library's bare name: "a.mtl" for "out/a.obj".
        size_t slash = mtl.find_last_of('/');
        files.push_back({path, obj_file(scene, slash == std::string::npos ? mtl : mtl.substr(slash + 1), &degenerate)});
        files.push_back({mtl, mtl_file(scene, &textures)});
        break;
    }
    case Format::Ply:
        files.push_back({path, ply_file(scene, &textures, &degenerate)});
        break;
    case Format::Gltf:
        files.push_back({path, gltf_file(scene, &textures, &degenerate)});
        break;
    case Format::Glb:
        files.push_back({path, glb_file(scene, &textures, &degenerate)});
        break;
    case Format::Studio3ds:
        files.push_back(
            {path, file_3ds(scene, &textures, &degenerate, report != nullptr ? &report->warnings : nullptr)});
        break;
    default:
        break;
    }
    // The images go beside the output, referred to by their names alone.
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    // copy is false where the same bytes already lie there under that name. The bytes are moved
    // out, so this must follow the writers.
    for (TextureImage &image : textures.images)
        if (image.copy && !image.embedded) files.push_back({folder + image.name, std::move(image.bytes)});
    if (report != nullptr) {
        // Appended, since the 3DS writer may have added its own warnings already; the count below
        // is overwritten instead.
        report->warnings.insert(report->warnings.end(), textures.warnings.begin(), textures.warnings.end());
        report->degenerate = degenerate;
    }
    return files;
}

} // namespace output
