// The tool started with one of its standard descriptors closed, as a
// service or a careless script may start it. A scene whose loading makes
// the library print more than a pipe holds shows whether the capture of
// that text took the closed descriptor's place: then the library fills the
// pipe nobody reads and blocks.
#include "child_streams.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct ToolRun {
    bool finished = false;
    int status = -1;
    std::string output;
    std::string errors;
};

// A sheet of 2 x 100 x 100 triangles; loading it prints some 250 KB.
std::string write_sheet()
{
    std::string path = ::testing::TempDir() + "/descriptors_sheet.asc";
    std::ofstream file(path);
    const int n = 100;
    file << "Named object: \"Sheet\"\nTri-mesh, Vertices: " << (n + 1) * (n + 1) << "     Faces: " << 2 * n * n
         << "\nVertex list:\n";
    for (int j = 0, k = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i, ++k) file << "Vertex " << k << ":  X:" << i << " Y:" << j << " Z:0\n";
    file << "Face list:\n";
    for (int j = 0, f = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            int a = j * (n + 1) + i;
            file << "Face " << f++ << ":    A:" << a << " B:" << a + 1 << " C:" << a + n + 2 << " AB:1 BC:1 CA:0\n";
            file << "Face " << f++ << ":    A:" << a << " B:" << a + n + 2 << " C:" << a + n + 1 << " AB:1 BC:1 CA:0\n";
        }
    }
    return path;
}

// Runs `polymesh info SCENE` with descriptor `closed` closed and the other
// two of 1 and 2 on pipes; gives up (and kills it) after 20 s.
ToolRun run_with_closed(int closed, const std::string &scene)
{
    ToolRun run;
    int output[2];
    int errors[2];
    if (pipe(output) != 0 || pipe(errors) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        for (int end : {output[0], output[1], errors[0], errors[1]}) close(end);
        close(closed);
        execl(POLYMESH_TOOL, POLYMESH_TOOL, "info", scene.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    close(output[1]);
    close(errors[1]);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool ended = read_both(output[0], errors[0], &run.output, &run.errors, deadline);
    int status = 0;
    if (ended && waitpid(child, &status, 0) == child) {
        run.finished = true;
    } else {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    close(output[0]);
    close(errors[0]);
    return run;
}

const char TABLE_HEAD[] = "scene: ";

TEST(ClosedDescriptor, StandardInputDoesNotBlockTheLibrary)
{
    ToolRun run = run_with_closed(STDIN_FILENO, write_sheet());
    ASSERT_TRUE(run.finished) << "the tool blocked";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind(TABLE_HEAD, 0), 0u) << run.output;
    EXPECT_EQ(run.errors, "");
}

TEST(ClosedDescriptor, StandardErrorKeepsTheResults)
{
    ToolRun run = run_with_closed(STDERR_FILENO, write_sheet());
    ASSERT_TRUE(run.finished) << "the tool blocked";
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind(TABLE_HEAD, 0), 0u) << run.output;
}

TEST(ClosedDescriptor, StandardOutputFailsTheRun)
{
    ToolRun run = run_with_closed(STDOUT_FILENO, write_sheet());
    ASSERT_TRUE(run.finished) << "the tool blocked";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "polymesh: cannot write the results: " + std::string(std::strerror(EBADF)) + "\n");
}

} // namespace
