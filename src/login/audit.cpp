#include "login/audit.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <syslog.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <ctime>

#include "dosfs/file_ops.hpp"

namespace ms::login {
namespace {

RecordLine head(const AuditIdentity& who, std::string_view event) {
  RecordLine r;
  r.add("session", who.session).add("user", who.user).add("uid", std::to_string(who.uid));
  r.add("event", event);
  return r;
}

std::string joined_lines(const std::vector<std::string>& lines) {
  std::string s;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) s += '\n';
    s += lines[i];
  }
  return s;
}

}  // namespace

std::string session_id() {
  unsigned char bytes[8];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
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
  if (b == std::string_view::npos || v.find(' ', b + 1) != std::string_view::npos) return {};
  const std::string_view address = v.substr(0, a), port = v.substr(a + 1, b - a - 1);
  if (address.empty() || address.size() > 64 || port.empty() || port.size() > 5) return {};
  for (char c : address)
    if (!std::isxdigit(static_cast<unsigned char>(c)) && c != '.' && c != ':') return {};
  for (char c : port)
    if (c < '0' || c > '9') return {};
  return SshClient{std::string(address), std::string(port)};
}

namespace audit {

std::string session_start(const AuditIdentity& who, std::string_view terminal,
                          std::string_view client_address, std::string_view client_port,
                          std::string_view menus, std::optional<std::string_view> dropped) {
  RecordLine r = head(who, "session_start");
  r.add("terminal", terminal).add("client", client_address).add("port", client_port);
  r.add("menus", menus);
  if (dropped) r.add("dropped", *dropped);
  return r.text();
}

std::string job_chosen(const AuditIdentity& who, std::string_view menu_file, std::string_view item,
                       std::string_view label, const std::vector<std::string>& job_lines) {
  RecordLine r = head(who, "job_chosen");
  r.add("menu", menu_file).add("item", item).add("label", label);
  r.add("job", joined_lines(job_lines));
  return r.text();
}

std::string job_end(const AuditIdentity& who, int status, std::string_view signal,
                    std::int64_t duration_ms) {
  RecordLine r = head(who, "job_end");
  if (signal.empty())
    r.add("status", std::to_string(status));
  else
    r.add("signal", signal);
  r.add("duration_ms", std::to_string(duration_ms));
  return r.text();
}

std::string program_started(const AuditIdentity& who, std::string_view program) {
  return head(who, "program_started").add("program", program).text();
}

std::string menu_failure(const AuditIdentity& who, std::string_view message) {
  return head(who, "menu_failure").add("message", message).text();
}

std::string refused(const AuditIdentity& who, std::string_view what, std::string_view why) {
  return head(who, "refused").add("what", what).add("why", why).text();
}

std::string idle_logout(const AuditIdentity& who, std::uint32_t timeout_seconds) {
  return head(who, "idle_logout").add("timeout_s", std::to_string(timeout_seconds)).text();
}

std::string session_end(const AuditIdentity& who, std::string_view how) {
  return head(who, "session_end").add("how", how).text();
}

}  // namespace audit

AuditLog::AuditLog(AuditTarget target) : target_(std::move(target)) {
  if (target_.kind == AuditTarget::Kind::syslog) openlog("menushell-loop", LOG_PID, LOG_AUTHPRIV);
}

AuditLog::~AuditLog() {
  if (target_.kind == AuditTarget::Kind::syslog) closelog();
}

std::optional<int> AuditLog::write(const std::string& line) {
  if (target_.kind == AuditTarget::Kind::syslog) {
    syslog(LOG_INFO | LOG_AUTHPRIV, "%s", line.c_str());
    return std::nullopt;
  }
  const FileOps& ops = host_file_ops();
  const int fd = ops.open(target_.file.c_str(),
                          O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
  if (fd < 0) return errno;
  FdGuard guard(ops, fd);
  const std::string record = line + "\n";
  // One write, so that records of sessions sharing the file never mix.
  ssize_t n;
  do {
    n = ops.write(fd, record.data(), record.size());
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  if (static_cast<std::size_t>(n) != record.size()) return ENOSPC;
  if (ops.close(guard.release()) != 0) return errno;
  return std::nullopt;
}

}  // namespace ms::login
