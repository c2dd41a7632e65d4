// Appending numbers to a text file being built, as the text formats write
// them: a float in the fewest digits that read back as the same float, and
// whole numbers. Header-only, for the writers of this room.
#pragma once

#include <charconv>
#include <cstdint>
#include <string>

namespace output {

class TextOut {
public:
    explicit TextOut(std::string &text) : text_(text) {}

    TextOut &put(const char *literal)
    {
        text_ += literal;
        return *this;
    }
    TextOut &put(const std::string &part)
    {
        text_ += part;
        return *this;
    }
    TextOut &put(char c)
    {
        text_ += c;
        return *this;
    }
    TextOut &put(float value)
    {
        char digits[32];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text_.append(digits, end);
        return *this;
    }
    TextOut &put(uint64_t value)
    {
        char digits[24];
        auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
        text_.append(digits, end);
        return *this;
    }

private:
    std::string &text_;
};

} // namespace output
