// Work that would take minutes is refused up front with the limit named,
// and an interrupt stops a long run without leaving any file behind.
#include "fixture.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <sched.h>
#include <sys/wait.h>
#include <thread>

namespace {

struct Triangle {
    double corners[3][3]; // X, Y, Z as the file has them
};

// Writes an ASC scene of one object holding the triangles.
void write_asc(const std::string &path, const std::vector<Triangle> &triangles)
{
    std::ofstream file(path);
    file << "Named object: \"T\"\nTri-mesh, Vertices: " << 3 * triangles.size() << "     Faces: " << triangles.size()
         << "\nVertex list:\n";
    for (size_t t = 0; t < triangles.size(); ++t) {
        for (int k = 0; k < 3; ++k) {
            const double *p = triangles[t].corners[k];
            file << "Vertex " << 3 * t + k << ":  X:" << p[0] << " Y:" << p[1] << " Z:" << p[2] << "\n";
        }
    }
    file << "Face list:\n";
    for (size_t t = 0; t < triangles.size(); ++t)
        file << "Face " << t << ":    A:" << 3 * t << " B:" << 3 * t + 1 << " C:" << 3 * t + 2 << " AB:1 BC:1 CA:1\n";
}

// Triangles covering the whole picture, one behind the other; `toward`
// puts each next one nearer the front view's camera.
std::vector<Triangle> overdraw(int count, bool toward)
{
    std::vector<Triangle> triangles;
    for (int i = 0; i < count; ++i) {
        double depth = (toward ? -i : i) * 0.001;
        triangles.push_back({{{-1, depth, -1}, {3, depth, -1}, {-1, depth, 3}}});
    }
    return triangles;
}

std::string usage_free(const std::string &text)
{
    return text.substr(0, text.find("usage:"));
}

struct Outcome {
    int status;
    std::string err;
};

Outcome run_tool(const std::string &folder, const std::string &arguments)
{
    std::string command = "cd '" + folder + "' && '" POLYMESH_TOOL "' " + arguments + " 2>.stderr >/dev/null";
    int status = std::system(command.c_str());
    std::ifstream file(folder + "/.stderr");
    std::stringstream text;
    text << file.rdbuf();
    std::remove((folder + "/.stderr").c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
}

struct Refusal {
    const char *name;
    const char *arguments;
    const char *err; // before the usage lines
};

void PrintTo(const Refusal &r, std::ostream *out)
{
    *out << r.name;
}

const Refusal refusals[] = {
    {"grid_of_a_tall_triangle", "grid tall.asc 2",
     "polymesh grid: the spacing 2 takes about 1.07e+09 steps to cut the scene (32768 pieces by 32770 planes), more "
     "than the limit of 200000000\n"},
    {"export_grid_of_a_tall_triangle", "export tall.asc --grid 2 -o tall.obj",
     "polymesh export: the spacing 2 takes about 1.07e+09 steps to cut the scene (32768 pieces by 32770 planes), more "
     "than the limit of 200000000\n"},
    {"example_stretched_to_65535", "export stretched.asc --grid 2 -o stretched.obj",
     "polymesh export: the spacing 2 takes about 7.52e+09 steps to cut the scene (229423 pieces by 32775 planes), "
     "more than the limit of 200000000\n"},
    {"grid_of_a_wide_triangle", "grid wide.asc 2", "polymesh grid: the spacing 2 gives more than 1000000 cells\n"},
    {"grid_of_many_overlapping_triangles", "grid many.asc 1",
     "polymesh grid: the spacing 1 cuts the scene into about 1.15e+07 pieces, more than the limit of 10000000\n"},
    {"overdraw", "render over.asc --size 4096x4096 -o over.png",
     "polymesh render: drawing the scene at 4096x4096 takes about 1.41e+10 pixel tests (each polygon's pixels once "
     "per triangle), more than the limit of 1000000000\n"},
};

class TooMuchWork : public ::testing::TestWithParam<Refusal> {};

TEST_P(TooMuchWork, IsRefusedNamingTheLimit)
{
    std::string folder = fixture::scratch();
    write_asc(folder + "/tall.asc", {{{{0, 0, 0}, {1, 0, 0}, {0, 0, 65535}}}});
    write_asc(folder + "/wide.asc", {{{{0, 0, 0}, {65535, 0, 0}, {0, 0, 65535}}}});
    write_asc(folder + "/over.asc", overdraw(2000, false));
    // Each crosses 20 grid planes along X and 20 along Z.
    write_asc(folder + "/many.asc", std::vector<Triangle>(26000, {{{0.5, 0, 0.5}, {20.5, 0, 0.5}, {0.5, 0, 20.5}}}));
    // The example scene with one corner moved up to Y 65,535.
    std::ifstream example(POLYMESH_EXAMPLES_DIR "/scene.asc");
    std::stringstream text;
    text << example.rdbuf();
    std::string stretched = text.str();
    size_t corner = stretched.find("Vertex 0:");
    ASSERT_NE(corner, std::string::npos);
    stretched.replace(corner, stretched.find('\n', corner) - corner, "Vertex 0:  X:0 Y:65535 Z:0");
    std::ofstream(folder + "/stretched.asc") << stretched;
    Outcome outcome = run_tool(folder, GetParam().arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(usage_free(outcome.err), GetParam().err);
}

INSTANTIATE_TEST_SUITE_P(Runs, TooMuchWork, ::testing::ValuesIn(refusals),
                         [](const auto &info) { return std::string(info.param.name); });

// A scene large enough for the grid limits to be measured on several
// threads, in parts of the polygon list: the figures are those of one walk,
// whichever part holds what decides them.
TEST(TooMuchWork, ALargeSceneIsMeasuredWholeOnSeveralThreads)
{
    const Triangle small{{{0.5, 0, 0.5}, {1, 0, 0.5}, {0.5, 0, 1}}};
    // Each crosses 8 grid planes along X and 8 along Z.
    const Triangle across{{{0.5, 0, 0.5}, {8.5, 0, 0.5}, {0.5, 0, 8.5}}};
    const Triangle far{{{0, 0, 0}, {3000, 0, 0}, {0, 0, 3000}}};
    struct Case {
        const char *name;
        Triangle common, middle;
        const char *err;
    };
    const Case cases[] = {
        {"one far triangle in the middle", small, far, "polymesh grid: the spacing 1 gives more than 1000000 cells\n"},
        {"pieces of every part", across, across,
         "polymesh grid: the spacing 1 cuts the scene into about 1.13e+07 pieces, more than the limit of 10000000\n"},
    };
    std::string folder = fixture::scratch();
    for (const Case &c : cases) {
        std::vector<Triangle> triangles(140000, c.common);
        triangles[triangles.size() / 2] = c.middle;
        write_asc(folder + "/large.asc", triangles);
        Outcome outcome = run_tool(folder, "grid large.asc 1");
        EXPECT_EQ(outcome.status, 2) << c.name;
        EXPECT_EQ(usage_free(outcome.err), c.err) << c.name;
    }
}

// Tiles wholly behind what is drawn are skipped: the picture is the same
// whichever way round the triangles come.
TEST(Overdraw, EitherOrderGivesThePictureOfTheNearestTriangle)
{
    std::string folder = fixture::scratch();
    write_asc(folder + "/back_first.asc", overdraw(50, true));
    write_asc(folder + "/front_first.asc", overdraw(50, false));
    for (const char *name : {"back_first", "front_first"}) {
        Outcome outcome = run_tool(folder, std::string("render ") + name +
                                               ".asc --view front --color polygon --size 64x64 -o " + name + ".png");
        EXPECT_EQ(outcome.status, 0) << outcome.err;
    }
    fixture::Decoded back = fixture::decode_png(folder + "/back_first.png");
    fixture::Decoded front = fixture::decode_png(folder + "/front_first.png");
    ASSERT_TRUE(back.ok && front.ok);
    // One colour per polygon, in file order: the nearest is the last of
    // back_first and the first of front_first, so the middle pixels differ
    // in colour but each is a single polygon's.
    EXPECT_EQ(back.at(20, 40), back.at(21, 41));
    EXPECT_EQ(front.at(20, 40), front.at(21, 41));
    EXPECT_NE(back.at(20, 40), front.at(20, 40));
}

// Ctrl-C during a long picture ends the run by the signal with nothing
// written.
TEST(Interrupt, StopsALongRenderAndLeavesNoFile)
{
    std::string folder = fixture::scratch();
    // Drawn back to front, every triangle is tested in full; on one core
    // (the renderer uses the cores the process may run on) that takes seconds.
    write_asc(folder + "/over.asc", overdraw(900, true));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu() >= 0 ? sched_getcpu() : 0, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(127);
        execl(POLYMESH_TOOL, POLYMESH_TOOL, "render", "over.asc", "--view", "front", "--size", "1024x1024", "-o",
              "over.png", static_cast<char *>(nullptr));
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the render ended before the interrupt, status " << status;
    EXPECT_EQ(WTERMSIG(status), SIGINT);
    std::string listing;
    fixture::run("cd '" + folder + "' && ls -A", &listing);
    EXPECT_EQ(listing, "over.asc\n");
}

} // namespace
