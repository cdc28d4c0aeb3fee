#include "glob/glob.h"
#include <cctype>
#include <cstring>

namespace {

// NO_MATCH_ANYWHERE: the text ran out, so no later start of a star can help.
// NO_MATCH_BEFORE_SLASH: a "/" stopped a single star; only a "**" may go on.
enum outcome { MATCHED, NO_MATCH, NO_MATCH_ANYWHERE, NO_MATCH_BEFORE_SLASH };

struct glob_run {
  const char *pattern;
  const char *text;
  bool pathname;
  bool period;
  bool wildstar;
};

struct posix_class {
  const char *name;
  int (*test)(int);
};

const posix_class posix_classes[] = {
    {"alnum", isalnum}, {"alpha", isalpha}, {"blank", isblank}, {"cntrl", iscntrl},
    {"digit", isdigit}, {"graph", isgraph}, {"lower", islower}, {"print", isprint},
    {"punct", ispunct}, {"space", isspace}, {"upper", isupper}, {"xdigit", isxdigit},
};

bool at_component_start(const glob_run &run, const char *t) { return t == run.text || t[-1] == '/'; }

bool hidden_here(const glob_run &run, const char *t) {
  return run.period && *t == '.' && at_component_start(run, t);
}

// Looks up "[:name:]" at p (p points at the first ':'); sets *end past "]".
// Returns the class test, or nullptr with *end unset when p holds no class.
int (*class_at(const char *p, const char **end, bool *unknown))(int) {
  const char *close = strstr(p + 1, ":]");
  if (!close) return nullptr;
  size_t len = static_cast<size_t>(close - (p + 1));
  *end = close + 2;
  for (const posix_class &c : posix_classes)
    if (strlen(c.name) == len && strncmp(c.name, p + 1, len) == 0) return c.test;
  *unknown = true;
  return nullptr;
}

enum set_result { SET_IN, SET_OUT, SET_UNTERMINATED, SET_MALFORMED };

// Tests c against the set whose body starts at p (just after "["); on a
// terminated set *end points at its closing "]".
set_result match_set(const char *p, unsigned char c, const char **end) {
  bool negate = *p == '!' || *p == '^';
  if (negate) p++;
  bool in = false;
  for (bool first = true;; first = false) {
    if (!*p) return SET_UNTERMINATED;
    if (*p == ']' && !first) break;
    if (p[0] == '[' && p[1] == ':') {
      const char *after = nullptr;
      bool unknown = false;
      int (*test)(int) = class_at(p + 1, &after, &unknown);
      if (unknown) return SET_MALFORMED;
      if (test) {
        if (test(c)) in = true;
        p = after;
        continue;
      }
    }
    unsigned char lo = static_cast<unsigned char>(*p);
    if (*p == '\\') {
      if (!*++p) return SET_UNTERMINATED;
      lo = static_cast<unsigned char>(*p);
    }
    p++;
    if (p[0] == '-' && p[1] && p[1] != ']') {
      p++;
      if (*p == '\\' && !*++p) return SET_UNTERMINATED;
      unsigned char hi = static_cast<unsigned char>(*p);
      p++;
      if (lo <= c && c <= hi) in = true;
    } else if (c == lo) {
      in = true;
    }
  }
  *end = p;
  return in != negate ? SET_IN : SET_OUT;
}

outcome match_from(const glob_run &run, const char *p, const char *t);

// p points at the first "*" of a run of stars.
outcome match_star(const glob_run &run, const char *p, const char *t) {
  const char *first = p;
  while (*p == '*') p++;
  bool doubled = p - first >= 2;
  bool whole_component = run.wildstar && doubled && (first == run.pattern || first[-1] == '/') &&
                         (*p == '\0' || *p == '/');
  bool crosses_slash = !run.pathname || whole_component;
  // "**/" may stand for no directory at all.
  if (whole_component && *p == '/') {
    outcome r = match_from(run, p + 1, t);
    if (r == MATCHED) return r;
  }
  for (;;) {
    outcome r = match_from(run, p, t);
    if (r == MATCHED || r == NO_MATCH_ANYWHERE) return r;
    if (r == NO_MATCH_BEFORE_SLASH && !crosses_slash) return r;
    if (!*t) return NO_MATCH_ANYWHERE;
    if (*t == '/' && !crosses_slash) return NO_MATCH_BEFORE_SLASH;
    if (hidden_here(run, t)) return NO_MATCH;
    t++;
  }
}

outcome match_from(const glob_run &run, const char *p, const char *t) {
  for (; *p; p++, t++) {
    if (*p == '*') return match_star(run, p, t);
    if (!*t) return NO_MATCH_ANYWHERE;
    unsigned char c = static_cast<unsigned char>(*t);
    switch (*p) {
      case '\\':
        if (!*++p) return NO_MATCH_ANYWHERE;
        if (*p != *t) return NO_MATCH;
        break;
      case '?':
        if ((run.pathname && c == '/') || hidden_here(run, t)) return NO_MATCH;
        break;
      case '[': {
        const char *end = nullptr;
        set_result s = match_set(p + 1, c, &end);
        if (s == SET_MALFORMED) return NO_MATCH_ANYWHERE;
        if (s == SET_UNTERMINATED) {
          // An open "[" is an ordinary character.
          if (c != '[') return NO_MATCH;
          break;
        }
        if (s == SET_OUT || (run.pathname && c == '/') || hidden_here(run, t)) return NO_MATCH;
        p = end;
        break;
      }
      default:
        if (*p != *t) return NO_MATCH;
    }
  }
  return *t ? NO_MATCH : MATCHED;
}

}  // namespace

bool glob_match(const char *pattern, const char *text, int flags) {
  if (!pattern || !text) return false;
  glob_run run{pattern, text, (flags & (GLOB_PATHNAME | GLOB_WILDSTAR)) != 0, (flags & GLOB_PERIOD) != 0,
               (flags & GLOB_WILDSTAR) != 0};
  return match_from(run, pattern, text) == MATCHED;
}
