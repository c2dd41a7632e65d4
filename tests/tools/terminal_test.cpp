// The tool on a terminal: standard input and standard error on a
// pseudo-terminal, standard output on a pipe. The progress display appears
// and is erased, --quiet keeps the terminal clean, a fatal report of the
// library neither blocks on its key wait nor loses its text, and results
// that cannot be written fail the run.
#include "tool_child.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace {

struct TerminalRun {
    bool finished = false;
    int status = -1;
    int signal = 0;       // the signal that ended it, if one did
    std::string terminal; // what reached the terminal (standard error)
    std::string output;   // standard output
};

// How the tool's terminal and standard output are set up.
struct TerminalSetup {
    const char *output_path = nullptr; // standard output on this file instead of a pipe
    bool output_on_terminal = false;   // standard output on the terminal too
    int interrupt = 0;                 // a signal sent once the first progress line is on the terminal
    unsigned short columns = 0;        // the terminal's width; 0 leaves it unknown
};

// Runs the tool in the folder of the command-line cases, its standard output
// on a pipe unless the setup says otherwise; gives up (and kills it) after
// the time limit, which only a blocked tool reaches.
TerminalRun run_on_terminal(std::vector<std::string> arguments, const TerminalSetup &setup = TerminalSetup())
{
    TerminalRun run;
    int master = -1;
    int slave = -1;
    termios raw{};
    cfmakeraw(&raw);
    winsize size{};
    size.ws_col = setup.columns;
    size.ws_row = setup.columns != 0 ? 24 : 0;
    if (openpty(&master, &slave, nullptr, &raw, &size) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return run;
    }
    int output[2];
    if (pipe(output) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    std::vector<char *> argv = exec_arguments(POLYMESH_TOOL, &arguments);

    pid_t child = fork();
    if (child == 0) {
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        dup2(slave, STDIN_FILENO);
        dup2(slave, STDERR_FILENO);
        dup2(setup.output_on_terminal ? slave : output[1], STDOUT_FILENO);
        if (setup.output_path != nullptr) {
            int file = open(setup.output_path, O_WRONLY);
            if (file < 0) _exit(125);
            dup2(file, STDOUT_FILENO);
            close(file);
        }
        close(master);
        close(slave);
        close(output[0]);
        close(output[1]);
        if (chdir(TOOL_CASES) != 0) _exit(126);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(slave);
    close(output[1]);

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    if (setup.interrupt != 0) {
        while (run.terminal.find("\rloading") == std::string::npos && std::chrono::steady_clock::now() < deadline) {
            char buffer[256];
            ssize_t count = read(master, buffer, sizeof buffer);
            if (count <= 0) break;
            run.terminal.append(buffer, static_cast<size_t>(count));
        }
        kill(child, setup.interrupt);
    }
    read_both(master, output[0], &run.terminal, &run.output, deadline);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(child, &status, WNOHANG) == child) {
            run.finished = true;
            break;
        }
        usleep(10000);
    }
    if (!run.finished) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    close(master);
    close(output[0]);
    return run;
}

// The line a terminal shows after the text: carriage returns go back to the
// first column, other characters overwrite; false if a line feed occurs.
bool single_line(const std::string &text, std::string *line)
{
    line->clear();
    size_t column = 0;
    for (char c : text) {
        if (c == '\n') return false;
        if (c == '\r') {
            column = 0;
            continue;
        }
        if (column == line->size())
            line->push_back(c);
        else
            (*line)[column] = c;
        ++column;
    }
    return true;
}

bool blank(const std::string &line)
{
    return line.find_first_not_of(' ') == std::string::npos;
}

std::string case_file(const char *name)
{
    std::ifstream file(std::string(TOOL_CASE_FILES) + "/" + name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ToolTerminalDeathTest, ProgressAppearsAndIsErased)
{
    TerminalRun run = run_on_terminal({"info", "scene.3ds"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, case_file("info_3ds.out"));
    EXPECT_EQ(run.terminal.rfind("\rloading scene.3ds", 0), 0u) << run.terminal;
    std::string line;
    ASSERT_TRUE(single_line(run.terminal, &line)) << run.terminal;
    EXPECT_TRUE(blank(line)) << "left on the terminal: " << line;
}

// The lines a terminal shows after the text, each as single_line leaves it,
// without the blanks at their ends.
std::string screen(const std::string &text)
{
    std::string shown;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line;
        single_line(text.substr(start, end == std::string::npos ? std::string::npos : end - start), &line);
        line.erase(line.find_last_not_of(' ') + 1);
        shown += line;
        if (end == std::string::npos) break;
        shown += '\n';
        start = end + 1;
    }
    return shown;
}

TEST(ToolTerminalDeathTest, ResultsOnTheSameTerminalShowNoProgressLeftovers)
{
    TerminalRun run = run_on_terminal({"condition", "demo"}, TerminalSetup{nullptr, true});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(screen(run.terminal), case_file("condition_demo.out"));
}

TEST(ToolTerminalDeathTest, InterruptErasesTheProgress)
{
    std::string scene = ::testing::TempDir() + "/terminal_sheet.asc";
    write_sheet_scene(scene, 300);
    TerminalRun run = run_on_terminal({"info", scene}, TerminalSetup{nullptr, false, SIGINT});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.signal, SIGINT) << "exit status " << run.status;
    std::string line;
    ASSERT_TRUE(single_line(run.terminal, &line)) << run.terminal;
    EXPECT_TRUE(blank(line)) << "left on the terminal: " << line;
}

TEST(ToolTerminalDeathTest, ProgressFitsANarrowTerminal)
{
    // A line as wide as the terminal or wider would wrap, and the carriage
    // return would go back only to the start of its last row.
    std::string scene = ::testing::TempDir() + "/a_scene_with_a_rather_long_name_for_a_narrow_terminal.asc";
    write_sheet_scene(scene, 20);
    for (unsigned short columns : {40, 12}) {
        TerminalRun run = run_on_terminal({"info", scene}, TerminalSetup{nullptr, false, 0, columns});
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.status, 0);
        size_t start = 0;
        while (start < run.terminal.size()) {
            size_t end = run.terminal.find('\r', start);
            if (end == std::string::npos) end = run.terminal.size();
            EXPECT_LT(end - start, columns) << "a frame too wide: " << run.terminal.substr(start, end - start);
            start = end + 1;
        }
        // Shortened, the step's name keeps its start.
        EXPECT_NE(run.terminal.find(columns >= 40 ? "\rloading" : "\rl..."), std::string::npos) << run.terminal;
    }
}

TEST(ToolTerminalDeathTest, QuietShowsNothing)
{
    TerminalRun run = run_on_terminal({"condition", "demo", "--quiet"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, case_file("condition_demo.out"));
    EXPECT_EQ(run.terminal, "");
}

TEST(ToolTerminalDeathTest, FatalReportDoesNotWaitForAKey)
{
    TerminalRun run = run_on_terminal({"info", "no_mesh.3ds"});
    ASSERT_TRUE(run.finished) << "the tool waited on its terminal";
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "");
    const std::string report = case_file("info_fatal_report.err");
    ASSERT_GE(run.terminal.size(), report.size());
    size_t at = run.terminal.size() - report.size();
    EXPECT_EQ(run.terminal.substr(at), report);
    // The progress display was erased before the report.
    std::string line;
    ASSERT_TRUE(single_line(run.terminal.substr(0, at), &line)) << run.terminal;
    EXPECT_TRUE(blank(line)) << "left on the terminal: " << line;
}

TEST(ToolTerminalDeathTest, ResultsThatCannotBeWrittenFail)
{
    TerminalRun run = run_on_terminal({"info", "scene.3ds", "--quiet"}, TerminalSetup{"/dev/full"});
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.terminal, "polymesh: cannot write the results: " + std::string(std::strerror(ENOSPC)) + "\n");
}

} // namespace
