// What export and render leave on disk when the folder holds traps or the
// output cannot be put in place: no write through a link, no earlier output
// lost, no input overwritten, and any valid output name written.
#include "fixture.h"

#include <fstream>
#include <sstream>
#include <sys/wait.h>

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Runs the shell line in the folder with the tool as $P; both streams kept.
ToolRun run_in(const std::string &folder, const std::string &line)
{
    std::string command = "cd '" + folder + "' && P='" POLYMESH_TOOL "' && { " + line + "; } >.stdout 2>.stderr";
    ToolRun run;
    int status = std::system(command.c_str());
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto slurp = [&](const char *name) {
        std::ifstream file(folder + "/" + name, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        std::remove((folder + "/" + name).c_str());
        return text.str();
    };
    run.out = slurp(".stdout");
    run.err = slurp(".stderr");
    return run;
}

std::string listing(const std::string &folder)
{
    std::string said;
    fixture::run("cd '" + folder + "' && ls -A", &said);
    return said;
}

std::string contents(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

struct Trap {
    const char *name;
    const char *setup; // shell lines run in the folder first
    const char *line;  // the tool's command line, $P the tool
    int status;
    const char *err;    // standard error, byte for byte
    const char *listed; // the folder afterwards, as ls -A lists it
};

void PrintTo(const Trap &t, std::ostream *out)
{
    *out << t.name;
}

const Trap traps[] = {
    // A link where an older tool put its temporary file: the victim stays.
    {"link_at_old_temporary_name", "echo victim >victim.txt",
     "ln -s $PWD/victim.txt out.ply.part$$ && exec $P export demo -o out.ply", 0, "",
     "out.ply\nout.ply.part*\nvictim.txt\n"},
    {"link_at_output", "echo victim >victim.txt && ln -s victim.txt out.ply", "$P export demo -o out.ply", 1,
     "polymesh export: cannot write out.ply: it is a symbolic link (name the file it points to, or remove the "
     "link)\n",
     "out.ply\nvictim.txt\n"},
    {"dangling_link_at_material_library", "echo old >scene.obj && ln -s victim.txt scene.mtl",
     "$P export demo -o scene.obj", 1,
     "polymesh export: cannot write scene.mtl: it is a symbolic link (name the file it points to, or remove the "
     "link)\n",
     "scene.mtl\nscene.obj\n"},
    // The .obj goes in place first; the .mtl's rename then fails and the old
    // .obj comes back.
    {"folder_at_material_library", "echo old >scene.obj && mkdir scene.mtl", "$P export demo -o scene.obj", 1,
     "polymesh export: cannot write scene.mtl: Is a directory\n", "scene.mtl\nscene.obj\n"},
    {"folder_at_output_without_old_file", "mkdir scene.mtl", "$P export demo -o scene.obj", 1,
     "polymesh export: cannot write scene.mtl: Is a directory\n", "scene.mtl\n"},
    {"scene_as_its_own_output", "cp '" POLYMESH_EXAMPLES_DIR "/scene.3ds' t.3ds", "$P export t.3ds -o t.3ds", 1,
     "polymesh export: the output t.3ds is the input file t.3ds; write to another file\n", "t.3ds\n"},
    {"scene_as_material_library", "cp '" POLYMESH_EXAMPLES_DIR "/scene.3ds' scene.mtl",
     "$P export scene.mtl -o scene.obj", 1,
     "polymesh export: the output scene.mtl is the input file scene.mtl; write to another file\n", "scene.mtl\n"},
    {"scene_under_a_second_name", "cp '" POLYMESH_EXAMPLES_DIR "/scene.3ds' a.3ds && ln a.3ds b.png",
     "$P render a.3ds -o b.png", 1,
     "polymesh render: the output b.png is the input file a.3ds; write to another file\n", "a.3ds\nb.png\n"},
};

class TrappedFolder : public ::testing::TestWithParam<Trap> {};

TEST_P(TrappedFolder, LeavesWhatWasThere)
{
    const Trap &trap = GetParam();
    std::string folder = fixture::scratch();
    ASSERT_EQ(run_in(folder, trap.setup).status, 0);
    std::string before_obj = contents(folder + "/scene.obj");
    std::string before_input = contents(folder + "/t.3ds") + contents(folder + "/scene.mtl");
    ToolRun run = run_in(folder, trap.line);
    EXPECT_EQ(run.status, trap.status) << run.err;
    EXPECT_EQ(run.err, trap.err);
    std::string listed = listing(folder);
    if (std::string(trap.listed).find('*') != std::string::npos) {
        // The planted link's name carries the shell's process number.
        EXPECT_EQ(listed.substr(0, 20), "out.ply\nout.ply.part");
        EXPECT_EQ(listed.substr(listed.size() - 11), "victim.txt\n");
    } else {
        EXPECT_EQ(listed, trap.listed);
    }
    if (listed.find("victim.txt") != std::string::npos) {
        EXPECT_EQ(contents(folder + "/victim.txt"), "victim\n");
    }
    EXPECT_EQ(contents(folder + "/scene.obj"), before_obj);
    EXPECT_EQ(contents(folder + "/t.3ds") + contents(folder + "/scene.mtl"), before_input);
}

INSTANTIATE_TEST_SUITE_P(Traps, TrappedFolder, ::testing::ValuesIn(traps),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(SafeWrite, ReplacesBothOldFilesAndLeavesNothingElse)
{
    std::string folder = fixture::scratch();
    ASSERT_EQ(run_in(folder, "echo old >scene.obj && echo old >scene.mtl").status, 0);
    ToolRun run = run_in(folder, "$P export demo -o scene.obj");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listing(folder), "scene.mtl\nscene.obj\n");
    EXPECT_NE(contents(folder + "/scene.obj"), "old\n");
    EXPECT_NE(contents(folder + "/scene.mtl"), "old\n");
}

TEST(SafeWrite, NewFilesGetTheUmasksMode)
{
    std::string folder = fixture::scratch();
    ToolRun run = run_in(folder, "umask 027 && $P export demo -o a.obj && stat -c '%a %n' a.obj a.mtl");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(run.out.find('\n') + 1), "640 a.obj\n640 a.mtl\n");
}

// The longest name a folder entry may have, for the .obj and its .mtl alike.
TEST(SafeWrite, TakesTheLongestValidName)
{
    std::string folder = fixture::scratch();
    std::string stem(251 - 4, 'n');
    ToolRun run = run_in(folder, "$P export demo -o " + stem + ".obj");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(listing(folder), stem + ".mtl\n" + stem + ".obj\n");
}

// A file large enough to be copied in on several threads keeps every byte
// in its place, its last part shorter than the others, and replaces a
// longer old file whole.
TEST(SafeWrite, LargeFileOnSeveralThreadsKeepsItsBytes)
{
    std::string folder = fixture::scratch();
    std::string bytes((size_t(17) << 20) + 12345, '\0');
    uint32_t state = 12345;
    for (char &c : bytes) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
    std::string path = folder + "/big.glb";
    ASSERT_EQ(run_in(folder, "head -c 20000000 /dev/zero >big.glb").status, 0);
    std::string error;
    for (unsigned threads : {4u, 1u}) {
        ASSERT_TRUE(tool_save_files({{path, bytes}}, &error, threads)) << error;
        EXPECT_TRUE(contents(path) == bytes) << threads << " threads";
    }
    EXPECT_EQ(listing(folder), "big.glb\n");
}

} // namespace

namespace {

// Names carried to the terminal and into an OBJ file's lines: never raw
// control bytes.
TEST(NamesShown, InfoShowsControlBytesAsEscapes)
{
    std::string folder = fixture::scratch();
    ToolRun run = run_in(folder,
                         "printf 'Named object: \"a\\033[31mb\\007\"\\nTri-mesh, Vertices: 3     Faces: 1\\n"
                         "Vertex list:\\nVertex 0:  X:0 Y:0 Z:0\\nVertex 1:  X:1 Y:0 Z:0\\nVertex 2:  X:0 Y:1 "
                         "Z:0\\nFace list:\\nFace 0:    A:0 B:1 C:2 AB:1 BC:1 CA:1\\n' >bell.asc && $P info "
                         "bell.asc");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\n\"a\\x1b[31mb\\x07\" "), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find('\x07'), std::string::npos);
}

TEST(NamesShown, AnObjNameTheLibraryLineCannotHoldIsRefused)
{
    std::string folder = fixture::scratch();
    ToolRun run = run_in(folder, "$P export demo -o \"$(printf 'a\\nb.obj')\"");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err.substr(0, run.err.find("usage:")),
              "polymesh export: an OBJ file names its material library on a line of its own: OUT must not start or "
              "end with white space or hold a control character: a\\x0ab.obj\n");
    EXPECT_EQ(listing(folder), "");
}

} // namespace
