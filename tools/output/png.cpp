// PNG encoding into memory. The file is the one stb_image_write makes with
// its default settings, byte for byte: each row takes the first of the five
// filters whose bytes have the least sum of magnitudes, and the rows are
// compressed as one fixed-Huffman deflate block by the same greedy search
// with one step of lazy matching over hash chains of at most 16 recent
// positions, so that pictures keep the bytes they have always had. Rows are
// filtered on helper threads while the calling thread compresses the rows
// already filtered; the compressor's search returns what a scan of every
// chain entry would, but stops at the longest match the data allows.
#include "output.h"
#include "parallel.h"

#include <array>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

namespace output {

namespace {

// ---- rows and their filters -----------------------------------------------

// The Paeth predictor: of left, above and corner, the nearest to
// left + above - corner, in that order on ties; written without branches so
// that rows are predicted many bytes at a time.
int paeth(int a, int b, int c)
{
    int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
    int b_or_c = pb <= pc ? b : c;
    return ((pa <= pb) & (pa <= pc)) != 0 ? a : b_or_c;
}

// The row filtered one way into out, the filter's bytes for each of the
// row's `size` bytes (`n` a pixel) from the row above (zeros above the
// first row, which makes "up" no filter and average and Paeth see only the
// left neighbour); the sum of the bytes' magnitudes, read as signed.
template <int FILTER>
int predict(int left, int above, int corner)
{
    if (FILTER == 1) return left;
    if (FILTER == 2) return above;
    if (FILTER == 3) return (left + above) >> 1;
    if (FILTER == 4) return paeth(left, above, corner);
    return 0;
}

template <int FILTER>
long filter_into(const uint8_t *x, const uint8_t *up, size_t size, size_t n, uint8_t *out)
{
    // The first pixel has no left neighbour.
    for (size_t i = 0; i < n && i < size; ++i) out[i] = static_cast<uint8_t>(x[i] - predict<FILTER>(0, up[i], 0));
    for (size_t i = n; i < size; ++i) out[i] = static_cast<uint8_t>(x[i] - predict<FILTER>(x[i - n], up[i], up[i - n]));
    long sum = 0;
    for (size_t i = 0; i < size; ++i) sum += std::abs(static_cast<int>(static_cast<int8_t>(out[i])));
    return sum;
}

// Writes row y as the number of the first filter of least sum and the row
// filtered by it; `lines` has room for five rows, `zeros` is a row of zeros.
void filter_row(const uint8_t *pixels, size_t stride, size_t n, size_t y, const uint8_t *zeros, uint8_t *lines,
                uint8_t *out)
{
    const uint8_t *x = pixels + y * stride, *up = y > 0 ? x - stride : zeros;
    const long costs[5] = {filter_into<0>(x, up, stride, n, lines), filter_into<1>(x, up, stride, n, lines + stride),
                           filter_into<2>(x, up, stride, n, lines + 2 * stride),
                           filter_into<3>(x, up, stride, n, lines + 3 * stride),
                           filter_into<4>(x, up, stride, n, lines + 4 * stride)};
    int best = 0;
    for (int filter = 1; filter < 5; ++filter)
        if (costs[filter] < costs[best]) best = filter;
    out[0] = static_cast<uint8_t>(best);
    std::memcpy(out + 1, lines + static_cast<size_t>(best) * stride, stride);
}

// ---- checksums -------------------------------------------------------------

constexpr uint32_t ADLER_BASE = 65521;

// The Adler-32 sums of a run of bytes started from zero: the plain sum, and
// the sum of each byte times the number of bytes from it to the run's end.
struct AdlerPart {
    uint32_t sum = 0, weighted = 0;
};

AdlerPart adler_part(const uint8_t *data, size_t size)
{
    AdlerPart part;
    while (size > 0) {
        size_t block = std::min<size_t>(size, 5552);
        for (size_t i = 0; i < block; ++i) {
            part.sum += data[i];
            part.weighted += part.sum;
        }
        part.sum %= ADLER_BASE;
        part.weighted %= ADLER_BASE;
        data += block;
        size -= block;
    }
    return part;
}

const std::array<uint32_t, 256> &crc_table()
{
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

uint32_t crc32(const uint8_t *data, size_t size)
{
    const std::array<uint32_t, 256> &table = crc_table();
    uint32_t crc = ~0u;
    for (size_t i = 0; i < size; ++i) crc = (crc >> 8) ^ table[(data[i] ^ crc) & 0xFF];
    return ~crc;
}

// ---- the filtered rows, made on helper threads ------------------------------

// The filtered rows in blocks of rows, each filtered by whichever thread
// claims it first; the compressor waits for the blocks in order, and
// filters unclaimed ones itself rather than wait.
class FilteredRows {
public:
    FilteredRows(const Image &image, size_t channels, size_t helpers)
        : pixels_(image.pixels.data()), n_(channels), stride_(static_cast<size_t>(image.width) * channels),
          line_(stride_ + 1), height_(static_cast<size_t>(image.height)),
          rows_per_block_(std::max<size_t>(1, (size_t(1) << 18) / line_)),
          blocks_((height_ + rows_per_block_ - 1) / rows_per_block_), zeros_(stride_, 0), bytes_(line_ * height_),
          lines_(5 * stride_ * (helpers + 1)), done_(blocks_), adler_(blocks_)
    {
        for (std::atomic<bool> &done : done_) done.store(false, std::memory_order_relaxed);
    }

    size_t size() const { return bytes_.size(); }
    const uint8_t *data() const { return bytes_.data(); }

    // Filters blocks until none is left unclaimed; helper is 1 .. helpers.
    void help(size_t helper)
    {
        while (claim(helper)) {
        }
    }

    // Leaves the blocks no thread has claimed yet unfiltered.
    void stop() { next_.store(blocks_); }

    // Waits until the first `count` bytes are filtered.
    void wait_for(size_t count)
    {
        while (ready_ < count) {
            if (done_[ready_block_].load(std::memory_order_acquire)) {
                ready_ = std::min(bytes_.size(), (ready_block_ + 1) * rows_per_block_ * line_);
                ++ready_block_;
            } else if (!claim(0)) {
                std::unique_lock<std::mutex> hold(lock_);
                finished_.wait(hold, [&] { return done_[ready_block_].load(std::memory_order_acquire); });
            }
        }
    }

    // The Adler-32 checksum of all the filtered bytes, once they are ready.
    uint32_t adler32()
    {
        wait_for(bytes_.size());
        // Each block's weighted sum counts to its own end; a byte is also
        // counted once for every byte after its block.
        uint64_t sum = 1, weighted = bytes_.size() % ADLER_BASE;
        for (size_t b = 0; b < blocks_; ++b) {
            size_t end = std::min(bytes_.size(), (b + 1) * rows_per_block_ * line_);
            sum += adler_[b].sum;
            weighted += ((bytes_.size() - end) % ADLER_BASE) * adler_[b].sum + adler_[b].weighted;
            sum %= ADLER_BASE;
            weighted %= ADLER_BASE;
        }
        return static_cast<uint32_t>(weighted << 16 | sum);
    }

private:
    // Filters the next unclaimed block, with the line buffers of `thread`
    // (0 the compressing thread).
    bool claim(size_t thread)
    {
        size_t block = next_.fetch_add(1);
        if (block >= blocks_) return false;
        size_t first = block * rows_per_block_, last = std::min(height_, first + rows_per_block_);
        uint8_t *lines = &lines_[thread * 5 * stride_];
        for (size_t y = first; y < last; ++y)
            filter_row(pixels_, stride_, n_, y, zeros_.data(), lines, &bytes_[y * line_]);
        adler_[block] = adler_part(&bytes_[first * line_], (last - first) * line_);
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_[block].store(true, std::memory_order_release);
        }
        finished_.notify_all();
        return true;
    }

    const uint8_t *pixels_;
    size_t n_, stride_, line_, height_, rows_per_block_, blocks_;
    std::vector<uint8_t> zeros_;
    std::vector<uint8_t> bytes_;
    std::vector<uint8_t> lines_; // five filtered rows for each thread
    std::vector<std::atomic<bool>> done_;
    std::vector<AdlerPart> adler_;
    std::atomic<size_t> next_{0};
    std::mutex lock_;
    std::condition_variable finished_;
    size_t ready_ = 0, ready_block_ = 0;
};

// ---- deflate ---------------------------------------------------------------

constexpr int HASH_SIZE = 16384;
constexpr int CHAIN = 16; // a chain that reaches this keeps its newer half
constexpr int64_t WINDOW = 32768;
constexpr int LONGEST = 258;

uint32_t hash3(const uint8_t *p)
{
    uint32_t hash = p[0] + (p[1] << 8) + (p[2] << 16);
    hash ^= hash << 3;
    hash += hash >> 5;
    hash ^= hash << 4;
    hash += hash >> 17;
    hash ^= hash << 25;
    hash += hash >> 6;
    return hash & (HASH_SIZE - 1);
}

// How many bytes from a and b agree, up to limit.
int match_length(const uint8_t *a, const uint8_t *b, int limit)
{
    int n = 0;
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    for (; n + 8 <= limit; n += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) return n + __builtin_ctzll(x ^ y) / 8;
    }
#endif
    while (n < limit && a[n] == b[n]) ++n;
    return n;
}

int reverse_bits(int code, int bits)
{
    int reversed = 0;
    for (int i = 0; i < bits; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    return reversed;
}

// A code of up to 32 bits, lowest bit first in the stream.
struct Code {
    uint32_t bits = 0;
    int count = 0;
};

// The fixed Huffman codes: literals and lengths with their extra bits, and
// distance code numbers.
struct Codes {
    std::array<Code, 288> symbol;
    std::array<Code, LONGEST + 1> length; // code and extra bits of each length 3..258
    std::array<uint8_t, 32768> distance_code;

    static constexpr uint16_t LENGTH_BASE[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27,
                                               31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 259};
    static constexpr uint8_t LENGTH_EXTRA[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                               2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static constexpr uint16_t DISTANCE_BASE[] = {1,    2,    3,    4,    5,    7,     9,     13,    17,   25,   33,
                                                 49,   65,   97,   129,  193,  257,   385,   513,   769,  1025, 1537,
                                                 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32768};
    static constexpr uint8_t DISTANCE_EXTRA[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

    Codes()
    {
        for (int n = 0; n < 288; ++n) {
            if (n <= 143)
                symbol[n] = {static_cast<uint32_t>(reverse_bits(0x30 + n, 8)), 8};
            else if (n <= 255)
                symbol[n] = {static_cast<uint32_t>(reverse_bits(0x190 + n - 144, 9)), 9};
            else if (n <= 279)
                symbol[n] = {static_cast<uint32_t>(reverse_bits(n - 256, 7)), 7};
            else
                symbol[n] = {static_cast<uint32_t>(reverse_bits(0xc0 + n - 280, 8)), 8};
        }
        for (int l = 3, j = 0; l <= LONGEST; ++l) {
            while (l > LENGTH_BASE[j + 1] - 1) ++j;
            const Code &code = symbol[static_cast<size_t>(257 + j)];
            length[static_cast<size_t>(l)] = {code.bits | static_cast<uint32_t>(l - LENGTH_BASE[j]) << code.count,
                                              code.count + LENGTH_EXTRA[j]};
        }
        // Matches reach back at most 32767 bytes.
        for (int d = 1, j = 0; d < 32768; ++d) {
            while (d > DISTANCE_BASE[j + 1] - 1) ++j;
            distance_code[d] = static_cast<uint8_t>(j);
        }
    }

    Code distance(int d) const
    {
        int j = distance_code[d];
        return {static_cast<uint32_t>(reverse_bits(j, 5)) | static_cast<uint32_t>(d - DISTANCE_BASE[j]) << 5,
                5 + DISTANCE_EXTRA[j]};
    }
};

const Codes &codes()
{
    static const Codes table;
    return table;
}

class BitWriter {
public:
    explicit BitWriter(std::string *out) : out_(out) {}

    void add(Code code)
    {
        buffer_ |= static_cast<uint64_t>(code.bits) << count_;
        count_ += code.count;
        while (count_ >= 8) {
            out_->push_back(static_cast<char>(buffer_ & 0xFF));
            buffer_ >>= 8;
            count_ -= 8;
        }
    }

    // Pads the last byte with zero bits.
    void finish()
    {
        if (count_ > 0) out_->push_back(static_cast<char>(buffer_ & 0xFF));
        buffer_ = 0;
        count_ = 0;
    }

private:
    std::string *out_;
    uint64_t buffer_ = 0;
    int count_ = 0;
};

// The hash chains: for each hash of three bytes, the positions that had it,
// oldest first.
struct Chains {
    std::vector<uint32_t> positions = std::vector<uint32_t>(static_cast<size_t>(HASH_SIZE) * CHAIN);
    std::vector<uint8_t> counts = std::vector<uint8_t>(HASH_SIZE, 0);

    uint32_t *chain(uint32_t h) { return &positions[static_cast<size_t>(h) * CHAIN]; }

    void add(uint32_t h, uint32_t position)
    {
        uint32_t *c = chain(h);
        if (counts[h] == CHAIN) {
            std::memmove(c, c + CHAIN / 2, sizeof(uint32_t) * (CHAIN / 2));
            counts[h] = CHAIN / 2;
        }
        c[counts[h]++] = position;
    }
};

// The zlib stream of the filtered rows: header, one fixed-Huffman block
// (or stored blocks where that would be shorter) and the Adler-32 sum.
std::string zlib_stream(FilteredRows &rows)
{
    const uint8_t *data = rows.data();
    const int64_t size = static_cast<int64_t>(rows.size());
    const Codes &table = codes();
    std::string out;
    out.reserve(static_cast<size_t>(size / 16) + 64);
    out.push_back(0x78);
    out.push_back(0x5e);
    BitWriter bits(&out);
    bits.add({3, 3}); // the last block, fixed codes
    auto chains = std::make_unique<Chains>();

    int64_t i = 0;
    int64_t ready = 0; // positions below this may be read up to a match ahead
    while (i < size - 3) {
        if (i >= ready) {
            rows.wait_for(static_cast<size_t>(std::min(size, i + (int64_t(1) << 16) + LONGEST + 1)));
            ready = std::min(size - 3, i + (int64_t(1) << 16));
        }
        const uint32_t h = hash3(data + i);
        // The longest match in the window, the newest of equals; none
        // shorter than three.
        int best = 2;
        int64_t best_at = -1;
        {
            const uint32_t *c = chains->chain(h);
            const int most = static_cast<int>(std::min<int64_t>(LONGEST, size - i));
            for (int j = chains->counts[h] - 1; j >= 0; --j) {
                if (static_cast<int64_t>(c[j]) <= i - WINDOW) continue;
                int d = match_length(data + c[j], data + i, most);
                if (d > best) {
                    best = d;
                    best_at = c[j];
                    if (d == most) break;
                }
            }
        }
        chains->add(h, static_cast<uint32_t>(i));
        if (best_at >= 0) {
            // A longer match from the next byte makes this one a literal.
            const int most = static_cast<int>(std::min<int64_t>(LONGEST, size - i - 1));
            if (best < most) {
                const uint32_t next = hash3(data + i + 1);
                const uint32_t *c = chains->chain(next);
                for (int j = chains->counts[next] - 1; j >= 0; --j) {
                    if (static_cast<int64_t>(c[j]) <= i - (WINDOW - 1)) continue;
                    if (match_length(data + c[j], data + i + 1, most) > best) {
                        best_at = -1;
                        break;
                    }
                }
            }
        }
        if (best_at >= 0) {
            bits.add(table.length[best]);
            bits.add(table.distance(static_cast<int>(i - best_at)));
            i += best;
        } else {
            bits.add(table.symbol[data[i]]);
            ++i;
        }
    }
    rows.wait_for(static_cast<size_t>(size));
    for (; i < size; ++i) bits.add(table.symbol[data[i]]);
    bits.add(table.symbol[256]);
    bits.finish();

    // Stored blocks where compression made it longer.
    if (static_cast<int64_t>(out.size()) > size + 2 + ((size + 32766) / 32767) * 5) {
        out.resize(2);
        for (int64_t j = 0; j < size;) {
            int64_t block = std::min<int64_t>(size - j, 32767);
            out.push_back(static_cast<char>(size - j == block));
            out.push_back(static_cast<char>(block & 0xFF));
            out.push_back(static_cast<char>((block >> 8) & 0xFF));
            out.push_back(static_cast<char>(~block & 0xFF));
            out.push_back(static_cast<char>((~block >> 8) & 0xFF));
            out.append(reinterpret_cast<const char *>(data + j), static_cast<size_t>(block));
            j += block;
        }
    }
    uint32_t adler = rows.adler32();
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((adler >> shift) & 0xFF));
    return out;
}

// ---- the file --------------------------------------------------------------

void put32(std::string *out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((value >> shift) & 0xFF));
}

// A chunk: its length, tag and data, and the checksum of tag and data.
void put_chunk(std::string *out, const char *tag, const std::string &data)
{
    put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out->size();
    out->append(tag, 4);
    out->append(data);
    put32(out, crc32(reinterpret_cast<const uint8_t *>(out->data() + start), out->size() - start));
}

// The compressed rows, filtered on helper threads as the calling thread
// compresses them.
std::string compressed_rows(const Image &image, size_t channels)
{
    // Small pictures cost less than starting a thread.
    const size_t bytes = image.pixels.size() + static_cast<size_t>(image.height);
    const size_t helpers = bytes < (size_t(1) << 20) ? 0 : std::min<size_t>(usable_cores(), 8) - 1;
    FilteredRows rows(image, channels, helpers);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t t = 1; t <= helpers; ++t) {
        try {
            threads.emplace_back([&rows, t] { rows.help(t); });
        } catch (...) {
            break; // the calling thread filters what no helper takes
        }
    }
    std::string stream;
    try {
        stream = zlib_stream(rows);
    } catch (...) {
        rows.stop();
        for (std::thread &thread : threads) thread.join();
        throw;
    }
    for (std::thread &thread : threads) thread.join();
    return stream;
}

} // namespace

std::string png_file(const Image &image, std::string *error)
{
    const size_t CHANNELS = image.channels == 4 ? 4 : 3;
    size_t width = image.width > 0 ? static_cast<size_t>(image.width) : 0;
    size_t height = image.height > 0 ? static_cast<size_t>(image.height) : 0;
    if (width == 0 || height == 0 || image.pixels.size() / CHANNELS / width != height ||
        image.pixels.size() % (CHANNELS * width) != 0) {
        *error = "PNG encoding failed: the picture's size does not match its pixels";
        return std::string();
    }
    // Files of other encoders' limits stay readable: the filtered rows,
    // and the compressed stream that may be a little longer, fit in int.
    if ((width * CHANNELS + 1) > static_cast<size_t>(INT_MAX / 2) / height) {
        *error = "PNG encoding failed: the picture is too large";
        return std::string();
    }
    std::string header;
    put32(&header, static_cast<uint32_t>(width));
    put32(&header, static_cast<uint32_t>(height));
    header.push_back(8);                                        // bits per channel
    header.push_back(static_cast<char>(CHANNELS == 4 ? 6 : 2)); // RGBA or RGB
    header.append(3, '\0');                                     // deflate, adaptive filters, not interlaced
    std::string stream = compressed_rows(image, CHANNELS);

    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes.reserve(stream.size() + 64);
    put_chunk(&bytes, "IHDR", header);
    put_chunk(&bytes, "IDAT", stream);
    put_chunk(&bytes, "IEND", std::string());
    return bytes;
}

} // namespace output
