/*
 * Makes the values that tell sessions and clients apart, and writes finished record lines to
 * syslog or a file. The parsers take a text whole or not at all: one wrong character gives an
 * empty client or nullopt, never a part of the value. AuditLog keeps its syslog connection for as
 * long as it lives, while a file target is opened, appended to and closed within each write, so no
 * descriptor is held between records.
 */
#include "login/audit.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>

#include "dosfs/file_ops.hpp"

namespace ms::login {

std::string session_id() {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Replaces all eight bytes, also those getrandom did fill. Shifts bind tighter than ^, so the
  // nanoseconds are moved up 20 bits before the three values are mixed.
  if (got < sizeof bytes) {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const std::uint64_t v = static_cast<std::uint64_t>(ts.tv_sec) * 1000000007u ^
                            static_cast<std::uint64_t>(ts.tv_nsec) << 20 ^
                            static_cast<std::uint64_t>(getpid());
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(v >> (8 * i));
  }
  constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char b : bytes) {
    id += kHex[b >> 4];
    id += kHex[b & 15];
  }
  return id;
}

SshClient ssh_client_of(const char* ssh_client) {
  if (ssh_client == nullptr) return {};
  const std::string_view v(ssh_client);
  const std::size_t a = v.find(' ');
  const std::size_t b = a == std::string_view::npos ? a : v.find(' ', a + 1);
  // Exactly two spaces must be there. With them at 3 and 9, the address is the first 3 characters
  // and the port the 5 from 4 on.
  if (b == std::string_view::npos || v.find(' ', b + 1) != std::string_view::npos) return {};
  const std::string_view address = v.substr(0, a), port = v.substr(a + 1, b - a - 1);
  if (address.empty() || address.size() > 64 || port.empty() || port.size() > 5) return {};
  for (char c : address)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.' && c != ':') return {};
  for (char c : port)
    if (c < '0' || c > '9') return {};
  return SshClient{std::string(address), std::string(port)};
}

std::optional<uid_t> login_uid_of(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  // Ten digits hold the largest 32-bit number and cannot overflow the 64-bit sum.
  if (text.empty() || text.size() > 10) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  if (v >= 4294967295u) return std::nullopt;
  return static_cast<uid_t>(v);
}

std::string record_time(const timespec& t) {
  std::tm tm{};
  gmtime_r(&t.tv_sec, &tm);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(t.tv_nsec / 1000000));
  return text;
}

AuditLog::AuditLog(AuditTarget target) : target_(std::move(target)) {
  if (target_.kind == AuditTarget::Kind::syslog) openlog("menushell-loop", LOG_PID, LOG_AUTHPRIV);
}

AuditLog::~AuditLog() {
  if (target_.kind == AuditTarget::Kind::syslog) closelog();
}

std::optional<int> AuditLog::write(const std::string& line) {
  if (target_.kind == AuditTarget::Kind::syslog) {
    // The line goes in as an argument, so a % in a label is not read as a format.
    syslog(LOG_INFO | LOG_AUTHPRIV, "%s", line.c_str());
    return std::nullopt;
  }
  const FileOps& ops = host_file_ops();
  const int fd = ops.open(target_.file.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return errno;
  FdGuard guard(ops, fd);
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::string record = record_time(now) + " " + line + "\n";
  // One write, so that records of sessions sharing the file never mix.
  ssize_t n;
  do {
    n = ops.write(fd, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  // A short write counts as a full disk; the part that was written stays in the file.
  if (static_cast<std::size_t>(n) != record.size()) return ENOSPC;
  // Released first, so that the guard does not close the descriptor again and a failed close is
  // still reported.
  if (ops.close(guard.release()) != 0) return errno;
  return std::nullopt;
}

}  // namespace ms::login
