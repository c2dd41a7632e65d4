// Console diagnostics, the fatal-error path, the memory functions, the entry
// routine and the result cells.
#include "internal.h"
#include "base/record_pool.h"
#include "support/capture.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

TEST(Report, TraceHookPrintsNothing)
{
    EXPECT_EQ(capture_stdout([] { MESH_report_trace("\nin  %s\n", "MESH_dump"); }), "");
}

// The width in %5d pads 7 with four spaces, and %.3f extends 1.5 to three decimals.
TEST(Report, MessagePrinterFormatsToStandardOutput)
{
    EXPECT_EQ(capture_stdout([] { MESH_report_message("%5d|%s|%.3f", 7, "ok", 1.5); }), "    7|ok|1.500");
}

TEST(Report, ClearLineWritesSixteenExactCharacters)
{
    std::string text = capture_stdout([] { DLL_MESH_report_clear_line(); });
    // One carriage return, nine tabs, five spaces and a final carriage return make the sixteen
    // characters.
    EXPECT_EQ(text, "\r\t\t\t\t\t\t\t\t\t     \r");
    EXPECT_EQ(text.size(), 16u);
}

TEST(Report, ProgressCounterPrintsEveryThirtySecondItem)
{
    // Steps 32, 64 and 96 print. The five backspaces put the cursor back at the number's start, so
    // the next one overwrites it.
    std::string text = capture_stdout([] {
        FRAME_progress progress;
        for (int i = 0; i < 100; ++i) progress.step();
    });
    EXPECT_EQ(text, "   32\b\b\b\b\b   64\b\b\b\b\b   96\b\b\b\b\b");
    // A new counter starts from zero, and 31 steps stop one short of the first print.
    EXPECT_EQ(capture_stdout([] {
                  FRAME_progress progress;
                  for (int i = 0; i < 31; ++i) progress.step();
              }),
              "");
}

// The counters' bytes are those of printf's "%5d" and five backspaces, and
// of the loaders' four backspaces and "%4d", for short and long numbers,
// with and without a flush.
TEST(Report, ProgressNumbersMatchTheirFormat)
{
    for (int count : {0, 7, 32, 999, 1000, 99999, 100000, 1234567, INT_MAX, -5, -999, -12345, INT_MIN}) {
        for (bool flush : {false, true}) {
            SCOPED_TRACE(count);
            char expected[32];
            std::snprintf(expected, sizeof expected, "%5d\b\b\b\b\b", count);
            EXPECT_EQ(capture_stdout([&] { FRAME_write_progress(count, flush); }), expected);
            std::snprintf(expected, sizeof expected, "\b\b\b\b%4d", count);
            EXPECT_EQ(capture_stdout([&] { FRAME_write_item_number(count, flush); }), expected);
        }
    }
}

// A run of the loaders' numbers is the bytes of one number after another:
// across the widths of "%4d" and across the writer's buffer.
TEST(Report, ItemNumberRunsMatchOneNumberAtATime)
{
    const struct {
        int32_t first;
        int32_t count;
    } runs[] = {{0, 0}, {0, 1}, {9990, 20}, {0, 2000}, {65000, 535}};
    for (const auto &run : runs) {
        SCOPED_TRACE(std::to_string(run.first) + " + " + std::to_string(run.count));
        std::string expected;
        for (int32_t i = 0; i < run.count; ++i) {
            char number[32];
            std::snprintf(number, sizeof number, "\b\b\b\b%4d", run.first + i);
            expected += number;
        }
        for (bool flush : {false, true})
            EXPECT_EQ(capture_stdout([&] { FRAME_write_item_numbers(run.first, run.count, flush); }), expected);
    }
}

TEST(Report, OperationBannersShowOnlyClearedLinesAndTitle)
{
    std::string text = capture_stdout([] {
        FRAME_enter_operation("MESH_link_all_adjacent_polygons", "Linking all adjacent polygons...");
        FRAME_leave_operation("MESH_link_all_adjacent_polygons");
    });
    // The line is cleared once on entry, before the title, and once on leaving. The function name
    // passed to both calls must not appear.
    const std::string clear = "\r\t\t\t\t\t\t\t\t\t     \r";
    EXPECT_EQ(text, clear + "Linking all adjacent polygons..." + clear);
}

// What reached standard output's file while body ran, before anything
// flushes the stream for it.
template <class Body>
std::string written_without_flush(Body body)
{
    std::fflush(stdout);
    std::FILE *sink = std::tmpfile();
    int saved = dup(STDOUT_FILENO);
    dup2(fileno(sink), STDOUT_FILENO);
    body();
    std::string text(static_cast<size_t>(lseek(fileno(sink), 0, SEEK_END)), '\0');
    EXPECT_EQ(pread(fileno(sink), text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    std::fclose(sink);
    return text;
}

// Thousands of paced lines in far less than a flush interval: their bytes,
// in order, are all on the console once the operation's exit banner is
// printed, though each line was not flushed on its own.
TEST(Report, PacedLinesReachTheConsoleByTheOperationsEnd)
{
    std::string expected = "\r\t\t\t\t\t\t\t\t\t     \rtitle";
    for (int k = 1; k <= 3000; ++k) expected += "Consolidated 3-sided poly " + std::to_string(k) + " in box";
    expected += "\r\t\t\t\t\t\t\t\t\t     \r";
    std::string text = written_without_flush([] {
        FRAME_enter_operation("MESH_consolidate_into_convex_polygons", "title");
        FRAME_paced_lines pace;
        for (int k = 1; k <= 3000; ++k)
            FRAME_report_paced_message(pace, "Consolidated %d-sided poly %d in %s", 3, k, "box");
        FRAME_leave_operation("MESH_consolidate_into_convex_polygons");
    });
    EXPECT_EQ(text, expected);
}

// A fatal report after paced lines comes after all of them.
TEST(ReportDeathTest, FatalReportFollowsThePacedLines)
{
    EXPECT_EXIT(
        {
            fatal_test_redirect();
            FRAME_paced_lines pace;
            for (int k = 1; k <= 3; ++k) FRAME_report_paced_message(pace, "line %d;", k);
            MESH_report_fatal_error("%s", "boom");
        },
        ::testing::ExitedWithCode(1), "^line 1;line 2;line 3;\n\n   ERROR: boom\n\n   exiting program\\.\\.\\.\n$");
}

TEST(ReportDeathTest, FatalErrorPrintsReportAndExitsWithStatusOne)
{
    EXPECT_FATAL(MESH_report_fatal_error("DLLIST_add_entry: incompatible types %d", 3),
                 "DLLIST_add_entry: incompatible types 3");
}

TEST(ReportDeathTest, FatalReportIsTheWholeOutput)
{
    // Nothing else is printed before the report and nothing after it.
    EXPECT_EXIT(
        {
            fatal_test_redirect();
            MESH_report_fatal_error("%s", "boom");
        },
        ::testing::ExitedWithCode(1), "^\n\n   ERROR: boom\n\n   exiting program\\.\\.\\.\n$");
}

// The real process exit while a bulk release is handing slabs to its
// helper thread: the report, status 1, and no abort from a running thread.
TEST(ReportDeathTest, FatalErrorDuringABulkReleaseStillExitsWithStatusOne)
{
    // The blocks, about eight slabs of them, are made before the bulk release opens, so only the
    // frees run inside it. It is still open when the fatal error ends the process.
    EXPECT_FATAL(
        {
            std::vector<void *> blocks;
            for (size_t i = 0; i < 8 * (MEM_pool_slab_bytes() / 184); ++i) blocks.push_back(MEM_pool_alloc(184));
            MEM_pool_bulk_release bulk;
            for (void *block : blocks) MEM_pool_free(block);
            MESH_report_fatal_error("%s", "POLYGON_destroy: boom");
        },
        "POLYGON_destroy: boom");
}

// The real process exit while helper threads map and fill slabs for the
// pools: the report, status 1, and no abort from a running thread.
TEST(ReportDeathTest, FatalErrorWhileSlabsArePreparedStillExitsWithStatusOne)
{
    EXPECT_FATAL(
        {
            for (size_t i = 0; i < 64 * (MEM_pool_slab_bytes() / 184); ++i) MEM_pool_alloc(184);
            MESH_report_fatal_error("%s", "MESH_add_polygon: boom");
        },
        "MESH_add_polygon: boom");
}

namespace {

// Reads what the terminal shows until the text appears or the time is up.
std::string read_terminal_until(int master, const std::string &wanted, std::chrono::milliseconds limit)
{
    // The master must be non-blocking, or a read with nothing to fetch would outlast the limit.
    // Pieces are joined before each search, so text split between two reads is still found.
    std::string seen;
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (seen.find(wanted) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        char buffer[256];
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0) {
            seen.append(buffer, static_cast<size_t>(got));
        } else {
            // No data yet and a closed terminal are treated alike: the loop sleeps and tries again
            // until the deadline.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    return seen;
}

} // namespace

// On a terminal the fatal path waits for one key: no Enter is needed and the
// key is not echoed; then the process ends with status 1.
TEST(ReportTerminal, FatalErrorWaitsForOneKeyWithoutEcho)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    // ptsname may return a static buffer, so the name is copied.
    std::string slave_name = ptsname(master);
    // Output still buffered at the fork would be inherited by the child and could be printed a
    // second time when it exits.
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A new session detaches the child from the test runner's terminal before it opens its
        // own.
        setsid();
        int slave = open(slave_name.c_str(), O_RDWR);
        if (slave < 0) _exit(3);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDOUT_FILENO);
        // This call must not return, or the child would run on into the parent's half of the test.
        MESH_report_fatal_error("%s", "waiting");
    }
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    std::string shown = read_terminal_until(master, "exiting program...", std::chrono::seconds(5));
    EXPECT_NE(shown.find("ERROR: waiting"), std::string::npos) << shown;

    // Still waiting for the key.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child is still running.
    EXPECT_EQ(waitpid(child, &status, WNOHANG), 0) << "the fatal path did not wait for a key";

    // No newline is sent, so a read in the terminal's usual line mode would keep waiting.
    ASSERT_EQ(write(master, "x", 1), 1);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    pid_t ended = 0;
    // Polling against a deadline turns a hung child into a test failure instead of blocking the
    // whole run.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "one key without Enter did not end the process";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    // The report has an x of its own, in "exiting", but the first read already consumed it. An x
    // seen now can only be the echo.
    std::string after = read_terminal_until(master, "x", std::chrono::milliseconds(200));
    EXPECT_EQ(after.find('x'), std::string::npos) << "the key was echoed";
    close(master);
}

TEST(Memory, AllocReturnsZeroFilledBlocks)
{
    auto *block = static_cast<unsigned char *>(DLL_MEM_alloc(3, 4));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(block[i], 0) << i;
    DLL_MEM_free(block);
    DLL_MEM_free(nullptr);
}

TEST(Memory, AllocRefusesNegativeAndOverflowingRequests)
{
    struct Case {
        int32_t count, size;
    };
    const Case cases[] = {{-1, 4}, {4, -1}, {INT32_MIN, 1}};
    for (const Case &c : cases) EXPECT_EQ(DLL_MEM_alloc(c.count, c.size), nullptr) << c.count << " x " << c.size;
    // The product is close to 2 to the power 62, which overflows a 32-bit size_t but fits a 64-bit
    // one, where the request would be merely huge.
    if (sizeof(size_t) == 4) {
        EXPECT_EQ(DLL_MEM_alloc(INT32_MAX, INT32_MAX), nullptr);
    }
}

TEST(EntryRoutine, ReportsSuccessForEveryReason)
{
    for (uint32_t reason = 0; reason < 4; ++reason) EXPECT_EQ(DllEntryPoint(nullptr, reason, nullptr), 1);
}

TEST(ResultCells, EachFunctionKeepsItsOwnCell)
{
    VECTOR a, b;
    VECTOR_initialize(&a, 3.0, 4.0, 0.0);
    VECTOR_initialize(&b, 1.0, 2.0, 2.0);
    // The result points at a cell that the function's next call overwrites, so a caller must read
    // it before then. Here it is the root of 9 + 16, and the dot product below is 3 + 8 + 0.
    double *first = DLL_VECTOR_magnitude(&a);
    EXPECT_EQ(*first, 5.0);
    double *dot = DLL_VECTOR_dot_product(&a, &b);
    EXPECT_EQ(*dot, 11.0);
    EXPECT_NE(dot, first);
    EXPECT_EQ(*first, 5.0) << "a dot product must not touch the magnitude cell";
    double *second = DLL_VECTOR_magnitude(&b);
    EXPECT_EQ(second, first);
    // The old pointer now reads the magnitude of b, the root of 1 + 4 + 4.
    EXPECT_EQ(*first, 3.0);
}
