// The tool started with unusual standard descriptors. With one closed, as a
// service or a careless script may start it: a scene whose loading makes the
// library print more than a pipe holds shows whether the capture of that
// text took the closed descriptor's place (then the library fills the pipe
// nobody reads and blocks). With standard input a file or a pipe: a scene
// named /dev/stdin.
#include "tool_child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

struct ToolRun {
    bool finished = false;
    int status = -1;
    std::string output;
    std::string errors;
};

std::string write_sheet()
{
    // One file per test: ctest runs the tests of this file side by side.
    std::string path = ::testing::TempDir() + "/descriptors_" +
                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".asc";
    write_sheet_scene(path, 100);
    return path;
}

// Runs the tool with its standard output and error on pipes, after
// in_child has set up the child's descriptors; gives up (and kills it) after
// 20 s.
ToolRun run_tool(std::vector<std::string> arguments, const std::function<void()> &in_child)
{
    ToolRun run;
    int output[2];
    int errors[2];
    if (pipe(output) != 0 || pipe(errors) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    std::vector<char *> argv = exec_arguments(POLYMESH_TOOL, &arguments);
    pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        for (int end : {output[0], output[1], errors[0], errors[1]}) close(end);
        in_child();
        execv(argv[0], argv.data());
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

// `polymesh info SCENE` with descriptor `closed` closed.
ToolRun run_with_closed(int closed, const std::string &scene)
{
    return run_tool({"info", scene}, [closed] { close(closed); });
}

std::string example_scene()
{
    std::ifstream file(EXAMPLES_DIR "/scene.3ds", std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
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

TEST(ClosedDescriptor, StandardOutputAddsNothingToAFailure)
{
    ToolRun run = run_with_closed(STDOUT_FILENO, ::testing::TempDir() + "/none.3ds");
    ASSERT_TRUE(run.finished) << "the tool blocked";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors,
              "polymesh: cannot open " + ::testing::TempDir() + "/none.3ds: " + std::strerror(ENOENT) + "\n");
}

TEST(StandardInput, AFileNamedDevStdinLoads)
{
    ToolRun run = run_tool({"info", "/dev/stdin"}, [] {
        int scene = open(EXAMPLES_DIR "/scene.3ds", O_RDONLY);
        if (scene < 0 || dup2(scene, STDIN_FILENO) < 0) _exit(126);
        close(scene);
    });
    ASSERT_TRUE(run.finished) << "the tool blocked";
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.output.rfind("scene: /dev/stdin (3DS)\n", 0), 0u) << run.output;
    EXPECT_EQ(run.errors, "");
}

TEST(StandardInput, APipeIsRefusedForWhatItIs)
{
    // The example scene fits the pipe's buffer, so it is written before the tool starts.
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    std::string bytes = example_scene();
    ASSERT_FALSE(bytes.empty());
    ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(ends[1]);
    ToolRun run = run_tool({"info", "/dev/stdin"}, [&ends] {
        dup2(ends[0], STDIN_FILENO);
        close(ends[0]);
    });
    close(ends[0]);
    ASSERT_TRUE(run.finished) << "the tool blocked";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors,
              "polymesh: cannot read /dev/stdin: it is no regular file (a pipe or a device); name the file itself\n");
}

} // namespace
