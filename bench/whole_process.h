// Timing whole programs from outside: a fresh process per run, started after
// a quiet pause so that it meets the memory state a user's command meets (no
// pages another run just released), its wall time from start to exit and
// the system's own account of its CPU time and peak memory.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace whole_process {

struct Run {
    double wall_s = -1; // -1: the program did not exit with status 0
    double user_s = 0;
    double system_s = 0;
    double peak_mib = 0;
    double cpu_s() const { return user_s + system_s; }
};

inline double seconds(const timeval &t)
{
    return double(t.tv_sec) + double(t.tv_usec) * 1e-6;
}

// Runs the program (found on PATH when its name has no slash) with its
// arguments, standard input, output and error on the null device.
inline Run run(const std::vector<std::string> &arguments)
{
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int null_device = open("/dev/null", O_RDWR);
        dup2(null_device, STDIN_FILENO);
        dup2(null_device, STDOUT_FILENO);
        dup2(null_device, STDERR_FILENO);
        close(null_device);
        std::vector<char *> argv;
        for (const std::string &a : arguments) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) return {};
    Run result;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return result;
    result.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.user_s = seconds(usage.ru_utime);
    result.system_s = seconds(usage.ru_stime);
    result.peak_mib = double(usage.ru_maxrss) / 1024.0;
    return result;
}

// The pause before each run: long enough for the memory an earlier run
// released to be given back, where the machine's host takes freed memory
// back after a few seconds.
constexpr unsigned QUIET_SECONDS = 3;

inline Run run_quiet(const std::vector<std::string> &arguments)
{
    sleep(QUIET_SECONDS);
    return run(arguments);
}

inline double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The runs of each program by name, and their medians.
class Runs {
public:
    void add(const std::string &name, const Run &run) { runs_[name].push_back(run); }
    bool has(const std::string &name) const { return runs_.count(name) != 0; }
    double wall(const std::string &name) const
    {
        return pick(name, [](const Run &r) { return r.wall_s; });
    }
    double cpu(const std::string &name) const
    {
        return pick(name, [](const Run &r) { return r.cpu_s(); });
    }
    double peak(const std::string &name) const
    {
        return pick(name, [](const Run &r) { return r.peak_mib; });
    }

private:
    template <class Field>
    double pick(const std::string &name, Field field) const
    {
        std::vector<double> values;
        for (const Run &run : runs_.at(name)) values.push_back(field(run));
        return median(values);
    }
    std::map<std::string, std::vector<Run>> runs_;
};

} // namespace whole_process
