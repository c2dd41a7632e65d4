// The chunk reader: walks, data and string reads bounded by the chunk, and
// headers it refuses so that every walk ends and always advances.
#include "internal.h"
#include "fixtures/chunk_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The records are released while a walk goes on, so results are compared afterwards through these
// copies.
struct Seen {
    uint16_t id;
    uint32_t start;
    uint32_t length;
    bool operator==(const Seen &o) const { return id == o.id && start == o.start && length == o.length; }
};

std::ostream &operator<<(std::ostream &out, const Seen &s)
{
    return out << std::hex << "{0x" << s.id << std::dec << " @" << s.start << " len " << s.length << "}";
}

// Walks all sub-chunks of parent, releasing each record as it goes.
std::vector<Seen> walk(CHUNK_FILE *file, CHUNK *parent)
{
    std::vector<Seen> out;
    for (CHUNK *c = CHUNK_read_first_subchunk(file, parent); c != nullptr; c = CHUNK_read_next(file, c, 1)) {
        out.push_back({c->id, c->start, c->length});
        // A reader that stopped advancing would loop here forever. The cap ends such a run with
        // 101 entries, which fails the comparisons made by the callers.
        if (out.size() > 100) break;
    }
    return out;
}

// Opens a file and reads its first header.
struct Opened {
    // Must stay ahead of file, because members are initialised in declaration order and file is
    // opened from this path.
    TempFile temp;
    CHUNK_FILE *file;
    // Owned by this struct. A test that steps on from top must pass 0 as the last argument of
    // CHUNK_read_next, since 1 would release the record and the destructor would release it again.
    CHUNK *top;
    explicit Opened(const ChunkBuilder &b) : temp(b), file(CHUNK_file_open(temp.c_str(), 1, 1))
    {
        top = CHUNK_read_next(file, nullptr, 0);
    }
    ~Opened()
    {
        CHUNK_release(top);
        CHUNK_file_close(file);
    }
};

TEST(ChunkFile, OpenRefusesOtherModesAndMissingFiles)
{
    TempFile temp(ChunkBuilder().begin(0x4D4D).end());
    EXPECT_EQ(CHUNK_file_open(temp.c_str(), 2, 1), nullptr);
    EXPECT_EQ(CHUNK_file_open(temp.c_str(), 0, 1), nullptr);
    EXPECT_EQ(CHUNK_file_open((temp.path + "-missing").c_str(), 1, 1), nullptr);
    EXPECT_EQ(CHUNK_file_open(nullptr, 1, 1), nullptr);

    CHUNK_FILE *file = CHUNK_file_open(temp.c_str(), 1, 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->position, 0u);
    EXPECT_STREQ(file->name, temp.c_str());
    CHUNK_file_close(file);
    CHUNK_file_close(nullptr);

    // The record keeps the first 31 characters of a longer name.
    std::string long_name = "/tmp/";
    // Ten "./" steps add 20 characters yet lead to the same file, so the open succeeds through the
    // full name and just the copy in the record is cut.
    for (int i = 0; i < 10; ++i) long_name += "./";
    long_name += temp.path.substr(5);
    file = CHUNK_file_open(long_name.c_str(), 1, 1);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::string(file->name), long_name.substr(0, 31));
    CHUNK_file_close(file);
}

TEST(ChunkWalk, VisitsSubchunksInOrderAndSkipsWhatIsUnread)
{
    ChunkBuilder b;
    // A length counts the 6-byte header and whatever is nested inside. 0x0002 sits at 6 with 6 + 4
    // = 10 bytes, 0x3D3D at 16 with 6 + 10 = 16, 0x0100 at 32 with 6 + 2 + 92 = 100, 0x7001 at 132
    // with 6. The main chunk ends at 138 and 0x9999 fills the last 6 of 144 bytes.
    b.begin(0x4D4D)
        .begin(0x0002)
        .u32(3)
        .end()
        .begin(0x3D3D)
        .begin(0x1111)
        .zeros(4)
        .end()
        .end()
        .begin(0x0100)
        .u16(0xBEEF)
        .zeros(92)
        .end()
        .begin(0x7001)
        .end()
        .end()
        .begin(0x9999)
        .end();
    Opened o(b);
    ASSERT_NE(o.top, nullptr);
    EXPECT_EQ(o.top->id, 0x4D4D);
    EXPECT_EQ(o.top->length, b.size() - 6);
    EXPECT_EQ(o.top->parent, nullptr);

    CHUNK *c = CHUNK_read_first_subchunk(o.file, o.top);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->parent, o.top);
    EXPECT_EQ((Seen{c->id, c->start, c->length}), (Seen{0x0002, 6, 10}));
    c = CHUNK_read_next(o.file, c, 1);
    EXPECT_EQ((Seen{c->id, c->start, c->length}), (Seen{0x3D3D, 16, 16}));
    EXPECT_EQ(c->parent, o.top);
    c = CHUNK_read_next(o.file, c, 1);
    EXPECT_EQ((Seen{c->id, c->start, c->length}), (Seen{0x0100, 32, 100}));
    // Only 2 of the 94 data bytes are read; the next header is found anyway.
    unsigned char two[2];
    EXPECT_EQ(CHUNK_read_data(o.file, c, two, 2), 2u);
    EXPECT_EQ(two[0] | (two[1] << 8), 0xBEEF);
    // The stream stands at 32 + 6 + 2 = 40 after the short read, so the next header at 132 has to
    // be located from the record, not from the stream position.
    c = CHUNK_read_next(o.file, c, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ((Seen{c->id, c->start, c->length}), (Seen{0x7001, 132, 6}));
    EXPECT_EQ(CHUNK_read_first_subchunk(o.file, c), nullptr) << "a chunk of length 6 holds nothing";
    // 132 + 6 = 138 is the end of the parent. A valid header, 0x9999, does stand there, but the
    // parent's bound stops the walk before it.
    EXPECT_EQ(CHUNK_read_next(o.file, c, 1), nullptr) << "the last sub-chunk ends the walk";

    // The top-level walk goes on after the main chunk.
    CHUNK *after = CHUNK_read_next(o.file, o.top, 0);
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->id, 0x9999);
    EXPECT_EQ(CHUNK_read_next(o.file, after, 1), nullptr) << "end of file";
}

TEST(ChunkWalk, FindPatternWithoutTheIdentifierReturnsNull)
{
    ChunkBuilder b;
    b.begin(0x4D4D).begin(0x0002).end().begin(0xB000).begin(0x3D3D).end().end().end();
    Opened o(b);
    CHUNK *c = CHUNK_read_first_subchunk(o.file, o.top);
    while (c != nullptr && c->id != 0x3D3D) c = CHUNK_read_next(o.file, c, 1);
    EXPECT_EQ(c, nullptr) << "a nested chunk of that identifier is not a sub-chunk";
}

TEST(ChunkData, ReadsStopAtTheChunkEnd)
{
    ChunkBuilder b;
    b.begin(0x4D4D).begin(0x0100).text("ABCDEFGH").end().begin(0x0200).end().end();
    Opened o(b);
    CHUNK *c = CHUNK_read_first_subchunk(o.file, o.top);
    char buffer[16] = {};
    EXPECT_EQ(CHUNK_read_data(o.file, c, buffer, 12), 8u);
    EXPECT_STREQ(buffer, "ABCDEFGH");
    EXPECT_EQ(o.file->position, c->start + c->length);
    EXPECT_EQ(CHUNK_read_data(o.file, c, buffer, 4), 0u);
    EXPECT_EQ(CHUNK_read_data(o.file, c, nullptr, 4), 0u);
    c = CHUNK_read_next(o.file, c, 1);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->id, 0x0200);
    CHUNK_release(c);
}

TEST(ChunkData, SkipCountsFromTheDataStart)
{
    ChunkBuilder b;
    b.begin(0x0100).text("ABCDEFGH").end();
    TempFile temp(b);
    CHUNK_FILE *file = CHUNK_file_open(temp.c_str(), 1, 1);
    CHUNK *c = CHUNK_read_next(file, nullptr, 0);
    EXPECT_EQ(CHUNK_skip_data(file, c, 3), 3u);
    char letter = 0;
    EXPECT_EQ(CHUNK_read_data(file, c, &letter, 1), 1u);
    EXPECT_EQ(letter, 'D');
    // The amount is relative to where the stream stands. With 3 bytes skipped and 1 read, 8 - 4 =
    // 4 remain, and the result reports the bytes passed over rather than the 100 requested.
    EXPECT_EQ(CHUNK_skip_data(file, c, 100), 4u) << "cut at the chunk's end";
    EXPECT_EQ(CHUNK_skip_data(file, c, 1), 0u);
    EXPECT_EQ(CHUNK_skip_data(nullptr, c, 1), 0u);
    CHUNK_release(c);
    CHUNK_file_close(file);
}

TEST(ChunkData, StringsStopAfterTheirZeroOrAtMax)
{
    ChunkBuilder b;
    const std::string long_text(40, 'L');
    b.begin(0x4000).str("BOX").u8('!').text(long_text).u8(0).end();
    TempFile temp(b);
    CHUNK_FILE *file = CHUNK_file_open(temp.c_str(), 1, 1);
    CHUNK *c = CHUNK_read_next(file, nullptr, 0);

    char name[32];
    std::memset(name, 'X', sizeof name);
    CHUNK_read_string(file, c, name, 32);
    EXPECT_STREQ(name, "BOX");
    EXPECT_EQ(name[4], 'X') << "only the zero byte is stored after the text";
    char next = 0;
    CHUNK_read_data(file, c, &next, 1);
    EXPECT_EQ(next, '!') << "the stream stands right after the zero byte";

    std::memset(name, 'X', sizeof name);
    CHUNK_read_string(file, c, name, 32);
    // Text that fills the buffer has to be handled with an explicit length. The other 8 letters
    // and their zero stay unread, so a following read would start in the middle of the text.
    EXPECT_EQ(std::string(name, 32), long_text.substr(0, 32)) << "all 32 bytes, no terminator";
    EXPECT_EQ(file->position, 6u + 4 + 1 + 32);
    CHUNK_release(c);
    CHUNK_file_close(file);
}

// Headers the reader refuses end the walk of their parent. The walk of the
// parent's parent goes on from the parent's end.
struct MalformedCase {
    const char *name;
    ChunkBuilder inner; // the sub-chunks of chunk 0x0A00, which has 0x0B00 after it
    std::vector<uint16_t> expected_inner;
};

TEST(ChunkWalk, RefusedHeadersEndTheWalkAndItAdvances)
{
    std::vector<MalformedCase> cases;
    // The zeros behind the bad header keep bytes available, so the refusal comes from the length
    // alone: 5 cannot even cover the header.
    cases.push_back({"length below 6", ChunkBuilder().begin(0x0001).end().header(0x0002, 5).zeros(20), {0x0001}});
    // Accepting 0 would place the next header at the same offset, and the walk would repeat it
    // forever.
    cases.push_back({"length 0", ChunkBuilder().header(0x0002, 0).zeros(20), {}});
    cases.push_back({"runs past the parent",
                     ChunkBuilder().begin(0x0001).end().begin(0x0002).zeros(4).end_with_length(400).begin(0x0003).end(),
                     {0x0001}});
    // The 0x0B00 header follows directly, so a 6-byte read would succeed in the file while
    // crossing the parent's end. The check has to be made against the parent.
    cases.push_back({"fewer than 6 bytes left in the parent", ChunkBuilder().begin(0x0001).end().zeros(5), {0x0001}});
    // The sub-chunk starts at 12, and 12 + 0xFFFFFFFF wraps to 11 in 32 bits. That would look like
    // an end inside the parent, so the bound must not rest on a wrapping sum.
    cases.push_back({"length past 4 GiB", ChunkBuilder().header(0x0002, 0xFFFFFFFFu).zeros(8), {}});
    for (MalformedCase &c : cases) {
        ChunkBuilder b;
        b.begin(0x4D4D).begin(0x0A00).raw(c.inner.bytes()).end().begin(0x0B00).end().end();
        Opened o(b);
        CHUNK *outer = CHUNK_read_first_subchunk(o.file, o.top);
        ASSERT_NE(outer, nullptr) << c.name;
        ASSERT_EQ(outer->id, 0x0A00) << c.name;
        std::vector<Seen> inner = walk(o.file, outer);
        std::vector<uint16_t> ids;
        for (const Seen &s : inner) ids.push_back(s.id);
        EXPECT_EQ(ids, c.expected_inner) << c.name;
        // The walk released the sub-chunk records but not outer, which still holds the start and
        // length needed to find 0x0B00.
        CHUNK *next = CHUNK_read_next(o.file, outer, 1);
        ASSERT_NE(next, nullptr) << c.name;
        EXPECT_EQ(next->id, 0x0B00) << c.name;
        EXPECT_EQ(CHUNK_read_next(o.file, next, 1), nullptr) << c.name;
    }
}

TEST(ChunkWalk, TheEndOfTheFileEndsEveryWalk)
{
    // A main chunk claiming more bytes than the file holds, a sub-chunk
    // header cut short, and a file cut inside a sub-chunk's data.
    ChunkBuilder cut_header;
    // 15 bytes remain: two whole headers and the first 3 bytes of a third, although the main chunk
    // claims 1000.
    cut_header.begin(0x4D4D).begin(0x0001).end().header(0x0002, 6).end_with_length(1000).truncate(6 + 6 + 3);
    ChunkBuilder cut_data;
    // 0x0002 starts at 20 and claims 106 bytes, but the file stops at 40. Its header is intact, so
    // it is still visited, with 14 data bytes behind it.
    cut_data.begin(0x4D4D).begin(0x0001).zeros(8).end().begin(0x0002).zeros(100).end().end().truncate(6 + 14 + 20);
    for (ChunkBuilder *b : {&cut_header, &cut_data}) {
        Opened o(*b);
        ASSERT_NE(o.top, nullptr);
        std::vector<Seen> seen = walk(o.file, o.top);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen[0].id, 0x0001);
        EXPECT_LE(seen.size(), 2u);
        EXPECT_EQ(CHUNK_read_next(o.file, o.top, 0), nullptr);
    }

    // A short read of data inside a chunk that runs past the end of the file.
    Opened o(cut_data);
    CHUNK *first = CHUNK_read_first_subchunk(o.file, o.top);
    CHUNK *second = CHUNK_read_next(o.file, first, 1);
    ASSERT_NE(second, nullptr);
    char buffer[100];
    EXPECT_EQ(CHUNK_read_data(o.file, second, buffer, 100), 14u);
    CHUNK_release(second);

    // An empty file has no first chunk.
    TempFile empty(std::string(""));
    CHUNK_FILE *file = CHUNK_file_open(empty.c_str(), 1, 1);
    EXPECT_EQ(CHUNK_read_next(file, nullptr, 0), nullptr);
    CHUNK_file_close(file);
}

} // namespace
