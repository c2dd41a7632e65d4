// Appending numbers to a text file being built, as the text formats write
// them: a float in the fewest digits that read back as the same float, and
// whole numbers. The text grows in large steps and is cut to its length
// when the writer is done with it. Header-only, for the writers of this
// room.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

namespace output {

class TextOut {
public:
    explicit TextOut(std::string &text) : text_(text), at_(text.size()) {}
    ~TextOut() { text_.resize(at_); }
    TextOut(const TextOut &) = delete;
    TextOut &operator=(const TextOut &) = delete;

    TextOut &put(const char *literal) { return put(literal, std::strlen(literal)); }
    TextOut &put(const std::string &part) { return put(part.data(), part.size()); }
    TextOut &put(const char *bytes, size_t length)
    {
        std::memcpy(room(length), bytes, length);
        at_ += length;
        return *this;
    }
    TextOut &put(char c)
    {
        *room(1) = c;
        ++at_;
        return *this;
    }
    TextOut &put(float value)
    {
        char *start = room(32);
        at_ = static_cast<size_t>(std::to_chars(start, start + 32, value).ptr - text_.data());
        return *this;
    }
    // A float in at most `digits` significant digits (fewer where they
    // say the same), as for unit normals, whose last digits carry nothing
    // a renderer sees.
    TextOut &put(float value, int digits)
    {
        char *start = room(32);
        at_ = static_cast<size_t>(std::to_chars(start, start + 32, value, std::chars_format::general, digits).ptr -
                                  text_.data());
        return *this;
    }
    TextOut &put(uint64_t value)
    {
        char *start = room(24);
        at_ = static_cast<size_t>(std::to_chars(start, start + 24, value).ptr - text_.data());
        return *this;
    }

private:
    // Where `length` more bytes go, the text grown to hold them.
    char *room(size_t length)
    {
        if (at_ + length > text_.size())
            text_.resize(std::max({text_.capacity(), text_.size() * 2, at_ + length + 4096}));
        return &text_[at_];
    }

    std::string &text_;
    size_t at_;
};

} // namespace output
