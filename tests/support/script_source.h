// Script module files read from the source tree and wrapped the way the
// bootstrap runs their module section.
#pragma once
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

// The module section of a script file: the text before the first "---"
// line, or the whole text when it ends in a return statement; else empty.
inline std::string module_section(const std::string &text) {
  std::smatch m;
  if (std::regex_search(text, m, std::regex("\n\\s*---\\s*\n"))) return m.prefix();
  if (std::regex_search(text, std::regex("return\\s+[^;]+;?\\s*$"))) return text;
  return "";
}

// A source file below the source tree; empty when it cannot be read.
inline std::string read_source(const std::string &relative) {
  std::ifstream file(std::string(VANTREL_SOURCE_DIR) + "/" + relative);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A module section wrapped as the bootstrap wraps it: a function expression
// to be compiled strictly and called with the native module as this.
inline std::string module_function(const std::string &name, const std::string &section) {
  return "(function setup_" + name +
         "_module(){ var self = this; var $ = this; var exports = {}; "
         "var module = {exports: exports}; var define = undefined; " +
         section + "\n})";
}
