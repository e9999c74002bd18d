// What the checker's files share: severities, quoted bytes, names.
#include "check_basics.hpp"

#include <cstdio>

#include "menu/menu_file.hpp"

namespace ms::check {

const char* severity_name(Severity s) {
  switch (s) {
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
    case Severity::note:
      return "note";
  }
  return "error";
}

Severity severity_of(check::JobFinding::Level level) {
  switch (level) {
    case check::JobFinding::Level::error:
      return Severity::error;
    case check::JobFinding::Level::warning:
      return Severity::warning;
    case check::JobFinding::Level::note:
      return Severity::note;
  }
  return Severity::error;
}

// Bytes of a menu file as a quoted text for a message: control and non-ASCII
// bytes as \xNN, a long text shortened.
std::string quote(std::string_view text, std::size_t limit) {
  std::string s = "\"";
  std::size_t n = 0;
  for (char ch : text) {
    if (n++ == limit) {
      s += "...";
      break;
    }
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c > 126) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    } else {
      s += ch;
    }
  }
  return s + "\"";
}

std::string quote_error(Error e) {
  return std::string("\"") + error_message(e) + "\"";
}

// What menushell itself would end with where a tool-file call failed: a
// file too large to read whole as out of memory, one that is not a regular
// file as a device error, else its errno as the program maps it.
Error menushell_error(const std::optional<FileFailure>& failure, bool writing) {
  if (!failure) return Error::none;
  if (failure->stage == FileFailure::Stage::too_large) return Error::out_of_memory;
  if (failure->stage == FileFailure::Stage::not_regular) return Error::device_io_error;
  return error_from_errno(failure->err, writing);
}

std::string item_name(int i) {
  return std::string("item ") + static_cast<char>(64 + i);
}

std::string key_name(int k) {
  return std::string("F").append(std::to_string(k));
}

std::string leaf(const std::string& path) {
  return path.substr(path.rfind('/') + 1);
}

bool ends_with_mnu(const std::string& name) {
  return name.size() > 4 && upper_case(name.substr(name.size() - 4)) == ".MNU";
}

bool filler(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\0' || c == 26;
}

}  // namespace ms::check
