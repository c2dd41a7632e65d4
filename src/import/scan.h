// A small formatted scanner for one line of text, with the same behaviour on
// every platform the library is built for, whatever the host's locale.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define POLYMESH_SCANF(fmt, args) __attribute__((format(scanf, fmt, args)))
#else
#define POLYMESH_SCANF(fmt, args)
#endif

// Reads values from text as format describes and returns the number of
// values it assigned (0 when the first one fails; never negative).
//
// Format elements:
// - a blank (space, tab, newline, ...) matches any run of white space in the
//   text, including none; a run of blanks counts as one;
// - "%d" reads an optional sign and decimal digits into an int32_t, "%u" the
//   same into a uint32_t (a minus sign negates modulo 2^32); both skip white
//   space first, and a value beyond the type's range saturates at its limit;
// - "%lf" reads a decimal number (optional sign, digits with an optional
//   point, optional exponent) into a double after skipping white space; a
//   number beyond the range of a double, and the words inf and nan, do not
//   match;
// - "%[set]" and "%[^set]" read one or more characters that are (not) in the
//   set into a char array and terminate it; they skip no white space. The set
//   lists its characters one by one (a ']' right after '[' or '^' belongs to
//   it; '-' is an ordinary character). Without a width the whole matching
//   run is stored, so the array must hold the rest of the text;
// - a decimal width after '%' limits the characters a conversion reads
//   ("%11[^\"\n]" stores at most 11 characters and the terminator);
// - "%%" matches a percent sign; any other character must equal the next
//   character of the text.
// The scan stops at the first element that does not match, at the end of the
// text and at an unknown conversion; values after that point are left as
// they were.
int32_t SCAN_line(const char *text, const char *format, ...) POLYMESH_SCANF(2, 3);

// SCAN_line that also sets *unfit when the scan stopped at a "%lf" whose
// text is a number no double holds: a decimal number beyond the range of a
// double (1e309, 1e-400) or the words inf and nan (any letter case, after an
// optional sign); otherwise *unfit is false.
int32_t SCAN_line_checked(const char *text, bool *unfit, const char *format, ...) POLYMESH_SCANF(3, 4);
