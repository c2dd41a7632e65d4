// The line scanner with the formats of the text scene reader: blanks that
// match any run of white space, widths and scan sets, numbers read the same
// on every platform, and a result that counts the values assigned.
#include "import/scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr double UNSET = -777.0;

struct VertexCase {
    const char *text;
    int32_t assigned;
    int32_t number;
    std::vector<double> values; // X, Y, Z, U, V as far as assigned
};

TEST(ScanLine, VertexLines)
{
    const VertexCase cases[] = {
        {"Vertex 0:  X: 1.0     Y: 2.0     Z: 3.0     U: 0.5     V: 0.25\n", 6, 0, {1.0, 2.0, 3.0, 0.5, 0.25}},
        {"Vertex 12:  X:-1.5  Y:2.5e1  Z:-.5\n", 4, 12, {-1.5, 25.0, -0.5}},
        // A blank of the format also matches no white space at all, and tabs.
        {"Vertex 3:X:1Y:2Z:3U:4V:5", 6, 3, {1, 2, 3, 4, 5}},
        {"Vertex\t4:\tX:\t+7.\tY:\t1E-2\tZ:\t0", 4, 4, {7.0, 0.01, 0.0}},
        // An exponent letter without digits is not part of the number.
        {"Vertex 5: X:1.5e Y:2", 2, 5, {1.5}},
        {"Vertex 5: X:1.5 Y:2e+ Z:3", 3, 5, {1.5, 2.0}},
        // Not decimal numbers: the scan stops there.
        {"Vertex 6: X:inf Y:1 Z:2", 1, 6, {}},
        {"Vertex 6: X:nan Y:1 Z:2", 1, 6, {}},
        {"Vertex 6: X:1e999 Y:1 Z:2", 1, 6, {}},
        {"Vertex 6: X:. Y:1 Z:2", 1, 6, {}},
        // A literal that differs stops the scan before the next value.
        {"Vertex 7; X:1 Y:2 Z:3", 1, 7, {}},
        {"Vertex 8: X:1 y:2 Z:3", 2, 8, {1.0}},
        {"Vertex 9: X:1 Y:2", 3, 9, {1.0, 2.0}},
        {"Vertex : X:1 Y:2 Z:3", 0, -1, {}},
        {"", 0, -1, {}},
    };
    for (const VertexCase &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t number = -1;
        double v[5] = {UNSET, UNSET, UNSET, UNSET, UNSET};
        int32_t got =
            SCAN_line(c.text, "Vertex %d: X:%lf Y:%lf Z:%lf U:%lf V:%lf", &number, &v[0], &v[1], &v[2], &v[3], &v[4]);
        EXPECT_EQ(got, c.assigned);
        EXPECT_EQ(number, c.number);
        for (size_t i = 0; i < 5; ++i) {
            if (i < c.values.size()) {
                EXPECT_DOUBLE_EQ(v[i], c.values[i]) << "value " << i;
            } else {
                EXPECT_EQ(v[i], UNSET) << "value " << i << " must stay unassigned";
            }
        }
    }
}

TEST(ScanLine, NumbersAreReadTheSameWhateverTheSpelling)
{
    // The shortest and longest decimal spellings convert to the nearest double.
    double value = 0;
    ASSERT_EQ(SCAN_line("X:0.1", "X:%lf", &value), 1);
    EXPECT_EQ(value, 0.1);
    ASSERT_EQ(SCAN_line("X:-123456.789012345678901234567890", "X:%lf", &value), 1);
    EXPECT_EQ(value, -123456.789012345678901234567890);
    ASSERT_EQ(SCAN_line("X:00012.5000", "X:%lf", &value), 1);
    EXPECT_EQ(value, 12.5);
}

// The checked scan tells a number no double holds (beyond its range, or the
// words inf and nan) from text that is no number at all.
TEST(ScanLine, NumbersNoDoubleHoldsAreToldApart)
{
    const struct {
        const char *text;
        int32_t assigned;
        bool unfit;
    } cases[] = {
        {"X:1.5 Y:2", 2, false}, {"X:1e309 Y:2", 0, true}, {"X:-1e309", 0, true},
        {"X:1e-400", 0, true},   {"X:1.5 Y:inf", 1, true}, {"X:-Infinity", 0, true},
        {"X:NaN", 0, true},      {"X:+nan(1)", 0, true},   {"X:1e308 Y:-1e308", 2, false},
        {"X:. Y:2", 0, false},   {"X:in Y:2", 0, false},   {"X:1 Z:inf", 1, false},
        {"", 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        double x = UNSET, y = UNSET;
        bool unfit = !c.unfit;
        EXPECT_EQ(SCAN_line_checked(c.text, &unfit, "X:%lf Y:%lf", &x, &y), c.assigned);
        EXPECT_EQ(unfit, c.unfit);
        EXPECT_EQ(x == UNSET, c.assigned < 1);
        EXPECT_EQ(y == UNSET, c.assigned < 2);
    }
    // A width too short for the word reads no word.
    bool unfit = true;
    double x = UNSET;
    EXPECT_EQ(SCAN_line_checked("inf", &unfit, "%2lf", &x), 0);
    EXPECT_FALSE(unfit);
}

struct FaceCase {
    const char *text;
    int32_t assigned;
    std::vector<uint32_t> values; // number, A, B, C, AB, BC, CA as far as assigned
};

TEST(ScanLine, FaceLines)
{
    const FaceCase cases[] = {
        {"Face 7:    A:0 B:1 C:2 AB:1 BC:0 CA:1\n", 7, {7, 0, 1, 2, 1, 0, 1}},
        {"Face 0: A:10 B:11 C:12\n", 4, {0, 10, 11, 12}},
        // A minus sign negates modulo 2^32; more digits than fit saturate.
        {"Face 1: A:-1 B:4294967295 C:99999999999 AB:+3", 5, {1, 4294967295u, 4294967295u, 4294967295u, 3}},
        {"Face 2: A:x B:1", 1, {2}},
        {"Face2: A:0", 2, {2, 0}},
        {"Face 2 A:0", 1, {2}},
        {"Face 3: A:- B:1", 1, {3}},
    };
    for (const FaceCase &c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t v[7] = {111, 111, 111, 111, 111, 111, 111};
        int32_t got = SCAN_line(c.text, "Face %u: A:%u B:%u C:%u AB:%u BC:%u CA:%u", &v[0], &v[1], &v[2], &v[3], &v[4],
                                &v[5], &v[6]);
        EXPECT_EQ(got, c.assigned);
        for (size_t i = 0; i < 7; ++i) EXPECT_EQ(v[i], i < c.values.size() ? c.values[i] : 111u) << "value " << i;
    }
}

struct CountCase {
    const char *text;
    int32_t assigned;
    int32_t vertices;
    int32_t faces;
};

TEST(ScanLine, CountLines)
{
    const CountCase cases[] = {
        {"Tri-mesh, Vertices: 8     Faces: 12\n", 2, 8, 12},
        {"Tri-mesh, Vertices:8Faces:12", 2, 8, 12},
        {"Tri-mesh, Vertices: -3 Faces: -4", 2, -3, -4},
        // Out of range values saturate at the limits of a 32-bit integer.
        {"Tri-mesh, Vertices: 2147483648 Faces: -99999999999", 2, INT32_MAX, INT32_MIN},
        {"Tri-mesh, Vertices: -2147483648 Faces: 2147483647", 2, INT32_MIN, INT32_MAX},
        {"Tri-mesh, Vertices: 5", 1, 5, -9},
        {"Tri-mesh, Vertices: many Faces: 2", 0, -9, -9},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.text);
        int32_t vertices = -9;
        int32_t faces = -9;
        EXPECT_EQ(SCAN_line(c.text, "Tri-mesh, Vertices: %d Faces: %d", &vertices, &faces), c.assigned);
        EXPECT_EQ(vertices, c.vertices);
        EXPECT_EQ(faces, c.faces);
    }
}

struct NameCase {
    const char *format;
    const char *text;
    int32_t assigned;
    const char *name;
};

TEST(ScanLine, ScanSetsHonourTheirWidthAndStopCharacters)
{
    const NameCase cases[] = {
        {"Named object: \"%11[^\"\n]", "Named object: \"Box01\"\n", 1, "Box01"},
        {"Named object: \"%11[^\"\n]", "Named object: \"My Big Box\"\n", 1, "My Big Box"},
        {"Named object: \"%11[^\"\n]", "Named object: \"ABCDEFGHIJKLMNOP\"\n", 1, "ABCDEFGHIJK"},
        {"Named object: \"%11[^\"\n]", "Named object: \"Open\n", 1, "Open"},
        {"Named object: \"%11[^\"\n]", "Named object: \" lead\"", 1, " lead"},
        // The field needs at least one character.
        {"Named object: \"%11[^\"\n]", "Named object: \"\"\n", 0, "unchanged"},
        {"Named object: \"%11[^\"\n]", "Named object: \"", 0, "unchanged"},
        {"Material:\"%31[^ \"]", "Material:\"WOOD\"\n", 1, "WOOD"},
        {"Material:\"%31[^ \"]", "Material:\"RED PLASTIC\"\n", 1, "RED"},
        {"Material:\"%31[^ \"]", "Material:\"abcdefghijklmnopqrstuvwxyz0123456789\"", 1,
         "abcdefghijklmnopqrstuvwxyz01234"},
        {"Material:\"%31[^ \"]", "Material:\" WOOD\"", 0, "unchanged"},
        // Without a width the whole run is stored; a newline is an ordinary member.
        {"Material:\"%[^ \"]", "Material:\"GLASS\n", 1, "GLASS\n"},
        // A set of listed characters, with ']' first.
        {"%[]ab]", "ab]ba]c", 1, "ab]ba]"},
    };
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.text);
        char name[64] = "unchanged";
        EXPECT_EQ(SCAN_line(c.text, c.format, name), c.assigned);
        EXPECT_STREQ(name, c.name);
    }
}

TEST(ScanLine, PercentSignsAndUnknownConversions)
{
    int32_t value = 0;
    EXPECT_EQ(SCAN_line("50% 7", "50%% %d", &value), 1);
    EXPECT_EQ(value, 7);
    value = 0;
    EXPECT_EQ(SCAN_line("50 7", "50%% %d", &value), 0);
    EXPECT_EQ(value, 0);
    // An unsupported conversion ends the scan without touching its argument.
    double number = UNSET;
    EXPECT_EQ(SCAN_line("1 2.5", "%d %le", &value, &number), 1);
    EXPECT_EQ(number, UNSET);
}

} // namespace
