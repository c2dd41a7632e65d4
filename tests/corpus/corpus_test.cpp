// Real files nobody here wrote: the test models of the assimp-testmodels
// package. Every .3ds of it (outside invalid/) and every model of another
// format that `assimp export` writes as .3DS is loaded through the library
// and its object and face counts are compared with what assimp reads from
// the same file. The empty file of invalid/ is refused.
//
// Each file is loaded in a child process of its own, so that a fatal report
// ends only that child; several children run at once. The exports are made
// under the build folder and kept while they are newer than their source
// and the assimp tool.
// Without the package the program prints one line and reports a skip.
#include "internal.h"
#include "support/child_run.h"
#include "format/chunk_ids.h"

#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <sched.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int SKIP_STATUS = 77;
constexpr unsigned EXPORT_SECONDS = 60;

// Where the package puts its models, or the folder POLYMESH_CORPUS_DIR
// names; empty when there is none.
fs::path corpus_dir()
{
    const char *given = std::getenv("POLYMESH_CORPUS_DIR");
    if (given != nullptr && *given != '\0') return fs::is_directory(given) ? fs::path(given) : fs::path();
    for (const char *place : {"/usr/share/assimp/models", "/usr/share/assimp-testmodels/models",
                              "/usr/share/assimp-testmodels", "/usr/local/share/assimp/models"}) {
        if (fs::exists(fs::path(place) / "3DS")) return place;
    }
    return {};
}

// Files whose counts are expected to differ from assimp's, with the reason
// (relative to the corpus folder; an export is named by its source). None
// differs today. Files without faces are a rule of their own: assimp refuses
// to read a scene without faces, which is what `assimp export` makes of a
// model of points or lines, and the library loads no face from them.
const std::map<std::string, const char *> EXPECTED_TO_DIFFER = {};

const char *expected_difference(const std::string &relative)
{
    auto found = EXPECTED_TO_DIFFER.find(relative);
    return found == EXPECTED_TO_DIFFER.end() ? nullptr : found->second;
}

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Objects are those with at least one face, as assimp keeps no mesh
// without faces; the library's own count of objects holding a triangle
// mesh, empty ones included, is mesh_objects.
struct Counts {
    bool read = false;
    long objects = 0;
    long faces = 0;
    long without_material = 0;
    long mesh_objects = 0;
};

// One file's results from its child: assimp's counts, then the library's
// (absent when the load ended the child), the child's status and console.
struct Outcome {
    std::string relative;  // the model's path in the corpus
    std::string loaded;    // the .3ds file that was loaded
    bool exported = false; // loaded from an export of the model
    bool export_failed = false;
    std::string assimp_error;
    Counts assimp;
    Counts ours;
    child_outcome run; // how the child ended and its console text
    std::vector<std::string> warnings() const
    {
        std::vector<std::string> out;
        const std::string &text = run.output;
        for (size_t at = text.find("\nWARNING: "); at != std::string::npos; at = text.find("\nWARNING: ", at + 1)) {
            size_t end = text.find('\n', at + 1);
            out.push_back(text.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
        }
        return out;
    }
};

// Objects and faces of the scene assimp reads, without post-processing.
// assimp makes a mesh of each object's faces of one material and none of an
// object without faces; the meshes of one object share its number as name.
Counts assimp_counts(const std::string &file, std::string &error)
{
    Counts counts;
    Assimp::Importer importer;
    const aiScene *scene = importer.ReadFile(file, 0);
    if (scene == nullptr) {
        error = importer.GetErrorString();
        return counts;
    }
    counts.read = true;
    std::set<std::string> names;
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        counts.faces += scene->mMeshes[i]->mNumFaces;
        names.insert(scene->mMeshes[i]->mName.C_Str());
    }
    counts.objects = static_cast<long>(names.size());
    return counts;
}

// `assimp export SOURCE TARGET`, quietly, with a time limit; true when it
// wrote a file. A failure leaves a marker beside the target, so that an
// unchanged source is not tried again with the same tool.
bool export_as_3ds(const fs::path &source, const fs::path &target)
{
    const fs::path failed = target.string() + ".failed";
    std::error_code ignored;
    // An export is as old as the newer of its source and the assimp tool.
    const auto source_time = std::max(fs::last_write_time(source, ignored), fs::last_write_time(ASSIMP_TOOL, ignored));
    if (fs::exists(target) && fs::last_write_time(target, ignored) >= source_time) return true;
    if (fs::exists(failed) && fs::last_write_time(failed, ignored) >= source_time) return false;
    fs::remove(target, ignored);
    const fs::path part = target.string() + ".part";
    pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        int null_device = open("/dev/null", O_RDWR);
        dup2(null_device, STDIN_FILENO);
        dup2(null_device, STDOUT_FILENO);
        dup2(null_device, STDERR_FILENO);
        alarm(EXPORT_SECONDS);
        execl(ASSIMP_TOOL, ASSIMP_TOOL, "export", source.c_str(), part.c_str(), "-f3ds", static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    const bool wrote = WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(part) && fs::file_size(part) > 0;
    if (wrote) {
        fs::rename(part, target, ignored);
    } else {
        fs::remove(part, ignored);
        std::FILE *marker = std::fopen(failed.c_str(), "w");
        if (marker != nullptr) std::fclose(marker);
    }
    return wrote;
}

void write_text(int fd, const std::string &text)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) return;
        done += static_cast<size_t>(wrote);
    }
}

// The child's work: export when asked, assimp's counts, then the library's
// load, each line written as soon as it is known.
[[noreturn]] void run_child(const Outcome &job, const fs::path &source, int result_fd)
{
    if (job.exported && !export_as_3ds(source, job.loaded)) {
        write_text(result_fd, "export-failed\n");
        _exit(0);
    }
    std::string error;
    Counts a = assimp_counts(job.loaded, error);
    std::ostringstream line;
    line << "assimp " << a.read << ' ' << a.objects << ' ' << a.faces << '\n';
    if (!a.read) line << "assimp-error " << error << '\n';
    write_text(result_fd, line.str());

    MESH *mesh = MESH_construct();
    DLLIST *materials = nullptr;
    const long mesh_objects = _3DS_count_mesh_objects(job.loaded.c_str());
    _3DS_load_mesh(mesh, &materials, job.loaded.c_str(), nullptr, 0);
    // Every object with faces has one face numbered 0 (names may be cut
    // alike, so they cannot tell objects apart).
    long objects = 0, faces = 0, without_material = 0;
    for (DLLIST *node = mesh->polygons; node != nullptr; node = node->next) {
        const POLYGON *polygon = static_cast<POLYGON *>(node->entry);
        ++faces;
        if (polygon->material == nullptr) ++without_material;
        if (polygon->face_number == 0) ++objects;
    }
    std::fflush(stdout);
    std::ostringstream ours;
    ours << "ours " << objects << ' ' << faces << ' ' << without_material << ' ' << mesh_objects << '\n';
    write_text(result_fd, ours.str());
    MESH_destroy(mesh);
    MATERIAL_destroy_list(materials);
    int status = 0;
    if (__lsan_do_recoverable_leak_check != nullptr && __lsan_do_recoverable_leak_check() != 0) status = CHILD_LEAKED;
    _exit(status);
}

void parse_result(Outcome &o, const std::string &text)
{
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        if (word == "export-failed") {
            o.export_failed = true;
        } else if (word == "assimp") {
            in >> o.assimp.read >> o.assimp.objects >> o.assimp.faces;
        } else if (word == "assimp-error") {
            std::getline(in, o.assimp_error);
        } else if (word == "ours") {
            o.ours.read = true;
            in >> o.ours.objects >> o.ours.faces >> o.ours.without_material >> o.ours.mesh_objects;
        }
    }
}

unsigned worker_count()
{
    cpu_set_t set;
    unsigned cores = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set)) : 2;
    return std::max(1u, std::min(cores, 4u));
}

// Runs every job in a child, a few at a time; the process stays single-
// threaded, so each fork copies a quiet process.
void run_all(std::vector<Outcome> &jobs, const fs::path &root)
{
    struct Running {
        size_t job;
        std::FILE *result;
        std::FILE *console;
    };
    std::map<pid_t, Running> running;
    size_t next = 0;
    const unsigned workers = worker_count();
    while (next < jobs.size() || !running.empty()) {
        while (next < jobs.size() && running.size() < workers) {
            std::fflush(nullptr);
            std::FILE *result = std::tmpfile();
            std::FILE *console = std::tmpfile();
            if (result == nullptr || console == nullptr) std::abort();
            pid_t pid = fork();
            if (pid < 0) std::abort();
            if (pid == 0) {
                dup2(fileno(console), STDOUT_FILENO);
                int null_input = open("/dev/null", O_RDONLY);
                if (null_input >= 0) dup2(null_input, STDIN_FILENO);
                run_child(jobs[next], root / jobs[next].relative, fileno(result));
            }
            running[pid] = {next++, result, console};
        }
        int status = 0;
        pid_t done = waitpid(-1, &status, 0);
        if (done < 0) {
            if (errno == EINTR) continue;
            std::abort();
        }
        auto found = running.find(done);
        if (found == running.end()) continue;
        Outcome &o = jobs[found->second.job];
        o.run.exited = WIFEXITED(status);
        o.run.status = o.run.exited ? WEXITSTATUS(status) : WTERMSIG(status);
        parse_result(o, child_read_all(found->second.result));
        o.run.output = child_read_all(found->second.console);
        running.erase(found);
    }
}

bool starts_with_main_chunk(const fs::path &file)
{
    unsigned char head[2] = {};
    std::FILE *stream = std::fopen(file.c_str(), "rb");
    if (stream == nullptr) return false;
    const bool read = std::fread(head, 1, 2, stream) == 2;
    std::fclose(stream);
    return read && (head[0] | head[1] << 8) == chunk3ds::MAIN;
}

// The corpus, found once; the tests below share its results.
struct Corpus {
    fs::path root;
    std::vector<Outcome> scenes;  // the package's own .3ds files
    std::vector<Outcome> exports; // other models, exported by assimp
    Outcome empty;                // invalid/empty.3ds

    static Corpus &get()
    {
        static Corpus corpus;
        return corpus;
    }

private:
    Corpus()
    {
        root = corpus_dir();
        const fs::path exports_dir = CORPUS_EXPORTS;
        fs::create_directories(exports_dir);
        Assimp::Importer importer;
        std::vector<Outcome> jobs;
        std::vector<fs::path> files;
        for (const auto &entry : fs::recursive_directory_iterator(root)) {
            if (entry.is_regular_file()) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const fs::path &file : files) {
            const std::string relative = fs::relative(file, root).string();
            const std::string extension = lower(file.extension().string());
            if (relative.rfind("invalid/", 0) == 0) continue;
            Outcome job;
            job.relative = relative;
            // Files without an extension (the package's format detection
            // tests) are told by their content: a 3DS scene starts with its
            // main chunk; others are left to assimp to recognise.
            if (extension == ".3ds" || (extension.empty() && starts_with_main_chunk(file))) {
                job.loaded = file.string();
            } else if (extension.empty() || importer.IsExtensionSupported(extension)) {
                std::string flat = relative;
                std::replace(flat.begin(), flat.end(), '/', '_');
                std::replace(flat.begin(), flat.end(), ' ', '_');
                job.loaded = (exports_dir / (flat + ".3ds")).string();
                job.exported = true;
            } else {
                continue;
            }
            jobs.push_back(job);
        }
        Outcome empty_job;
        empty_job.relative = "invalid/empty.3ds";
        empty_job.loaded = (root / empty_job.relative).string();
        jobs.push_back(empty_job);
        run_all(jobs, root);
        empty = jobs.back();
        jobs.pop_back();
        for (Outcome &o : jobs) {
            if (!o.exported) {
                scenes.push_back(o);
            } else if (!o.export_failed) {
                exports.push_back(o);
            }
        }
    }
};

// Loads in full with assimp's counts, or differs as the table says.
void expect_agreement(const std::vector<Outcome> &outcomes, const char *what)
{
    int agree = 0, excepted = 0, faceless = 0;
    for (const Outcome &o : outcomes) {
        const std::string name = o.relative + (o.exported ? " (exported)" : "");
        const char *reason = expected_difference(o.relative);
        EXPECT_TRUE(o.run.exited && o.run.status == 0)
            << name << ": the load ended with status " << o.run.status << ": " << o.run.fatal_message();
        if (!o.ours.read) continue;
        EXPECT_TRUE(o.warnings().empty()) << name << ": " << o.warnings().front();
        EXPECT_GE(o.ours.mesh_objects, o.ours.objects) << name << ": objects counted";
        // assimp refuses a scene without faces (a model of points or lines
        // exported as .3ds keeps only its objects); ours loads no face either.
        if (!o.assimp.read && o.assimp_error.find("No faces loaded") != std::string::npos && o.ours.faces == 0) {
            ++faceless;
            continue;
        }
        if (!o.assimp.read) {
            EXPECT_NE(reason, nullptr) << name << ": assimp cannot read it: " << o.assimp_error << "; ours "
                                       << o.ours.objects << " objects, " << o.ours.faces << " faces";
            ++excepted;
            continue;
        }
        const bool same = o.ours.objects == o.assimp.objects && o.ours.faces == o.assimp.faces;
        if (reason != nullptr) {
            EXPECT_FALSE(same) << name << ": listed as differing (" << reason << ") but agrees";
            ++excepted;
            continue;
        }
        // assimp's exporter lists every face of an object in its group.
        if (o.exported) {
            EXPECT_EQ(o.ours.without_material, 0) << name << ": faces without material";
        }
        EXPECT_TRUE(same) << name << ": ours " << o.ours.objects << " objects, " << o.ours.faces << " faces; assimp "
                          << o.assimp.objects << " objects, " << o.assimp.faces << " faces";
        if (same) ++agree;
    }
    std::printf(
        "corpus: %zu %s: %d agree with assimp, %d without faces (assimp refuses them), %d expected to "
        "differ\n",
        outcomes.size(), what, agree, faceless, excepted);
}

TEST(Corpus, EveryPackageSceneLoadsWithAssimpsCounts)
{
    const std::vector<Outcome> &scenes = Corpus::get().scenes;
    EXPECT_GE(scenes.size(), 9u);
    expect_agreement(scenes, ".3ds files of the package");
}

TEST(Corpus, EveryModelAssimpExportsAs3dsLoadsWithAssimpsCounts)
{
    const std::vector<Outcome> &exports = Corpus::get().exports;
    EXPECT_GE(exports.size(), 100u);
    expect_agreement(exports, "models exported as .3ds");
}

TEST(Corpus, TheEmptyFileIsRefused)
{
    const Outcome &empty = Corpus::get().empty;
    EXPECT_TRUE(empty.run.exited);
    EXPECT_EQ(empty.run.status, 1);
    EXPECT_EQ(empty.run.fatal_message(), "Not a valid 3DS file, '" + empty.loaded + "'.\n");
    EXPECT_FALSE(empty.ours.read);
}

} // namespace

int main(int argc, char **argv)
{
    if (corpus_dir().empty()) {
        std::printf(
            "corpus: skipped, the assimp-testmodels package is not installed "
            "(no /usr/share/assimp/models/3DS; POLYMESH_CORPUS_DIR names another place)\n");
        return SKIP_STATUS;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
