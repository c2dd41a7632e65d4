// Shared pieces of the output tests: the example scene loaded as a host
// would, a scratch folder, the written frame of a loaded scene's bounding
// box, and PNG decoding through libpng.
#pragma once

#include "frame/files.h"
#include "output.h"
#include "support/capture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fixture {

inline std::string example(const char *name)
{
    return std::string(POLYMESH_EXAMPLES_DIR) + "/" + name;
}

// A loaded scene: the mesh, its material list and its polygon normals.
struct Loaded {
    MESH *mesh = nullptr;
    DLLIST *materials = nullptr;

    explicit Loaded(const std::string &path, int32_t orientation = 0)
    {
        mesh = DLL_MESH_construct();
        discard_stdout([&] {
            DLL__3DS_load_mesh(mesh, &materials, path.c_str(), nullptr, orientation);
            DLL_MESH_calculate_polygon_normals(mesh);
        });
    }
    ~Loaded()
    {
        DLL_MESH_destroy(mesh);
        DLL_MATERIAL_destroy_list(materials);
    }
    Loaded(const Loaded &) = delete;
    Loaded &operator=(const Loaded &) = delete;

    output::Scene scene() const { return output::scene_by_object(mesh, materials); }
};

// A fresh folder under the test's working folder, named for the test.
inline std::string scratch()
{
    const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string("scratch_") + info->test_suite_name() + "_" + info->name();
    for (char &c : name) {
        if (c == '/') c = '_';
    }
    std::string command = "rm -rf '" + name + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
    mkdir(name.c_str(), 0777);
    return name;
}

inline bool write_bytes(const std::string &path, const std::string &bytes)
{
    std::string error;
    return tool_save_files({{path, bytes}}, &error);
}

// The bounding box of a mesh's positions in the written frame (x, y, -z).
inline void written_box(MESH *mesh, double low[3], double high[3])
{
    VECTOR min, max;
    DLL_VECTOR_initialize(&min, 0, 0, 0);
    DLL_VECTOR_initialize(&max, 0, 0, 0);
    DLL_MESH_get_bounding_box(mesh, &min, &max);
    low[0] = min.x, low[1] = min.y, low[2] = -max.z;
    high[0] = max.x, high[1] = max.y, high[2] = -min.z;
}

struct Decoded {
    bool ok = false;
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;

    std::array<uint8_t, 3> at(int x, int y) const
    {
        const uint8_t *p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

// Decodes a PNG file into 8-bit RGB with libpng.
inline Decoded decode_png(const std::string &path)
{
    Decoded out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
    image.format = PNG_FORMAT_RGB;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    out.ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return out;
}

// Runs a shell command; true when it ends with status 0. *output gets all it prints.
inline bool run(const std::string &command, std::string *output)
{
    std::FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return false;
    char buffer[4096];
    size_t got;
    output->clear();
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output->append(buffer, got);
    return pclose(pipe) == 0;
}

} // namespace fixture
