// Finding the texture images a scene's materials name beside its source
// file, and choosing the names they take beside the output.
#include "output.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#if !defined(_WIN32)
#include <cstring>
#include <dirent.h>
#endif

#if defined(POLYMESH_HAVE_STB_IMAGE)
#include <stb_image.h>
#endif

namespace output {

namespace fs = std::filesystem;

namespace {

// The map name's parts between separators (either slash), and whether it
// stays inside the folder it is relative to: no "..", no root, no drive.
std::vector<std::string> name_parts(const std::string &name, bool *inside)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : name + "/") {
        if (c == '/' || c == '\\') {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    *inside = !parts.empty() && name[0] != '/' && name[0] != '\\' && name.find(':') == std::string::npos;
    for (const std::string &p : parts) *inside = *inside && p != "..";
    return parts;
}

// The names of the folder's entries, through the system's own listing:
// the C++ library's folder iterator builds its entries inside calls that may
// not throw, so running out of memory there would end the process at once
// instead of reaching the command's out-of-memory guard. A folder that
// cannot be read lists nothing.
std::vector<std::string> entry_names(const fs::path &folder)
{
    std::vector<std::string> names;
#if defined(_WIN32)
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
#else
    DIR *listing = opendir(folder.c_str());
    if (listing == nullptr) return names;
    struct closer {
        DIR *listing;
        ~closer() { closedir(listing); }
    } close_at_end{listing};
    while (const dirent *entry = readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.emplace_back(entry->d_name);
    }
#endif
    return names;
}

// The entry of `folder` named `name`, as it is or else ignoring case;
// empty when there is none.
fs::path entry_named(const fs::path &folder, const std::string &name)
{
    fs::path exact = folder / name;
    std::error_code error;
    if (fs::exists(exact, error)) return exact;
    const std::string wanted = lower_case(name);
    for (const std::string &entry : entry_names(folder)) {
        if (lower_case(entry) == wanted) return folder / entry;
    }
    return {};
}

// The file the map names beside the source: the relative path where it
// stays inside the folder, else (or when that is not there) the base name.
fs::path find_map(const fs::path &folder, const std::string &map)
{
    bool inside = false;
    std::vector<std::string> parts = name_parts(map, &inside);
    if (parts.empty()) return {};
    if (inside && parts.size() > 1) {
        fs::path at = folder;
        for (const std::string &part : parts) {
            at = entry_named(at, part);
            if (at.empty()) break;
        }
        std::error_code error;
        if (!at.empty() && fs::is_regular_file(at, error)) return at;
    }
    fs::path at = entry_named(folder, parts.back());
    std::error_code error;
    return !at.empty() && fs::is_regular_file(at, error) ? at : fs::path();
}

bool read_file(const fs::path &path, std::string *bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    *bytes = all.str();
    return !in.bad();
}

bool starts_with(const std::string &bytes, const char *magic, size_t length)
{
    return bytes.size() >= length && bytes.compare(0, length, magic, length) == 0;
}

// The image as PNG, through the image reader; false when it cannot read it.
bool convert_to_png(const std::string &bytes, std::string *png)
{
#if defined(POLYMESH_HAVE_STB_IMAGE)
    if (bytes.size() > static_cast<size_t>(INT_MAX)) return false;
    int width = 0, height = 0, channels = 0;
    stbi_uc *pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc *>(bytes.data()),
                                            static_cast<int>(bytes.size()), &width, &height, &channels, 0);
    if (pixels == nullptr) return false;
    Image image;
    image.width = width;
    image.height = height;
    // Grey images are widened to colour, with their alpha where they have one.
    image.channels = channels == 2 || channels == 4 ? 4 : 3;
    image.pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(image.channels));
    for (size_t i = 0, n = static_cast<size_t>(width) * static_cast<size_t>(height); i < n; ++i) {
        const stbi_uc *from = pixels + i * static_cast<size_t>(channels);
        uint8_t *to = &image.pixels[i * static_cast<size_t>(image.channels)];
        bool grey = channels <= 2;
        to[0] = from[0];
        to[1] = grey ? from[0] : from[1];
        to[2] = grey ? from[0] : from[2];
        if (image.channels == 4) to[3] = from[channels - 1];
    }
    stbi_image_free(pixels);
    std::string error;
    *png = png_file(image, &error);
    return !png->empty();
#else
    (void)bytes;
    (void)png;
    return false;
#endif
}

// A PNG file as glTF viewers take it: without the chunks that give it
// another colour space than sRGB (glTF colour textures are sRGB), a pixel
// shape or an animation; the pixels are untouched. A file whose chunks do
// not add up is kept as it is.
std::string plain_png(const std::string &bytes)
{
    static const char *const dropped[] = {"cHRM", "gAMA", "iCCP", "pHYs", "acTL", "fcTL", "fdAT"};
    std::string out = bytes.substr(0, 8);
    for (size_t at = 8; at < bytes.size();) {
        if (at + 12 > bytes.size()) return bytes;
        const auto *p = reinterpret_cast<const unsigned char *>(bytes.data() + at);
        size_t length = (size_t{p[0]} << 24) | (size_t{p[1]} << 16) | (size_t{p[2]} << 8) | size_t{p[3]};
        if (length > bytes.size() - at - 12) return bytes;
        std::string type = bytes.substr(at + 4, 4);
        bool keep = true;
        for (const char *name : dropped) keep = keep && type != name;
        if (keep) out.append(bytes, at, length + 12);
        at += length + 12;
    }
    return out;
}

// The name's stem and extension ("a.png" -> "a", ".png").
std::pair<std::string, std::string> split_extension(const std::string &name)
{
    size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0) return {name, ""};
    return {name.substr(0, dot), name.substr(dot)};
}

// Whether a file of the name in the folder would be another file than the
// image: one is there with other bytes, or something that is no file.
// *there tells whether a file of these bytes holds the name (in its own
// case, given in *actual).
bool taken_by_another(const fs::path &folder, const std::string &name, const std::string &bytes, bool *there,
                      std::string *actual)
{
    std::error_code error;
    fs::path path = entry_named(folder, name);
    *there = !path.empty();
    *actual = path.empty() ? name : path.filename().string();
    if (path.empty()) return false;
    if (!fs::is_regular_file(path, error)) return true;
    std::string held;
    return !read_file(path, &held) || held != bytes;
}

} // namespace

const TextureImage *Textures::find(const MATERIAL *material) const
{
    for (const auto &[owner, index] : image_of)
        if (owner == material) return &images[index];
    return nullptr;
}

Textures find_textures(const Scene &scene, const std::string &output_path, TextureMode mode, bool png_or_jpeg)
{
    Textures found;
    if (mode == TextureMode::None) return found;
    const fs::path source = scene.source_folder.empty() ? fs::path() : fs::path(scene.source_folder);
    fs::path target = fs::path(output_path).parent_path();
    if (target.empty()) target = ".";
    std::set<std::string> warned;
    std::set<std::string> names_given; // lower case, for systems that ignore case
    std::vector<std::pair<fs::path, size_t>> by_file;
    for (const MATERIAL *material : scene.materials) {
        if ((material->flags & MATERIAL_FLAG_TEXTURE_MAP) == 0) continue;
        const std::string map = field_text(material->texture_map, sizeof material->texture_map);
        if (map.empty()) continue;
        auto warn = [&](const std::string &why) {
            if (warned.insert(map).second)
                found.warnings.push_back("texture map \"" + utf8_text(map) + "\" " + why +
                                         "; the image is left out and the material keeps its colour");
        };
        fs::path file = source.empty() ? fs::path() : find_map(source, map);
        if (file.empty()) {
            warn(source.empty() ? "has no folder to be looked for in" : "is not found beside the scene file");
            continue;
        }
        // The throwing form, as in entry_named: out of memory reaches the guard.
        fs::path canonical;
        try {
            canonical = fs::weakly_canonical(file);
        } catch (const fs::filesystem_error &) {
            canonical = file;
        }
        auto known = std::find_if(by_file.begin(), by_file.end(), [&](const auto &f) { return f.first == canonical; });
        if (known != by_file.end()) {
            found.image_of.push_back({material, known->second});
            continue;
        }
        TextureImage image;
        std::string bytes;
        if (!read_file(file, &bytes)) {
            warn("cannot be read");
            continue;
        }
        // A copy's name stands alone on a line of the text formats: control
        // bytes and white space at either end become '_'.
        std::string name = file.filename().string();
        if (!png_or_jpeg) name = line_name(name, true);
        if (starts_with(bytes, "\x89PNG\r\n\x1a\n", 8)) {
            image.mime = "image/png";
            image.bytes = png_or_jpeg ? plain_png(bytes) : std::move(bytes);
        } else if (starts_with(bytes, "\xff\xd8\xff", 3)) {
            image.mime = "image/jpeg";
            image.bytes = std::move(bytes);
        } else if (!png_or_jpeg) {
            // The other formats' readers take the file as it is.
            image.bytes = std::move(bytes);
        } else if (convert_to_png(bytes, &image.bytes)) {
            image.mime = "image/png";
            name = split_extension(name).first + ".png";
        } else {
            warn("is not an image this tool reads");
            continue;
        }
        image.embedded = mode == TextureMode::Embed;
        if (!image.embedded) {
            // The first name, with a suffix where needed, that no other
            // image takes and no other file holds.
            auto [stem, extension] = split_extension(name);
            for (int number = 1;; ++number) {
                std::string candidate = number == 1 ? name : stem + "_" + std::to_string(number) + extension;
                bool there = false;
                std::string actual;
                if (names_given.count(lower_case(candidate)) != 0 ||
                    taken_by_another(target, candidate, image.bytes, &there, &actual))
                    continue;
                image.name = actual;
                image.copy = !there;
                break;
            }
            names_given.insert(lower_case(image.name));
        } else {
            image.name = name;
        }
        by_file.push_back({canonical, found.images.size()});
        found.image_of.push_back({material, found.images.size()});
        found.images.push_back(std::move(image));
    }
    return found;
}

} // namespace output
