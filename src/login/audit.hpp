// The audit records of login mode: one line of key=value fields per event,
// each starting with session=, user= and uid=, then event= and the event's
// own fields. Values are written by RecordLine, so no control byte or line
// break of a label, a job line or a terminal name reaches the log.
//
// Syslog (facility authpriv, ident menushell-loop) is the record to trust:
// the journal tells its records from anyone's `logger` by _UID and _EXE. A
// file target is the operator's own file (the session writes it with the
// operator's rights), for tests and single-user use.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "login/login_config.hpp"
#include "model/record_line.hpp"

namespace ms::login {

// Who a session's records are about.
struct AuditIdentity {
  std::string session;  // session_id()
  std::string user;
  uid_t uid = 0;
};

// A new session id: 16 lower-case hex digits from the kernel's random
// source (getrandom). Should it fail, the time and the process id stand in,
// so that records still tell sessions apart.
std::string session_id();

// The SSH client's address and port, from an SSH_CLIENT value
// ("ADDRESS PORT PORT"); both empty when there is none or it is not of
// that form.
struct SshClient {
  std::string address;
  std::string port;
};
SshClient ssh_client_of(const char* ssh_client);

// The records, each as its line (without a line end).
namespace audit {

// A session served: its terminal, the SSH client's address and port, the
// menu folder, and for a start through the login shell's front the names
// it dropped from the environment (`dropped`, as the front gave them:
// empty when it dropped none; no field without the front).
std::string session_start(const AuditIdentity& who, std::string_view terminal,
                          std::string_view client_address, std::string_view client_port,
                          std::string_view menus,
                          std::optional<std::string_view> dropped = std::nullopt);
// A job handed off: the menu file, the item's letter or key ("A", "F3", a
// typed path's last letter), its label and its job lines (joined by line
// breaks, which the record escapes).
std::string job_chosen(const AuditIdentity& who, std::string_view menu_file, std::string_view item,
                       std::string_view label, const std::vector<std::string>& job_lines);
// How a job ended: `signal` names the signal that ended it ("SIGKILL"),
// else `status` is its exit status.
std::string job_end(const AuditIdentity& who, int status, std::string_view signal,
                    std::int64_t duration_ms);
std::string program_started(const AuditIdentity& who, std::string_view program);
std::string menu_failure(const AuditIdentity& who, std::string_view message);
// A job or a login refused: what (the command, the job, the file) and why.
std::string refused(const AuditIdentity& who, std::string_view what, std::string_view why);
std::string idle_logout(const AuditIdentity& who, std::uint32_t timeout_seconds);
std::string session_end(const AuditIdentity& who, std::string_view how);

}  // namespace audit

// Where records go. Not copyable: it owns the syslog connection.
class AuditLog {
 public:
  explicit AuditLog(AuditTarget target);
  ~AuditLog();
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // Writes one record. To syslog: one message at LOG_INFO. To a file: the
  // file opened for this record alone (append, close-on-exec, no symbolic
  // link followed, created 0600), the line and its line end in one write.
  // Returns the errno of a failed file write, nullopt when it was written.
  std::optional<int> write(const std::string& line);

 private:
  AuditTarget target_;
};

}  // namespace ms::login
