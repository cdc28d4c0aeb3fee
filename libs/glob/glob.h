// Glob matching of texts and paths, with "**" components, bracket sets,
// POSIX classes and backslash escapes. Case-sensitive.
#pragma once

// "*", "?" and sets do not match "/".
const int GLOB_PATHNAME = 0x02;
// A "." that starts the text or follows a "/" needs a literal "." in the pattern.
const int GLOB_PERIOD = 0x04;
// A whole "**" component matches any number of directories; implies GLOB_PATHNAME.
const int GLOB_WILDSTAR = 0x40;

// True when pattern matches the whole of text under flags.
bool glob_match(const char *pattern, const char *text, int flags);
