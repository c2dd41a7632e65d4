// Every allocation of an export, a render, a grid and a BSP run refused in
// turn (a sample of them where there are many): each run ends with status 0
// and its file and summary, or status 1 with one line saying memory ran out,
// no file at all and no summary; never a signal, never a temporary file
// left.
#include "fixture.h"

#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

std::string read_text(const std::string &path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Sweep {
    const char *name;
    const char *arguments; // the tool's words, in the scratch folder
    const char *outputs;   // what a whole run leaves, as ls -A lists it
    const char *summary;   // how the result on standard output starts
};

void PrintTo(const Sweep &s, std::ostream *out)
{
    *out << s.name;
}

const Sweep sweeps[] = {
    {"export_obj", "export demo -o out.obj", "out.mtl\nout.obj\n", "Wrote"},
    {"export_grid_gltf", "export demo --grid 1 -o out.gltf", "out.gltf\n", "Wrote"},
    {"export_bsp_3ds", "export demo --bsp -o out.3ds", "out.3ds\n", "Wrote"},
    {"export_file_glb", "export '" POLYMESH_EXAMPLES_DIR "/scene.asc' -o out.glb", "out.glb\n", "Wrote"},
    // Its material names a texture map that is not there, so the folder
    // beside the scene is listed to look for it in any case.
    {"export_texture_lookup", "export '" POLYMESH_EXAMPLES_DIR "/scene.3ds' -o out.glb", "out.glb\n", "Wrote"},
    {"render", "render demo --edges --size 32x24 -o out.png", "out.png\n", "Wrote"},
    {"grid", "grid demo 1", "", "Grid over"},
    {"bsp", "bsp demo", "", "BSP tree of"},
};

class AllocationSweep : public ::testing::TestWithParam<Sweep> {};

TEST_P(AllocationSweep, EndsCleanlyWhicheverAllocationFails)
{
    std::string folder = fixture::scratch();
    std::string out;
    auto run = [&](long long refuse_at, std::string *err) {
        std::string command = "cd '" + folder + "' && POLYMESH_REFUSE_NEW_AT=" + std::to_string(refuse_at) +
                              " POLYMESH_NEW_COUNT_FILE=.count '" POLYMESH_REFUSING_TOOL "' " + GetParam().arguments +
                              " >.stdout 2>.stderr";
        int status = std::system(command.c_str());
        *err = read_text(folder + "/.stderr");
        out = read_text(folder + "/.stdout");
        std::remove((folder + "/.stderr").c_str());
        std::remove((folder + "/.stdout").c_str());
        return status;
    };
    std::string err;
    ASSERT_EQ(run(0, &err), 0) << err;
    ASSERT_EQ(out.rfind(GetParam().summary, 0), 0u) << out;
    long long total = std::atoll(read_text(folder + "/.count").c_str());
    ASSERT_GT(total, 0);
    // Some 100 runs: every allocation of a short run, a spread of a long one.
    long long step = std::max(1LL, total / 100);
    for (long long at = 1; at <= total; at += step) {
        fixture::run("cd '" + folder + "' && rm -f out.* .count", &err);
        int status = run(at, &err);
        ASSERT_TRUE(WIFEXITED(status)) << "allocation " << at << " of " << total << ": signal " << WTERMSIG(status)
                                       << "\n"
                                       << err;
        std::string listing;
        fixture::run("cd '" + folder + "' && ls -A | grep -v '^.count$'", &listing);
        if (WEXITSTATUS(status) == 0) {
            EXPECT_EQ(listing, GetParam().outputs) << "allocation " << at;
            continue;
        }
        ASSERT_EQ(WEXITSTATUS(status), 1) << "allocation " << at << "\n" << err;
        EXPECT_EQ(listing, "") << "allocation " << at;
        // Nothing fails once the result is out.
        EXPECT_EQ(out.find(GetParam().summary), std::string::npos) << "allocation " << at << ": " << out;
        // The tool's own line, or the library's fatal report.
        EXPECT_TRUE(err.find("out of memory") != std::string::npos || err.find("insufficient memory!\n\n   exiting "
                                                                               "program...\n") != std::string::npos)
            << "allocation " << at << ": " << err;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, AllocationSweep, ::testing::ValuesIn(sweeps),
                         [](const auto &info) { return std::string(info.param.name); });

// The tool itself under a limit of its address space, from one that stops
// the loading to one that lets the export through: each run ends with
// its file, or with status 1 and a line saying memory ran out, and leaves
// no temporary file. (A sanitizer's shadow memory needs more room than
// any such limit leaves.)
TEST(MemoryLimit, EndsEveryExportCleanly)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address space of a sanitizer build is not limited";
#else
    std::string folder = fixture::scratch();
    {
        std::ofstream soup(folder + "/soup.asc");
        const int faces = 60000;
        soup << "Named object: \"Soup\"\nTri-mesh, Vertices: " << 3 * faces << "     Faces: " << faces
             << "\nVertex list:\n";
        for (int i = 0; i < 3 * faces; ++i)
            soup << "Vertex " << i << ":  X:" << (i * 37 % 1000) / 10.0 << " Y:" << (i * 91 % 1000) / 10.0
                 << " Z:" << (i * 53 % 1000) / 10.0 << "\n";
        soup << "Face list:\n";
        for (int f = 0; f < faces; ++f)
            soup << "Face " << f << ":    A:" << 3 * f << " B:" << 3 * f + 1 << " C:" << 3 * f + 2
                 << " AB:1 BC:1 CA:1\n";
    }
    int done = 0, failed = 0;
    const std::string out = "soup.gltf";
    for (int megabytes = 40; megabytes <= 140; megabytes += 10) {
        std::string command = "cd '" + folder + "' && (ulimit -v " + std::to_string(megabytes * 1024) + "; exec '" +
                              POLYMESH_TOOL "' export soup.asc -o " + out + ") >/dev/null 2>.stderr";
        int status = std::system(command.c_str());
        std::string err = read_text(folder + "/.stderr");
        std::remove((folder + "/.stderr").c_str());
        std::string listing;
        fixture::run("cd '" + folder + "' && ls -A | grep -v '^soup.asc$'", &listing);
        std::string ignored;
        fixture::run("cd '" + folder + "' && rm -f " + out, &ignored);
        SCOPED_TRACE(out + " within " + std::to_string(megabytes) + " MB");
        ASSERT_TRUE(WIFEXITED(status)) << err;
        if (WEXITSTATUS(status) == 0) {
            ++done;
            EXPECT_NE(listing, "");
            continue;
        }
        ++failed;
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        EXPECT_TRUE(err.find("out of memory") != std::string::npos ||
                    err.find("insufficient memory") != std::string::npos)
            << err;
        EXPECT_EQ(listing, "");
    }
    // The limits reach from failing to writing the file.
    EXPECT_GT(done, 0);
    EXPECT_GT(failed, 0);
#endif
}

} // namespace
