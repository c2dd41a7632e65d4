// The line scanner of the text file readers: blanks, literal characters and
// the %d, %u, %lf and scan-set conversions, read the same way on every
// platform.
#include "import/scan.h"

#include <charconv>
#include <climits>
#include <cstdarg>
#include <cstddef>
#include <system_error>

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

const char *skip_space(const char *p)
{
    while (is_space(*p)) ++p;
    return p;
}

// The part of a conversion that is still readable: a width of 0 leaves it
// unlimited.
int field_limit(int width)
{
    return width > 0 ? width : INT_MAX;
}

// An optional sign and one or more decimal digits. The magnitude stops
// growing once it passes limit, so long digit runs cannot overflow it.
struct integer_field {
    bool matched;
    bool negative;
    bool saturated;
    uint64_t magnitude;
    const char *end;
};

integer_field read_integer(const char *p, int width, uint64_t limit)
{
    integer_field field{false, false, false, 0, p};
    int left = field_limit(width);
    if (left > 0 && (*p == '+' || *p == '-')) {
        field.negative = *p == '-';
        ++p;
        --left;
    }
    const char *digits = p;
    for (; left > 0 && is_digit(*p); ++p, --left) {
        if (field.saturated) continue;
        field.magnitude = field.magnitude * 10 + static_cast<uint64_t>(*p - '0');
        if (field.magnitude > limit) {
            field.saturated = true;
            field.magnitude = limit;
        }
    }
    field.matched = p != digits;
    field.end = p;
    return field;
}

int32_t to_int32(const integer_field &field)
{
    // The magnitude is capped at 2^31, the size of the most negative value.
    int64_t value = static_cast<int64_t>(field.magnitude);
    if (field.negative) return static_cast<int32_t>(-value);
    return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

uint32_t to_uint32(const integer_field &field)
{
    if (field.saturated) return UINT32_MAX;
    uint32_t value = static_cast<uint32_t>(field.magnitude);
    return field.negative ? 0u - value : value;
}

bool same_letters(const char *text, const char *lower_word)
{
    for (; *lower_word != '\0'; ++text, ++lower_word) {
        if (*text != *lower_word && *text != *lower_word - 'a' + 'A') return false;
    }
    return true;
}

// Whether text starts with a number no double holds: the words inf and nan
// in any letter case, after an optional sign (the decimal form is told by
// read_double).
bool is_unfit_word(const char *p, int width)
{
    int left = field_limit(width);
    if (*p == '+' || *p == '-') {
        ++p;
        --left;
    }
    return left >= 3 && (same_letters(p, "inf") || same_letters(p, "nan"));
}

// A decimal number: [sign] digits [. digits] [e [sign] digits], with at least
// one mantissa digit. The exponent is taken only when a digit follows its
// letter. Returns the end of the number, or null when none matches; unfit
// tells a number written in this form that is beyond the range of a double.
const char *read_double(const char *p, int width, double *value, bool *unfit)
{
    const char *start = p;
    int left = field_limit(width);
    auto take = [&](bool wanted) {
        if (left <= 0 || !wanted) return false;
        ++p;
        --left;
        return true;
    };
    take(*p == '+' || *p == '-');
    int digits = 0;
    while (take(is_digit(*p))) ++digits;
    if (take(*p == '.')) {
        while (take(is_digit(*p))) ++digits;
    }
    if (digits == 0) return nullptr;
    if (left > 0 && (*p == 'e' || *p == 'E')) {
        const char *letter = p;
        int left_at_letter = left;
        take(true);
        take(*p == '+' || *p == '-');
        int exponent_digits = 0;
        while (take(is_digit(*p))) ++exponent_digits;
        if (exponent_digits == 0) {
            p = letter;
            left = left_at_letter;
        }
    }
    // from_chars reads the C locale's form only and takes no plus sign.
    const char *first = *start == '+' ? start + 1 : start;
    double parsed = 0.0;
    std::from_chars_result result = std::from_chars(first, p, parsed, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range) *unfit = true;
    if (result.ec != std::errc() || result.ptr != p) return nullptr;
    *value = parsed;
    return p;
}

// The characters of a scan set, parsed from just after its '['. Returns the
// format position after the closing ']', or null when the set is not closed.
const char *read_scan_set(const char *f, bool (&members)[256])
{
    bool negated = *f == '^';
    if (negated) ++f;
    for (bool &member : members) member = negated;
    const char *first = f;
    for (; *f != '\0'; ++f) {
        if (*f == ']' && f != first) break;
        members[static_cast<unsigned char>(*f)] = !negated;
    }
    if (*f != ']') return nullptr;
    // The end of the text is never part of a field.
    members[0] = false;
    return f + 1;
}

} // namespace

namespace {

int32_t scan(const char *text, bool *unfit, const char *format, va_list args)
{
    *unfit = false;
    if (text == nullptr || format == nullptr) return 0;
    int32_t assigned = 0;
    const char *p = text;
    const char *f = format;
    bool matching = true;
    while (matching && *f != '\0') {
        if (is_space(*f)) {
            f = skip_space(f);
            p = skip_space(p);
            continue;
        }
        if (*f != '%') {
            matching = *p == *f;
            ++p;
            ++f;
            continue;
        }
        ++f;
        if (*f == '%') {
            p = skip_space(p);
            matching = *p == '%';
            ++p;
            ++f;
            continue;
        }
        int width = 0;
        for (; is_digit(*f); ++f) {
            if (width < INT_MAX / 10) width = width * 10 + (*f - '0');
        }
        bool is_long = *f == 'l';
        if (is_long) ++f;
        char conversion = *f++;
        if (conversion == 'd' || conversion == 'u') {
            p = skip_space(p);
            bool is_signed = conversion == 'd';
            integer_field field = read_integer(p, width, is_signed ? 1ull << 31 : UINT32_MAX);
            matching = field.matched;
            if (!matching) break;
            if (is_signed) {
                *va_arg(args, int32_t *) = to_int32(field);
            } else {
                *va_arg(args, uint32_t *) = to_uint32(field);
            }
            p = field.end;
            ++assigned;
        } else if (conversion == 'f' && is_long) {
            p = skip_space(p);
            double value = 0.0;
            const char *end = read_double(p, width, &value, unfit);
            matching = end != nullptr;
            if (!matching) {
                *unfit = *unfit || is_unfit_word(p, width);
                break;
            }
            *va_arg(args, double *) = value;
            p = end;
            ++assigned;
        } else if (conversion == '[') {
            bool members[256];
            f = read_scan_set(f, members);
            if (f == nullptr) break;
            const char *start = p;
            for (int left = field_limit(width); left > 0 && members[static_cast<unsigned char>(*p)]; --left) ++p;
            matching = p != start;
            if (!matching) break;
            char *target = va_arg(args, char *);
            for (const char *c = start; c != p; ++c) *target++ = *c;
            *target = '\0';
            ++assigned;
        } else {
            break;
        }
    }
    return assigned;
}

} // namespace

int32_t SCAN_line(const char *text, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    bool unfit = false;
    int32_t assigned = scan(text, &unfit, format, args);
    va_end(args);
    return assigned;
}

int32_t SCAN_line_checked(const char *text, bool *unfit, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    int32_t assigned = scan(text, unfit, format, args);
    va_end(args);
    return assigned;
}
