// Where the audit records of login mode go, and who they are about. A
// record is one line of key=value fields (see audit_records.hpp for the
// events and their fields); values are written by RecordLine, so no control
// byte or line break of a label, a job line or a terminal name reaches the
// log.
//
// Syslog (facility authpriv, ident menushell-loop) is the record to trust:
// the journal tells its records from anyone's `logger` by _UID and _EXE. A
// file target is the operator's own file (the session writes it with the
// operator's rights), for tests and single-user use.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "login/login_config.hpp"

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

// The login uid the kernel keeps for a session, from the text of
// /proc/self/loginuid; nullopt when it is unset (4294967295) or not a
// number.
std::optional<uid_t> login_uid_of(std::string_view text);

// The time that starts each record of a file target: RFC 3339 in UTC, to
// the millisecond ("2027-01-04T18:40:12.345Z").
std::string record_time(const timespec& t);

// Where records go. Not copyable: it owns the syslog connection.
class AuditLog {
 public:
  explicit AuditLog(AuditTarget target);
  ~AuditLog();
  AuditLog(const AuditLog&) = delete;
  AuditLog& operator=(const AuditLog&) = delete;

  // Writes one record. To syslog: one message at LOG_INFO (the daemon
  // stamps its time). To a file: the file opened for this record alone
  // (append, close-on-exec, no symbolic link followed, created 0600), the
  // time (record_time), a space, the line and its line end in one write.
  // Returns the errno of a failed file write, nullopt when it was written.
  std::optional<int> write(const std::string& line);

 private:
  AuditTarget target_;
};

}  // namespace ms::login
