/*
 * Cuts a command into job lines, builds the bytes of a job file and reads such bytes back into a
 * script. job_file_bytes() and read_job_text() mirror each other: the first adds the ECHO OFF
 * line, line ends and end mark that the second strips.
 */
#include "handoff/job_file.hpp"

#include <algorithm>

#include "dosfs/text_format.hpp"

namespace ms {

namespace {

bool is_echo_off(std::string_view line) {
  constexpr std::string_view kWanted = kEchoOff;
  if (line.size() != kWanted.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kWanted[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<std::size_t> job_line_breaks(const Text& command) {
  // A batch file is run whole: its "+" signs are not line breaks.
  if (command.find(".BAT") != Text::npos) return {};
  std::vector<std::size_t> breaks;
  // Stepping past each hit is needed, as find() would otherwise return the same "+" forever.
  for (std::size_t plus = 0; (plus = command.find('+', plus)) != Text::npos; ++plus)
    breaks.push_back(plus);
  return breaks;
}

std::vector<Text> job_lines(const Text& command) {
  std::vector<Text> lines;
  std::size_t start = 0;
  // "AB+C" breaks at 2: "AB" is taken, start moves to 3, and "C" is added after the loop. "A++B"
  // keeps an empty middle line.
  for (const std::size_t plus : job_line_breaks(command)) {
    lines.push_back(command.substr(start, plus - start));
    start = plus + 1;
  }
  lines.push_back(command.substr(start));
  return lines;
}

std::string job_file_bytes(const std::vector<std::string>& lines) {
  std::string out = kEchoOff;
  out += kLineEnd;
  for (const std::string& line : lines) (out += line) += kLineEnd;
  out.push_back(kEndMark);
  return out;
}

std::optional<std::string> reported_job_file(const EndReport& report) {
  if (report.event == EndReport::Event::job) return job_file_bytes(report.lines);
  if (report.event == EndReport::Event::quit) return std::string(1, kEndMark);
  return std::nullopt;
}

std::vector<std::string> JobText::lines() const {
  std::vector<std::string> out;
  for (std::size_t at = 0; at < script.size();) {
    // Without a last LF, npos is cut to the script's size, so the tail still counts as a line. A
    // closing LF adds no empty line, unlike in split() of the end report.
    const std::size_t lf = std::min(script.find('\n', at), script.size());
    out.push_back(script.substr(at, lf - at));
    at = lf + 1;
  }
  return out;
}

JobText read_job_text(std::string_view bytes) {
  JobText out;
  const std::size_t end = bytes.find(kEndMark);
  if (end == std::string_view::npos) return out;
  if (end == 0) {
    out.kind = JobText::Kind::quit;
    return out;
  }
  out.kind = JobText::Kind::job;
  // CR must go before the first line is compared, since "ECHO OFF\r" would fail the length test.
  for (const char c : bytes.substr(0, end))
    if (c != '\r' && c != '\0') out.script.push_back(c);
  const std::size_t lf = out.script.find('\n');
  // With no LF the whole script is that line and npos erases it all; npos + 1 would wrap to 0 and
  // erase nothing.
  if (is_echo_off(std::string_view(out.script).substr(0, lf)))
    out.script.erase(0, lf == std::string::npos ? lf : lf + 1);
  return out;
}

}  // namespace ms
