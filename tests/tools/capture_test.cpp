// The tool's capture of the library's console text, in process: the library
// prints through its message printer while a LibraryCall is open, and the
// test looks at what reached standard error and the tool's results stream.
#include "base/base.h"
#include "frame/console.h"
#include "frame/platform.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string contents(std::FILE *file)
{
    std::fflush(file);
    std::string text;
    std::rewind(file);
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, count);
    return text;
}

// Standard error into a temporary file, and the results into another, for
// the test's lifetime.
class Capture : public ::testing::Test {
protected:
    void SetUp() override
    {
        results_ = std::tmpfile();
        errors_ = std::tmpfile();
        ASSERT_NE(results_, nullptr);
        ASSERT_NE(errors_, nullptr);
        tool_console_start(results_);
        tool_settings() = ToolSettings{};
        tool_settings().quiet = true;
        std::fflush(stderr);
        saved_error_ = dup(STDERR_FILENO);
        dup2(fileno(errors_), STDERR_FILENO);
    }
    void TearDown() override
    {
        std::fflush(stderr);
        dup2(saved_error_, STDERR_FILENO);
        close(saved_error_);
        std::fclose(results_);
        std::fclose(errors_);
    }
    std::string results() { return contents(results_); }
    std::string errors()
    {
        std::fflush(stderr);
        return contents(errors_);
    }

    // What the range check and a loader print, warnings among progress.
    static void print_library_text()
    {
        MESH_report_clear_line();
        MESH_report_message("Checking coordinates...");
        MESH_report_message("%5d\b\b\b\b\b", 32);
        MESH_report_message("\nWARNING: %s face %d has %c coordinate out of range: %.3f", "Box", 3, 'X', 7.0);
        MESH_report_message("\nWARNING: %s face %d has %c coordinate out of range: %.3f", "Box", 4, 'Z', -8.5);
        MESH_report_message("\n");
        MESH_report_message("  Vertex:    ");
        MESH_report_message("\b\b\b\b%4d", 1);
        MESH_report_clear_line();
    }

private:
    std::FILE *results_ = nullptr;
    std::FILE *errors_ = nullptr;
    int saved_error_ = -1;
};

const char LIBRARY_TEXT[] =
    "\r\t\t\t\t\t\t\t\t\t     \rChecking coordinates...   32\b\b\b\b\b"
    "\nWARNING: Box face 3 has X coordinate out of range: 7.000"
    "\nWARNING: Box face 4 has Z coordinate out of range: -8.500\n"
    "  Vertex:    \b\b\b\b   1\r\t\t\t\t\t\t\t\t\t     \r";

TEST_F(Capture, OnlyWarningsReachStandardError)
{
    {
        LibraryCall library("checking");
        print_library_text();
    }
    EXPECT_EQ(errors(),
              "WARNING: Box face 3 has X coordinate out of range: 7.000\n"
              "WARNING: Box face 4 has Z coordinate out of range: -8.500\n");
    EXPECT_EQ(results(), "");
}

TEST_F(Capture, VerbosePassesTheTextUnchanged)
{
    tool_settings().verbose = true;
    {
        LibraryCall library("checking");
        print_library_text();
    }
    EXPECT_EQ(errors(), LIBRARY_TEXT);
    EXPECT_EQ(results(), "");
}

TEST_F(Capture, ResultTextGoesToTheResults)
{
    {
        LibraryCall library("dumping", nullptr, LibraryText::results);
        print_library_text();
    }
    EXPECT_EQ(results(), LIBRARY_TEXT);
    EXPECT_EQ(errors(), "");
}

TEST_F(Capture, AWarningEndsWithTheCall)
{
    {
        LibraryCall library("checking");
        MESH_report_message("\nWARNING: %s", "last words");
    }
    // The next call's text is apart from it.
    {
        LibraryCall library("checking");
        MESH_report_message("WARNING: not at the start of a line\n");
        MESH_report_message("x\nWARNING:no space\n");
    }
    EXPECT_EQ(errors(), "WARNING: last words\n");
}

TEST_F(Capture, TheResultsAndTheLibraryKeepTheirOrder)
{
    tool_print("before\n");
    {
        LibraryCall library("dumping", nullptr, LibraryText::results);
        MESH_report_message("dump\n");
    }
    tool_print("after\n");
    EXPECT_EQ(results(), "before\ndump\nafter\n");
}

// An interrupt that comes while the tool writes its output files waits
// until they are in place, also when the tool's helper threads are running
// (a signal for the process would otherwise go to one of them).
TEST(HeldSignalsDeathTest, AnInterruptWaitsForTheRelease)
{
    EXPECT_EXIT(
        {
            tool_settings().quiet = true;
            LibraryCall library("writing");
            tool_platform::hold_signals();
            kill(getpid(), SIGINT);
            // Time for a helper thread to take the signal, if one could.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            std::fputs("written in full\n", stderr);
            std::fflush(stderr);
            tool_platform::release_signals();
            std::fputs("not reached\n", stderr);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "^written in full\n$");
}

// An interrupt while output files are being written takes their temporary
// files away before the process ends by the signal.
TEST(HeldSignalsDeathTest, AnInterruptTakesTheTemporaryFilesAway)
{
    const std::string folder = "interrupted_write";
    ASSERT_EQ(std::system(("rm -rf " + folder + " && mkdir " + folder).c_str()), 0);
    EXPECT_EXIT(
        {
            tool_console_start();
            std::string created;
            std::string why;
            if (!tool_platform::write_new_file(folder + "/out.obj", "v 0 0 0\n", &created, &why)) std::_Exit(3);
            std::fprintf(stderr, "made %s\n", access(created.c_str(), F_OK) == 0 ? "it" : "nothing");
            std::fflush(stderr);
            kill(getpid(), SIGINT);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "^made it\n$");
    std::FILE *listing = popen(("ls -A " + folder).c_str(), "r");
    char name[256] = "";
    std::string left;
    while (listing != nullptr && std::fgets(name, sizeof name, listing) != nullptr) left += name;
    if (listing != nullptr) pclose(listing);
    EXPECT_EQ(left, "");
}

} // namespace
