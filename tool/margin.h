#ifndef SPECTCMP_TOOL_MARGIN_H
#define SPECTCMP_TOOL_MARGIN_H

// Reads the margin of error the way atoi reads a decimal integer: leading
// white space and one sign are accepted, reading stops at the first character
// that is not a digit, and a text without digits gives 0. A value beyond the
// range of int gives the nearest limit (INT_MIN or INT_MAX).
int parse_margin(const char* text);

#endif
