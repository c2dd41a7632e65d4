// Choosing the format by the file's extension, the checks a scene must
// pass before it is written, and writing finished files into place.
#include "output.h"

#include <cctype>
#include <cfloat>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace output {

std::string token_name(const std::string &name)
{
    std::string token = name;
    for (char &c : token) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '_';
    }
    return token.empty() ? "unnamed" : token;
}

Format format_of(const std::string &path)
{
    size_t dot = path.find_last_of('.');
    size_t slash = path.find_last_of('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return Format::Unknown;
    std::string extension = path.substr(dot + 1);
    for (char &c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == "obj") return Format::Obj;
    if (extension == "ply") return Format::Ply;
    if (extension == "gltf") return Format::Gltf;
    if (extension == "glb") return Format::Glb;
    if (extension == "3ds") return Format::Studio3ds;
    if (extension == "png") return Format::Png;
    return Format::Unknown;
}

bool save_files(const std::vector<std::pair<std::string, std::string>> &files, std::string *error)
{
    std::vector<std::string> written;
    auto fail = [&](const std::string &path, int code) {
        *error = "cannot write " + path + ": " + std::strerror(code);
        for (const std::string &temporary : written) std::remove(temporary.c_str());
        return false;
    };
    for (const auto &[path, bytes] : files) {
        std::string temporary = path + ".part" + std::to_string(static_cast<long>(getpid()));
        std::FILE *file = std::fopen(temporary.c_str(), "wb");
        if (file == nullptr) return fail(path, errno);
        written.push_back(temporary);
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        int code = errno;
        if (std::fclose(file) != 0 && ok) {
            ok = false;
            code = errno;
        }
        if (!ok) return fail(path, code);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        if (std::rename(written[i].c_str(), files[i].first.c_str()) != 0) {
            int code = errno;
            // Files already renamed stay; the rest are taken back.
            written.erase(written.begin(), written.begin() + static_cast<std::ptrdiff_t>(i));
            return fail(files[i].first, code);
        }
    }
    return true;
}

bool writable_numbers(const Scene &scene)
{
    auto fits = [](double value) { return std::isfinite(value) && std::fabs(value) <= FLT_MAX; };
    for (const Group &group : scene.groups) {
        for (POLYGON *polygon : group.polygons) {
            bool all_fit = true;
            walk_ring(polygon, [&](const VERTEX *vertex) {
                all_fit = all_fit && fits(vertex->position.x) && fits(vertex->position.y) && fits(vertex->position.z) &&
                          ((vertex->attributes & VERTEX_ATTR_UV) == 0 || (fits(vertex->u) && fits(vertex->v)));
            });
            if (!all_fit) return false;
        }
    }
    return true;
}

TextureMode default_texture_mode(Format format)
{
    return format == Format::Glb ? TextureMode::Embed : TextureMode::Copy;
}

std::vector<std::pair<std::string, std::string>> files_of(const Scene &scene, const std::string &path, Format format)
{
    return files_of(scene, path, format, default_texture_mode(format), nullptr);
}

std::vector<std::pair<std::string, std::string>> files_of(const Scene &scene, const std::string &path, Format format,
                                                          TextureMode mode, ExportReport *report)
{
    std::vector<std::pair<std::string, std::string>> files;
    if (format == Format::Unknown || format == Format::Png) return files;
    // Only glTF holds images in itself.
    if (mode == TextureMode::Embed && format != Format::Gltf && format != Format::Glb) mode = TextureMode::Copy;
    Textures textures = find_textures(scene, path, mode, format == Format::Gltf || format == Format::Glb);
    size_t degenerate = 0;
    switch (format) {
    case Format::Obj: {
        // The material library sits beside the OBJ file, named after it.
        std::string mtl = path.substr(0, path.size() - 4) + ".mtl";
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
        files.push_back({path, file_3ds(scene, &textures, &degenerate)});
        break;
    default:
        break;
    }
    // The images go beside the output, referred to by their names alone.
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    for (TextureImage &image : textures.images)
        if (image.copy && !image.embedded) files.push_back({folder + image.name, std::move(image.bytes)});
    if (report != nullptr) {
        report->warnings = std::move(textures.warnings);
        report->degenerate = degenerate;
    }
    return files;
}

} // namespace output
