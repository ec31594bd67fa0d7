// Wildcard patterns that match names whatever the case of their letters.
#include "cli/case_blind_pattern.h"

#include <optional>

namespace sondrel {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char other_case(char c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c - 'A' + 'a');
}

std::string either_case(char letter) { return std::string{'[', letter, other_case(letter), ']'}; }

// The bracket expression that starts at `open`, letters in either case, and the
// index just past it; nothing when it is not closed, and so a plain '['.
std::optional<std::pair<std::string, std::size_t>> blind_bracket(std::string_view pattern,
                                                                 std::size_t open) {
  std::size_t i = open + 1;
  std::string head = "[";
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) {
    head += pattern[i++];
  }
  std::string members;  // as written
  std::string swapped;  // the letters among them in the other case
  bool first = true;
  while (i < pattern.size() && (pattern[i] != ']' || first)) {
    first = false;
    if (pattern.substr(i, 2) == "[:") {
      const std::size_t end = pattern.find(":]", i + 2);
      if (end == std::string_view::npos) return std::nullopt;
      members += pattern.substr(i, end + 2 - i);
      i = end + 2;
      continue;
    }
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      members += pattern.substr(i, 2);
      if (is_letter(pattern[i + 1])) swapped += other_case(pattern[i + 1]);
      i += 2;
      continue;
    }
    members += pattern[i];
    // A range keeps its shape in the other case: a-c gives A-C.
    if (is_letter(pattern[i])) {
      swapped += other_case(pattern[i]);
    } else if (pattern[i] == '-' && !swapped.empty() && i + 1 < pattern.size() &&
               is_letter(pattern[i + 1])) {
      swapped += '-';
    }
    ++i;
  }
  if (i >= pattern.size()) return std::nullopt;
  return std::pair{head + members + swapped + "]", i + 1};
}

}  // namespace

std::string case_blind_pattern(std::string_view pattern) {
  std::string blind;
  for (std::size_t i = 0; i < pattern.size();) {
    const char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      blind += is_letter(pattern[i + 1]) ? either_case(pattern[i + 1])
                                         : std::string(pattern.substr(i, 2));
      i += 2;
    } else if (c == '[') {
      if (auto bracket = blind_bracket(pattern, i)) {
        blind += bracket->first;
        i = bracket->second;
      } else {
        // An unclosed '[' stands for itself. Left bare, it would open a
        // bracket that the first letter's own brackets close.
        blind += "\\[";
        ++i;
      }
    } else {
      blind += is_letter(c) ? either_case(c) : std::string(1, c);
      ++i;
    }
  }
  return blind;
}

}  // namespace sondrel
