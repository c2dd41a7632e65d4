// Stream helpers (open codes, line reads, skips, little-endian reads) and
// the DOS path record.
#include "internal.h"
#include "fixtures/chunk_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// Reads through plain stdio, independent of the FILE_ helpers under test. The writer must have
// closed its stream, or buffered bytes could be missing.
std::string contents_of(const std::string &path)
{
    std::FILE *stream = std::fopen(path.c_str(), "rb");
    std::string text;
    int c;
    while ((c = std::fgetc(stream)) != EOF) text += static_cast<char>(c);
    std::fclose(stream);
    return text;
}

// A path under /tmp that does not exist yet.
std::string fresh_path()
{
    // The empty temporary file lends its name, and the extra letter makes the result a different
    // path. A test that creates a file there has to remove it.
    TempFile taken(std::string(""));
    return taken.path + "x";
}

TEST(FileOpen, RefusedCodesTouchNothing)
{
    const std::string path = fresh_path();
    // Pairs of format and access code. Several have one half that is accepted elsewhere, so both
    // codes must be checked; access 3 is refused although it combines 1 and 2.
    const std::pair<int32_t, int32_t> refused[] = {{1, 3}, {0, 1}, {0, 2}, {3, 2}, {2, 0}, {2, 8}, {-1, 2}};
    for (auto [format, access] : refused) {
        EXPECT_EQ(FILE_open(path.c_str(), format, access), nullptr) << format << "," << access;
        EXPECT_EQ(FILE_exists(path.c_str()), 0) << "created by " << format << "," << access;
    }
    EXPECT_EQ(FILE_open(nullptr, 2, 1), nullptr);
}

TEST(FileOpen, AccessCodesWriteAppendAndRead)
{
    const std::string path = fresh_path();
    EXPECT_EQ(FILE_open(path.c_str(), 2, 1), nullptr) << "reading needs an existing file";

    // The second round starts on the abcde left by the first. If access 2 kept the old bytes and
    // wrote over them, the result would be abcdede.
    for (int32_t format : {1, 2}) {
        std::FILE *out = FILE_open(path.c_str(), format, 2);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(FILE_write(out, "abc", 1, 3), 3u);
        FILE_close(out);
        std::FILE *more = FILE_open(path.c_str(), format, 4);
        ASSERT_NE(more, nullptr);
        EXPECT_EQ(FILE_write(more, "de", 2, 1), 1u);
        FILE_close(more);
        EXPECT_EQ(contents_of(path), "abcde") << "writing truncates, appending keeps";

        std::FILE *in = FILE_open(path.c_str(), format, 1);
        ASSERT_NE(in, nullptr);
        EXPECT_EQ(FILE_write(in, "x", 1, 1), 0u) << "a read stream takes no writes";
        char buffer[8] = {};
        // Five bytes hold two whole 2-byte items. The odd fifth byte is not counted, so just the
        // first 4 bytes are compared.
        EXPECT_EQ(FILE_read(in, buffer, 2, 3), 2u) << "whole items only";
        EXPECT_EQ(std::string(buffer, 4), "abcd");
        FILE_close(in);
    }
    EXPECT_EQ(FILE_exists(path.c_str()), 1);
    std::remove(path.c_str());
    FILE_close(nullptr);
}

struct LineCase {
    const char *name;
    std::string contents;
    // Space including the terminator, so one call returns at most size - 1 characters: 256 splits
    // the 300 letters into 255, then 45 plus the newline.
    int32_t size;
    std::vector<std::string> lines; // each call's bytes; the list ends where 0 comes back
};

TEST(FileReadLine, SplitsLinesAsStored)
{
    const std::string long_line = std::string(300, 'q') + "\n";
    const LineCase cases[] = {
        {"long line in pieces", long_line + "z", 256, {std::string(255, 'q'), std::string(45, 'q') + "\n", "z"}},
        {"empty line is not end of file", "\n\nab\n", 256, {"\n", "\n", "ab\n"}},
        {"last line without newline", "ab\ncd", 256, {"ab\n", "cd"}},
        {"carriage return before newline folds", "ab\r\ncd\r\n", 256, {"ab\n", "cd\n"}},
        {"lone carriage return stays", "a\rb\r", 256, {"a\rb\r"}},
        {"size 2 reads byte by byte", "ab\n", 2, {"a", "b", "\n"}},
        {"empty file", "", 256, {}},
    };
    for (const LineCase &c : cases) {
        TempFile file(c.contents);
        std::FILE *stream = FILE_open(file.c_str(), 1, 1);
        ASSERT_NE(stream, nullptr);
        char buffer[300];
        for (const std::string &expected : c.lines) {
            std::memset(buffer, 'X', sizeof buffer);
            int32_t count = FILE_read_line(stream, buffer, c.size);
            // The count covers stored bytes, not consumed ones: "ab\r\n" takes 4 bytes from the
            // file but yields 3.
            EXPECT_EQ(count, static_cast<int32_t>(expected.size())) << c.name;
            EXPECT_EQ(std::string(buffer), expected) << c.name;
        }
        std::memset(buffer, 'X', sizeof buffer);
        // 0 can stand for end of file because an empty line still returns 1 for its newline.
        EXPECT_EQ(FILE_read_line(stream, buffer, c.size), 0) << c.name;
        EXPECT_EQ(buffer[0], 'X') << c.name << ": end of file leaves the buffer untouched";
        FILE_close(stream);
    }
}

TEST(FileRead, SkipAndLittleEndianValues)
{
    TempFile file(std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xAB});
    std::FILE *stream = FILE_open(file.c_str(), 2, 1);
    EXPECT_EQ(FILE_skip(stream, 3), 0);
    EXPECT_EQ(FILE_read_uint16(stream), 0x1234);
    EXPECT_EQ(FILE_read_uint32(stream), 0x12345678u);
    // A failed read gives the same 0 as a stored zero, so the value alone does not tell them
    // apart.
    EXPECT_EQ(FILE_read_uint32(stream), 0u) << "one byte left is a failed read";
    FILE_close(stream);
}

TEST(FileWriteLine, StopsAtTheFirstNewline)
{
    const std::string path = fresh_path();
    std::FILE *out = FILE_open(path.c_str(), 2, 2);
    // Text after the first newline is dropped and a newline is added at the end. The count leaves
    // that newline out, so the 0 for an empty text below is a written empty line, not a failure.
    EXPECT_EQ(FILE_write_line(out, "ab\ncd"), 2);
    EXPECT_EQ(FILE_write_line(out, ""), 0);
    EXPECT_EQ(FILE_write_line(out, "xyz"), 3);
    FILE_close(out);
    EXPECT_EQ(contents_of(path), "ab\n\nxyz\n");
    std::remove(path.c_str());
}

struct SplitCase {
    const char *text;
    const char *drive, *directory, *base_name, *extension, *path;
};

TEST(Filename, SplitFillsEveryPart)
{
    const std::string long_dir = "\\" + std::string(150, 'd') + "\\";
    const std::string long_path = "C:" + long_dir + "ABCDEFGHIJK.LONGEXT";
    const SplitCase cases[] = {
        {"C:\\MODELS\\CAR.3DS", "C:", "\\MODELS\\", "CAR", ".3DS", "C:\\MODELS\\CAR.3DS"},
        {"CAR", "", "", "CAR", "", "CAR"},
        {"DIR.OLD\\CAR", "", "DIR.OLD\\", "CAR", "", "DIR.OLD\\CAR"},
        {"C:CAR.3DS", "C:", "", "CAR", ".3DS", "C:CAR.3DS"},
        {"", "", "", "", "", ""},
        {long_path.c_str(), "C:", nullptr, "ABCDEFGH", ".LON", nullptr},
    };
    for (const SplitCase &c : cases) {
        FILENAME record;
        std::memset(&record, 'X', sizeof record);
        FILENAME_split(&record, c.text);
        EXPECT_STREQ(record.drive, c.drive) << c.text;
        if (c.directory != nullptr) {
            EXPECT_STREQ(record.directory, c.directory) << c.text;
        }
        EXPECT_STREQ(record.base_name, c.base_name) << c.text;
        EXPECT_STREQ(record.extension, c.extension) << c.text;
        if (c.path != nullptr) {
            EXPECT_STREQ(record.path, c.path) << c.text;
        }
    }
    FILENAME record;
    FILENAME_split(&record, long_path.c_str());
    EXPECT_EQ(std::string(record.directory), long_dir.substr(0, 110));
    // The path is the given text cut to 127 characters. Joining the cut parts instead would give 2
    // + 110 + 8 + 4 = 124 characters with a different ending.
    EXPECT_EQ(std::string(record.path), long_path.substr(0, 127));
}

TEST(Filename, SettersRebuildThePath)
{
    FILENAME record;
    FILENAME_clear(&record);
    // The setters normalise their text: d gains a colon, and in the next call X: is dropped and a
    // closing backslash added. The drive set here stays in force.
    FILENAME_set_drive(&record, "d");
    FILENAME_set_directory(&record, "X:\\MODELS");
    EXPECT_STREQ(record.directory, "\\MODELS\\");
    EXPECT_STREQ(record.path, "") << "no base name, no path";
    // The last component without its extension is used, cut to 8 characters. The drive and
    // directory in the argument do not replace the ones already set.
    FILENAME_set_name(&record, "E:\\OLD\\SCENE12345.ASC");
    EXPECT_STREQ(record.base_name, "SCENE123");
    FILENAME_set_extension(&record, "ASC");
    EXPECT_STREQ(record.path, "d:\\MODELS\\SCENE123.ASC");
    FILENAME_append_directory(&record, "\\CARS");
    EXPECT_STREQ(record.path, "d:\\MODELS\\CARS\\SCENE123.ASC");

    // Text with neither dot nor backslash counts as a bare extension and gains a dot. With a
    // backslash, a dot matters just in the last component, so MODELS\CAR yields nothing. The
    // result is cut to 4 characters including the dot.
    const std::pair<const char *, const char *> extensions[] = {{"ASC", ".ASC"},          {"MODELS\\CAR", ""},
                                                                {"A.B\\CAR.3DS", ".3DS"}, {"car.tga", ".tga"},
                                                                {"TOOLONG", ".TOO"},      {".jpeg", ".jpe"}};
    for (auto [text, extension] : extensions) {
        FILENAME_set_extension(&record, text);
        EXPECT_STREQ(record.extension, extension) << text;
    }

    FILENAME_clear(&record);
    FILENAME_append_directory(&record, "");
    EXPECT_STREQ(record.directory, "\\");
    // The closing backslash takes the last of 110 places, leaving 109 for letters. Nothing more
    // fits afterwards, and the append must keep that backslash.
    FILENAME_set_directory(&record, std::string(200, 'd').c_str());
    EXPECT_EQ(std::string(record.directory), std::string(109, 'd') + "\\");
    FILENAME_append_directory(&record, "more");
    EXPECT_EQ(std::strlen(record.directory), 110u);
    EXPECT_EQ(record.directory[109], '\\');
    FILENAME_set_name(&record, "NAME");
    EXPECT_EQ(std::strlen(record.path), 114u);
    FILENAME_set_name(&record, "");
    EXPECT_STREQ(record.path, "") << "an empty base name empties the path";
}

TEST(Filename, BuildTakesEachPartAtMostItsWidth)
{
    // Parts a host filled to the last byte of their fields, with no
    // terminator: each is cut to the characters its field holds.
    FILENAME record;
    std::memset(&record, 'X', sizeof record);
    std::memset(record.drive, 'D', sizeof record.drive);
    std::memset(record.directory, 'd', sizeof record.directory);
    std::memset(record.base_name, 'N', sizeof record.base_name);
    std::memset(record.extension, 'E', sizeof record.extension);
    FILENAME_build(&record);
    // 2 + 110 + 8 + 4 = 124 characters, within the 127 that path can hold. The parts are joined as
    // they stand: no colon, backslash or dot is inserted.
    EXPECT_EQ(std::string(record.path), "DD" + std::string(110, 'd') + "NNNNNNNN" + "EEEE");
}

} // namespace
