#pragma once

// Reads one command-line option described by format, e.g. "-name %s" or "-debug %c".
// The option name runs from the first '-' to the next blank; each '%' conversion takes the next
// argument after the option and stores it through the next pointer:
//   %c atoi into a char, %d atof into a double, %i atoi into an int, %l atol into an int,
//   %s the argument's own text into a char* (no copy), %x hexadecimal into an int.
// A conversion beyond the last argument stores a null pointer (%s) or 0.
// Returns 0 on a faulty format (message to standard error), 1 when the option is absent,
// 2 when it is present.
int ReadArg(int argc, char** argv, const char* format, ...);
