/*
 * Runs an sshd of its own on a loopback port, with fresh keys, a configuration and, as root, a
 * throwaway account, and builds the argument lists with which ssh logs in to it. The constructor
 * goes through its steps in order and stops at the first that fails, leaving the reason in
 * problem_, which tests look at before they use the server. Its folder ties the steps together:
 * keys, configuration, log and pid files lie there, along with the names of what was made
 * elsewhere. The destructor removes these things; after a killed run, the next server started as
 * root finds the folder and does it instead. The free functions start programs and probe ports for
 * both the server and the tests.
 */
#include "sshd_fixture.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace ms::test {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// An absolute path, because sshd insists on being started by one and execv does not search PATH.
constexpr const char* kSshd = "/usr/sbin/sshd";
// As root, each server's folder is a new one here, named kFolderPrefix and
// six letters; it holds the files below, which name what the run made
// outside it.
constexpr const char* kRootFolders = "/run";
// remove_leftovers takes folders in /run with this prefix for those of test runs and may delete
// them, so nothing else there should use it.
constexpr const char* kFolderPrefix = "menushell-ssh-";
constexpr const char* kRunPid = "run.pid";
constexpr const char* kAccount = "account";
constexpr const char* kPamService = "pam_service";
// The PAM service of a server with PAM: kPamPrefix and a random name, as a
// file of /etc/pam.d.
const fs::path kPamFolder = "/etc/pam.d";
constexpr const char* kPamPrefix = "sshd-menushell-test-";

// A file that is missing or cannot be opened reads as an empty string.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool write_file(const std::string& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  // chmod gives the exact mode whatever the umask is, and fails when the file is not there because
  // it could not be made.
  return ::chmod(path.c_str(), mode) == 0;
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// Every folder from `path` up to / is writable by its owner only, as sshd's
// StrictModes wants of the folders that hold the authorized keys.
std::string loose_folder(fs::path path) {
  for (; !path.empty(); path = path.parent_path()) {
    struct stat st {};
    // 022 is the write bits of group and others: 0755 & 022 is 0 and passes, while 0775 & 022 is
    // 020 and the folder is returned. One that cannot be examined is returned as well.
    if (::stat(path.c_str(), &st) != 0 || (st.st_mode & 022) != 0) return path.string();
    // The parent of / is / itself, so without this the loop would not end.
    if (path == path.root_path()) break;
  }
  return "";
}

// "mst" and ten hex digits, two for each of the five bytes (0x0f gives "0f"); empty when the
// system gives no random bytes. The name starts with a letter and has no capitals, so it serves
// both as an account and in a PAM service name. remove_leftovers knows the accounts by "mst", so
// change both together.
std::string random_name() {
  unsigned char bytes[5] = {};
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) return "";
  std::string name = "mst";
  for (unsigned char b : bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    name.push_back(kHex[b >> 4]);
    name.push_back(kHex[b & 15]);
  }
  return name;
}

}  // namespace

std::string needs_root(const std::string& what) {
  return what +
         " needs root: the SSH tests make accounts of their own (run `ctest -L ssh` as "
         "root, or leave them out with `ctest -LE ssh`)";
}

// Binding with port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed before the return, so nothing reserves the port: use it soon. The result is 0
// on failure.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// Keeps trying to connect for up to 15 seconds, since the listener may still be starting, as with
// an ssh client that logs in before it forwards. An empty result means that the connection was
// made but brought no bytes; "(no listener)" means that none was made.
std::string read_through(int port, const std::string& hello) {
  const auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    std::string got;
    if (!hello.empty() && ::write(fd, hello.data(), hello.size()) < 0) got = "(write failed)";
    pollfd p{fd, POLLIN, 0};
    char buf[256];
    // Reading ends when the other side closes, or when nothing arrives for 5 seconds; the time
    // starts anew with each piece received.
    while (::poll(&p, 1, 5000) > 0) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return got;
  }
  return "(no listener)";
}

pid_t start_quiet(const std::vector<std::string>& argv) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    // _exit leaves out the exit handlers and the buffered output that the child copied from the
    // test process. The caller sees a failed exec only as status 127 from waitpid.
    _exit(127);
  }
  return pid;
}

// Returns the raw wait status, not the exit code: exit 1 comes back as 256, so take it apart with
// WIFEXITED and WEXITSTATUS. -1 means that the pipe or the fork failed or that the time ran out;
// in the last case `output` keeps what had arrived. argv[0] must be a path, as PATH is not
// searched.
int run_captured(const std::vector<std::string>& argv, std::string& output, int timeout_ms) {
  output.clear();
  int fds[2];
  // Both ends close at the exec, while the copies that dup2 makes on 1 and 2 stay open. The parent
  // closes its own write end below, or its read would never see the end of the output.
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
    ::dup2(fds[1], 1);
    ::dup2(fds[1], 2);
    ::setsid();
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    _exit(127);
  }
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    return -1;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  bool timed_out = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // A timeout or a signal leads back to the top, where the time left is worked out again.
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    // The end comes when the last holder of the write end closes it. A background process that
    // inherited the output therefore keeps the loop going after the command itself has ended.
    if (n <= 0) break;
    output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  // setsid made the child the leader of a group numbered as its pid, so the negative pid also
  // reaches the processes it started that stayed in that group.
  if (timed_out) ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return timed_out ? -1 : status;
}

namespace {

std::string first_line(const fs::path& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Ends whatever the account still runs, then removes it with its home.
void remove_account(const std::string& user) {
  std::string ignored;
  run_captured({"/usr/bin/pkill", "-KILL", "-u", user}, ignored);
  run_captured({"/usr/sbin/userdel", "-r", "-f", user}, ignored);
}

// The folders in kRootFolders of runs that ended without removing them (a
// test process killed), and what they name: the account, the PAM service
// file. A folder of a run still going, or one so new that it has no pid
// yet, stays.
void remove_leftovers() {
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(kRootFolders, ec)) {
    const std::string name = e.path().filename().string();
    // is_directory follows symbolic links, so links are ruled out by a question of their own.
    if (!name.starts_with(kFolderPrefix) || !e.is_directory(ec) || e.is_symlink(ec)) continue;
    const std::string pid_text = first_line(e.path() / kRunPid);
    if (pid_text.empty()) {
      const auto age = fs::file_time_type::clock::now() - fs::last_write_time(e.path(), ec);
      if (ec || age < std::chrono::minutes(1)) continue;
    } else {
      const long pid = std::atol(pid_text.c_str());
      // Signal 0 only asks whether the process exists. ESRCH alone proves that it is gone; EPERM
      // would mean that it runs under another user. Zero and negative numbers stand for process
      // groups and are skipped first.
      if (pid <= 0 || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    }
    // Its sshd still listens when nothing stopped it.
    const std::string sshd = first_line(e.path() / "sshd.pid");
    if (const long pid = std::atol(sshd.c_str()); pid > 0) {
      // The pid may belong to another program by now, so it gets the signal only if its command
      // line names this folder's configuration.
      const std::string cmdline = read_file("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.find(e.path().string() + "/sshd_config") != std::string::npos)
        ::kill(static_cast<pid_t>(pid), SIGTERM);
    }
    const std::string account = first_line(e.path() / kAccount);
    // The names come from files, so only one with the tests' own prefix, and for an account one
    // that exists, is acted on. The check for '/' below keeps the removal inside /etc/pam.d.
    if (account.starts_with("mst") && ::getpwnam(account.c_str()) != nullptr)
      remove_account(account);
    const std::string service = first_line(e.path() / kPamService);
    if (service.starts_with(kPamPrefix) && service.find('/') == std::string::npos)
      fs::remove(kPamFolder / service, ec);
    // The folder goes last: if this run is killed on the way, the next one still finds the names
    // in it.
    fs::remove_all(e.path(), ec);
  }
}

}  // namespace

SshServer::SshServer(Options options) {
  if (::access(kSshd, X_OK) != 0) {
    problem_ = "no sshd (scripts/install-deps installs openssh-server)";
    return;
  }
  if (options.use_pam && ::geteuid() != 0) {
    problem_ = needs_root("sshd with PAM and a service file of its own");
    return;
  }
  // The order matters: make_folder gives the place the others write in, make_user the name that
  // the key file and the configuration use, and use_pam changes sshd_ before write_files checks
  // the configuration with it and start runs it.
  if (!make_folder() || !make_user(options.login_shell) || (options.use_pam && !use_pam()) ||
      !write_files(options) || !start())
    return;
}

SshServer::~SshServer() {
  // start sets pid_ to -1 once it has reaped an sshd that ended early, so no signal goes to a pid
  // that may have been reused.
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // own_user_ is set only after useradd has succeeded; without root, user_ is the tester's own
  // account and must stay.
  if (own_user_) remove_account(user_);
  if (!pam_service_.empty()) {
    std::error_code ec;
    fs::remove(kPamFolder / pam_service_, ec);
  }
  if (!folder_.empty()) {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
}

// The steps fail with `return problem_ = text, false`: the comma stores the reason first and then
// returns false.
bool SshServer::make_folder() {
  if (::geteuid() == 0) {
    remove_leftovers();
    std::string tmpl = std::string(kRootFolders) + "/" + kFolderPrefix + "XXXXXX";
    // mkdtemp writes the six letters into the string itself and makes the folder with mode 0700.
    // The chmod to 0755 below opens it, since sshd reads the authorized keys with the account's
    // rights.
    if (::mkdtemp(tmpl.data()) == nullptr)
      return problem_ = "cannot make a folder in " + std::string(kRootFolders), false;
    folder_ = tmpl;
    // The run's pid first, whole or not at all: a folder without one is
    // another run's that is still being made.
    const std::string pid = folder_ + "/" + kRunPid;
    if (!write_file(pid + ".new", std::to_string(::getpid()) + "\n", 0644) ||
        ::rename((pid + ".new").c_str(), pid.c_str()) != 0)
      return problem_ = "cannot write in " + folder_, false;
  } else {
    // Without root the account is the test user's own, and so may the
    // folder be: in the build tree.
    std::string tmpl = std::string(PROJECT_BINARY_DIR) + "/sshd-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr)
      return problem_ = "cannot make a folder for the server in " PROJECT_BINARY_DIR, false;
    folder_ = tmpl;
  }
  ::chmod(folder_.c_str(), 0755);
  if (const std::string loose = loose_folder(folder_); !loose.empty())
    return problem_ = loose + " is writable by group or others: sshd's StrictModes refuses keys " +
                      "there" + (::geteuid() == 0 ? "" : " (as root the keys are in /run)"),
           false;
  return true;
}

bool SshServer::make_user(const std::string& shell) {
  if (::geteuid() != 0) {
    // Without root no account can be made, so the tests log in as the user who runs them and
    // `shell` is not used.
    const passwd* pw = ::getpwuid(::getuid());
    if (!pw) return problem_ = "the user running the tests has no passwd entry", false;
    user_ = pw->pw_name;
    home_ = pw->pw_dir;
    return true;
  }
  user_ = random_name();
  std::string out;
  // Named before it is made, so that a run killed from here on leaves it
  // to the next run to remove.
  if (user_.empty() || !write_file(folder_ + "/" + kAccount, user_ + "\n", 0644))
    return problem_ = "cannot name the account in " + folder_, false;
  if (run_captured({"/usr/sbin/useradd", "-m", "-K", "UMASK=022", "-s", shell, user_}, out) != 0)
    return problem_ = "useradd failed: " + out, false;
  // Set before usermod runs, so that the destructor removes the account even if that step fails.
  own_user_ = true;
  if (const passwd* pw = ::getpwnam(user_.c_str())) home_ = pw->pw_dir;
  // A locked password ("!") would make sshd refuse the key too.
  if (run_captured({"/usr/sbin/usermod", "-p", "*", user_}, out) != 0)
    return problem_ = "usermod failed: " + out, false;
  return true;
}

bool SshServer::use_pam() {
  // sshd names its PAM service after the program it was started as: a
  // link of the server's own name to sshd, and the system's sshd stack
  // under that name. PAM takes service names in lower case only.
  const fs::path shipped = kPamFolder / "sshd";
  if (!fs::is_regular_file(shipped))
    return problem_ = shipped.string() + " is missing (openssh-server installs it)", false;
  const std::string name = random_name();
  if (name.empty()) return problem_ = "no random name for the PAM service", false;
  pam_service_ = kPamPrefix + name;
  // Named before it is made, as the account.
  if (!write_file(folder_ + "/" + kPamService, pam_service_ + "\n", 0644))
    return problem_ = "cannot write in " + folder_, false;
  const fs::path service = kPamFolder / pam_service_;
  std::error_code ec;
  // Never over a file that is there already: it is not ours to remove.
  if (!fs::copy_file(shipped, service, ec)) {
    // Both records of the name must go: the destructor deletes the file named in pam_service_, and
    // remove_leftovers the one named in the folder.
    pam_service_.clear();
    fs::remove(folder_ + "/" + kPamService, ec);
    return problem_ = "cannot copy " + shipped.string() + " to " + service.string(), false;
  }
  ::chmod(service.c_str(), 0644);
  sshd_ = folder_ + "/" + pam_service_;
  // The link lies in the server's folder and is removed with it. Started as
  // <folder>/sshd-menushell-test-mst..., sshd asks PAM for the service of that last part.
  fs::create_symlink(kSshd, sshd_, ec);
  if (ec) return problem_ = "cannot link " + sshd_ + " to sshd: " + ec.message(), false;
  return true;
}

bool SshServer::write_files(const Options& options) {
  std::string out;
  for (const char* key : {"host_key", "client_key"}) {
    if (run_captured({"/usr/bin/ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-C",
                      "menushell-test", "-f", folder_ + "/" + key},
                     out) != 0)
      return problem_ = std::string("ssh-keygen failed: ") + out, false;
  }
  const std::string keys = folder_ + "/keys";
  ::mkdir(keys.c_str(), 0755);
  // Needs the client_key.pub that ssh-keygen has just written and the keys folder made above.
  if (!set_key_options("")) return problem_ = "cannot write the authorized key", false;
  if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);  // sshd's privilege separation folder

  port_ = free_port();
  std::ostringstream c;
  c << "Port " << port_ << "\nListenAddress 127.0.0.1\nAddressFamily inet\n"
    << "HostKey " << folder_ << "/host_key\nPidFile " << folder_ << "/sshd.pid\n"
    << "UsePAM " << (options.use_pam ? "yes" : "no") << "\nStrictModes yes\n"
    << "AuthorizedKeysFile " << keys << "/%u\nAuthenticationMethods publickey\n"
    << "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
    << "PermitUserEnvironment no\nAllowUsers " << user_ << "\nLogLevel VERBOSE\n"
    << "Subsystem sftp " << options.sftp << "\n";
  // These lines must come before Match, because what follows it holds for the matched user only.
  // For a keyword such as StrictModes sshd keeps the first value it reads, so a line here does not
  // replace one set above.
  for (const std::string& line : options.global_lines) c << line << "\n";
  c << "Match User " << user_ << "\n";
  for (const std::string& line : options.match_lines) c << "  " << line << "\n";
  if (!write_file(folder_ + "/sshd_config", c.str(), 0644))
    return problem_ = "cannot write sshd_config", false;
  // With -t sshd only checks the configuration and the keys, so a mistake in a test's own lines is
  // reported with sshd's message instead of as a server that never listens.
  if (run_captured({sshd_, "-t", "-f", folder_ + "/sshd_config"}, out) != 0)
    return problem_ = "sshd -t refuses the configuration: " + out, false;
  return true;
}

// Options stand before the key on the same line: "restrict" gives "restrict ssh-ed25519 ...". sshd
// reads the file at each login, so a test may change them while the server runs. The file is named
// after the user because AuthorizedKeysFile ends in %u.
bool SshServer::set_key_options(const std::string& options) {
  const std::string line = options.empty() ? public_key() : options + " " + public_key();
  return write_file(folder_ + "/keys/" + user_, line, 0644);
}

std::string SshServer::public_key() const {
  return read_file(folder_ + "/client_key.pub");
}

bool SshServer::start() {
  const std::string config = folder_ + "/sshd_config";
  const std::string logfile = folder_ + "/sshd.log";
  // -D keeps sshd in the foreground, so pid_ is the server itself and not a parent that exits at
  // once.
  pid_ = start_quiet({sshd_, "-D", "-f", config, "-E", logfile});
  if (pid_ < 0) return problem_ = "cannot start sshd", false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (accepts(port_)) return true;
    int status = 0;
    // Notices an sshd that has ended, for example because its port was taken, without waiting out
    // the 10 seconds. One that runs but does not listen keeps its pid_, and the destructor stops
    // it.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return problem_ = "sshd ended at start: " + log(), false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return problem_ = "sshd does not listen: " + log(), false;
}

// Keeps the tester's own ssh setup out: no configuration files, no keys but this one, no
// remembered hosts, as each server has a new host key. BatchMode makes ssh fail rather than wait
// for an answer. ssh keeps the first value of an option, so an `extra` of "-o LogLevel=DEBUG" does
// not override the one here.
std::vector<std::string> SshServer::client_args(const std::vector<std::string>& extra) const {
  std::vector<std::string> args = {"-F", "/dev/null",
                                   "-i", folder_ + "/client_key",
                                   "-p", std::to_string(port_),
                                   "-o", "StrictHostKeyChecking=no",
                                   "-o", "UserKnownHostsFile=/dev/null",
                                   "-o", "BatchMode=yes",
                                   "-o", "LogLevel=ERROR",
                                   "-o", "IdentitiesOnly=yes"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

// ssh joins the words of `command` with spaces and sends them as one line, so {"echo", "$(id)"}
// arrives as echo $(id), unquoted. Options at its start, as in {"-t", "bash"}, are still read by
// the client itself.
std::vector<std::string> SshServer::login_args(const std::vector<std::string>& extra,
                                               const std::vector<std::string>& command) const {
  std::vector<std::string> args = client_args(extra);
  args.push_back(user_ + "@127.0.0.1");
  args.insert(args.end(), command.begin(), command.end());
  return args;
}

// sshd adds to this file while it runs, so a later call may return more.
std::string SshServer::log() const {
  return read_file(folder_ + "/sshd.log");
}

}  // namespace ms::test
