// The tool's --json results: one document on one line of standard output,
// read back with a JSON parser, carrying the figures the tables show.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <numeric>
#include <string>
#include <sys/wait.h>

namespace {

using nlohmann::json;

// Runs the tool with the arguments (standard error dropped); its standard
// output and exit status.
std::string run_tool(const std::string &arguments, int *status)
{
    // The single quotes keep a tool path with spaces one shell word. The arguments are appended as
    // they are, so each caller quotes its own file paths.
    std::string command = std::string("'") + POLYMESH_TOOL + "' " + arguments + " 2>/dev/null";
    std::FILE *pipe = popen(command.c_str(), "r");
    std::string text;
    // A pipe that does not open leaves *status untouched, which is why the callers start it at -1
    // and not at 0.
    if (pipe == nullptr) return text;
    char buffer[4096];
    size_t count = 0;
    while ((count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, count);
    // pclose waits for the tool and returns a wait status, so the exit code has to be unpacked
    // from it. A tool ended by a signal has no exit code and reports -1.
    int raw = pclose(pipe);
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return text;
}

// The document the tool printed: exactly one line, parsed.
json document_of(const std::string &arguments)
{
    int status = -1;
    std::string text = run_tool(arguments + " --json", &status);
    EXPECT_EQ(status, 0) << arguments;
    EXPECT_FALSE(text.empty());
    // find gives the first newline, so equality with the last index rules out a second line as
    // well as a missing end of line. On empty text both sides wrap to the same value, which is why
    // emptiness is checked separately.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "not one line: " << text;
    return json::parse(text);
}

const std::string examples = POLYMESH_EXAMPLES_DIR;

TEST(ToolJson, InfoCarriesTheTableFiguresPerObjectTotalAndMaterials)
{
    // The totals are sums over the two objects: of the 18 faces the pyramid has 6, of the 13
    // positions it has 5, and 18 triangles make the 54 corners.
    json info = document_of("info '" + examples + "/scene.3ds' --mli '" + examples + "/materials.mli'");
    EXPECT_EQ(info["command"], "info");
    EXPECT_EQ(info["format"], "3DS");
    EXPECT_EQ(info["material_library"], examples + "/materials.mli");
    // A wrong count ends the test here, because the lines below index both entries.
    ASSERT_EQ(info["objects"].size(), 2u);
    EXPECT_EQ(info["objects"][0]["name"], "Box");
    EXPECT_EQ(info["objects"][1]["name"], "Pyramid");
    EXPECT_EQ(info["objects"][1]["faces"], 6);
    EXPECT_EQ(info["objects"][1]["positions"], 5);
    EXPECT_EQ(info["objects"][1]["bounds"], json::parse(R"({"min":[3,0,-1],"max":[5,3,1]})"));
    const json &total = info["total"];
    EXPECT_EQ(total["faces"], 18);
    EXPECT_EQ(total["positions"], 13);
    EXPECT_EQ(total["corners"], 54);
    EXPECT_EQ(total["materials"], 2);
    EXPECT_EQ(total["texture_coordinates"], "yes");
    // The total box is the union of the objects' boxes: its maximum is the pyramid's (5, 3, 1),
    // while the -1 in x comes from the other object.
    EXPECT_EQ(total["bounds"], json::parse(R"({"min":[-1,0,-1],"max":[5,3,1]})"));
    ASSERT_EQ(info["materials"].size(), 2u);
    EXPECT_EQ(info["materials"][0]["name"], "STEEL");
    EXPECT_EQ(info["materials"][0]["polygons"], 4);
    EXPECT_EQ(info["materials"][0]["colour"], json::parse("[0,180,180,190]"));
    EXPECT_EQ(info["faces_without_material"], 2);
}

TEST(ToolJson, ConditionListsEveryStepInOrderAndTheUniqueLists)
{
    json condition = document_of("condition demo --sides 4");
    EXPECT_EQ(condition["command"], "condition");
    EXPECT_EQ(condition["scene"], "the demo scene (4 boxes)");
    EXPECT_EQ(condition["settings"]["sides"], 4);
    EXPECT_EQ(condition["settings"]["corner_rule"], 0);
    const char *steps[] = {"normals",
                           "link",
                           "unlink non-coplanar",
                           "unlink different materials",
                           "unlink texture seams",
                           "repeated corners",
                           "straight edges",
                           "consolidate",
                           "split"};
    ASSERT_EQ(condition["steps"].size(), std::size(steps));
    for (size_t i = 0; i < std::size(steps); ++i) {
        EXPECT_EQ(condition["steps"][i]["step"], steps[i]);
        // The steps form a chain: each must start with the polygon count the one before it left,
        // so a step missing from the report shows up as a gap.
        if (i > 0) {
            EXPECT_EQ(condition["steps"][i]["polygons_before"], condition["steps"][i - 1]["polygons_after"]);
        }
    }
    // Four boxes of six sides give 24 polygons. Their 8 corners each give the 32 unique vertices
    // below, and only 6 normals remain because the boxes share their face directions.
    EXPECT_EQ(condition["steps"][0]["polygons_before"], 24);
    EXPECT_EQ(condition["unique"], json::parse(R"({"polygons_before":24,"polygons_after":24,"vertices":32,)"
                                               R"("normals":6,"vertex_normals":32})"));
}

TEST(ToolJson, BspGivesTheTreesShapeLevelByLevel)
{
    struct BspCase {
        std::string arguments;
        // Held as JSON because the tool reports either a word, "best", or a number, 3.
        json splitter;
        int nodes;
        int depth;
    };
    const BspCase cases[] = {
        {"bsp '" + examples + "/scene.asc'", "best", 18, 12},
        {"bsp demo 3", 3, 62, 12},
    };
    for (const BspCase &c : cases) {
        SCOPED_TRACE(c.arguments);
        json bsp = document_of(c.arguments);
        EXPECT_EQ(bsp["splitter"], c.splitter);
        EXPECT_EQ(bsp["nodes"], c.nodes);
        EXPECT_EQ(bsp["depth"], c.depth);
        EXPECT_EQ(bsp["polygons_after"], c.nodes); // one splitter per node
        // The conversion throws if the value is not an array of numbers, which fails the test.
        std::vector<int> levels = bsp["levels"];
        EXPECT_EQ(levels.size(), static_cast<size_t>(c.depth));
        EXPECT_EQ(levels.front(), 1);
        // The level counts are checked against the node total: one entry per level, a single root
        // first, and a sum equal to the nodes.
        EXPECT_EQ(std::accumulate(levels.begin(), levels.end(), 0), c.nodes);
        const json &leaves = bsp["leaves"];
        EXPECT_GE(leaves["count"].get<int>(), 1);
        EXPECT_EQ(leaves["depth_max"], c.depth);
        EXPECT_LE(leaves["depth_min"].get<int>(), leaves["depth_max"].get<int>());
    }
}

TEST(ToolJson, GridListsEveryCellWithItsBoxAndPolygons)
{
    json grid = document_of("grid '" + examples + "/scene.3ds' 1");
    EXPECT_EQ(grid["command"], "grid");
    EXPECT_EQ(grid["face_flags"], 21);
    EXPECT_EQ(grid["polygons_after"], 66);
    EXPECT_EQ(grid["cell_count"], 36);
    ASSERT_EQ(grid["cells"].size(), 36u);
    int non_empty = 0, most = 0;
    // The cell size given on the command line is 1, so each box must measure 1 along each axis.
    // The same pass recounts the filled cells and the fullest one for the summary figures below.
    for (const json &cell : grid["cells"]) {
        for (int axis = 0; axis < 3; ++axis)
            EXPECT_DOUBLE_EQ(cell["max"][axis].get<double>() - cell["min"][axis].get<double>(), 1.0);
        int polygons = cell["polygons"];
        non_empty += polygons > 0;
        most = std::max(most, polygons);
    }
    EXPECT_EQ(grid["non_empty"], non_empty);
    EXPECT_EQ(grid["polygons_per_cell"]["max"], most);
}

TEST(ToolJson, ARefusedCommandLinePrintsNoDocument)
{
    int status = -1;
    // The two failures have different exit codes: 2 for an argument that is refused, here a cell
    // size of 0, and 1 for a file that cannot be read. Standard output stays empty in both.
    EXPECT_EQ(run_tool("grid demo 0 --json", &status), "");
    EXPECT_EQ(status, 2);
    EXPECT_EQ(run_tool("info missing.3ds --json", &status), "");
    EXPECT_EQ(status, 1);
}

} // namespace
