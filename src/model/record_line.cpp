/*
 * Turns key=value pairs into one line of text and reads such a line back. The writer quotes a
 * value only when it has to, and the parser picks its reader from the first character after '=',
 * so both must agree on which bytes need quotes. The readers advance the parser's own position
 * `at` to just behind the value. One malformed part rejects the whole line.
 */
#include "model/record_line.hpp"

namespace ms {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Space is left out because it ends a bare value.
bool printable(unsigned char b) {
  return b > 0x20 && b < 0x7F;
}

bool bare(std::string_view value) {
  // An empty value needs quotes, since read_bare refuses a value of no characters.
  if (value.empty()) return false;
  for (unsigned char b : value)
    if (!printable(b) || b == '"' || b == '\\' || b == '=') return false;
  return true;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Reads a quoted value starting after its opening quote; `at` ends after the
// closing one.
std::optional<std::string> read_quoted(std::string_view line, std::size_t& at) {
  std::string out;
  while (at < line.size()) {
    const char c = line[at++];
    if (c == '"') return out;
    if (c != '\\') {
      if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E)
        return std::nullopt;
      out.push_back(c);
      continue;
    }
    if (at >= line.size()) return std::nullopt;
    const char e = line[at++];
    if (e == '\\' || e == '"') {
      out.push_back(e);
    } else if (e == 'x' && at + 2 <= line.size() && hex_digit(line[at]) >= 0 &&
               hex_digit(line[at + 1]) >= 0) {
      // Both digits were checked above: \x1b gives 1 * 16 + 11 = 27.
      out.push_back(static_cast<char>(hex_digit(line[at]) * 16 + hex_digit(line[at + 1])));
      at += 2;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<std::string> read_bare(std::string_view line, std::size_t& at) {
  const std::size_t start = at;
  while (at < line.size() && line[at] != ' ') {
    const unsigned char b = static_cast<unsigned char>(line[at]);
    if (!printable(b) || b == '"' || b == '\\' || b == '=') return std::nullopt;
    ++at;
  }
  if (at == start) return std::nullopt;
  return std::string(line.substr(start, at - start));
}

}  // namespace

std::string record_value(std::string_view value) {
  if (bare(value)) return std::string(value);
  std::string out = "\"";
  // Unsigned, so that b >> 4 stays within 0 to 15 for bytes from 0x80 up: 0xE9 is written as \xe9.
  for (unsigned char b : value) {
    if (b == '\\' || b == '"') {
      out.push_back('\\');
      out.push_back(static_cast<char>(b));
    } else if (b < 0x20 || b > 0x7E) {
      out += "\\x";
      out.push_back(kHex[b >> 4]);
      out.push_back(kHex[b & 15]);
    } else {
      out.push_back(static_cast<char>(b));
    }
  }
  out.push_back('"');
  return out;
}

RecordLine& RecordLine::add(std::string_view key, std::string_view value) {
  if (!text_.empty()) text_.push_back(' ');
  text_.append(key);
  text_.push_back('=');
  text_ += record_value(value);
  return *this;
}

std::optional<std::vector<RecordLine::Field>> RecordLine::parse(std::string_view line) {
  std::vector<Field> fields;
  std::size_t at = 0;
  while (at < line.size()) {
    // Exactly one space separates fields: a second one would become part of the next key and fail
    // its check, and a trailing one leaves no '=' to find.
    if (!fields.empty()) {
      if (line[at] != ' ') return std::nullopt;
      ++at;
    }
    const std::size_t eq = line.find('=', at);
    if (eq == std::string_view::npos || eq == at) return std::nullopt;
    std::string key(line.substr(at, eq - at));
    // add does not check keys, so one with a digit or a capital makes a line that is refused here.
    for (char c : key)
      if (!(c >= 'a' && c <= 'z') && c != '_') return std::nullopt;
    at = eq + 1;
    std::optional<std::string> value;
    if (at < line.size() && line[at] == '"') {
      ++at;
      value = read_quoted(line, at);
    } else {
      value = read_bare(line, at);
    }
    if (!value) return std::nullopt;
    fields.emplace_back(std::move(key), std::move(*value));
  }
  return fields;
}

std::optional<std::string> field_value(const std::vector<RecordLine::Field>& fields,
                                       std::string_view key) {
  // parse keeps repeated keys, so the earliest one wins.
  for (const auto& [k, v] : fields)
    if (k == key) return v;
  return std::nullopt;
}

}  // namespace ms
