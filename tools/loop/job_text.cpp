/*
 * Cuts a job file at its first 0x1A byte to tell quit, job and incomplete apart, and builds a
 * job's bytes from its lines.
 */
#include "job_text.hpp"

namespace ms::loop {

namespace {

constexpr char kEndByte = 0x1A;

bool is_echo_off(std::string_view line) {
  constexpr std::string_view kEchoOff = "echo off";
  if (line.size() != kEchoOff.size()) return false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kEchoOff[i]) return false;
  }
  return true;
}

}  // namespace

JobText read_job_text(std::string_view bytes) {
  JobText out;
  const std::size_t end = bytes.find(kEndByte);
  // The default kind, incomplete, stands here, with an empty script.
  if (end == std::string_view::npos) return out;
  if (end == 0) {
    out.kind = JobText::Kind::quit;
    return out;
  }
  out.kind = JobText::Kind::job;
  for (const char c : bytes.substr(0, end))
    if (c != '\r' && c != '\0') out.script.push_back(c);
  const std::size_t lf = out.script.find('\n');
  // CR is already gone, so the sizes can match. Without a line feed lf is npos, and "ECHO OFF"
  // alone leaves an empty script.
  if (is_echo_off(std::string_view(out.script).substr(0, lf)))
    out.script.erase(0, lf == std::string::npos ? lf : lf + 1);
  return out;
}

std::string job_file_bytes(const std::vector<std::string>& lines) {
  std::string out = "ECHO OFF\r\n";
  for (const std::string& line : lines) out += line + "\r\n";
  // Even without lines this reads back as a job, not as quit.
  out.push_back(kEndByte);
  return out;
}

}  // namespace ms::loop
