// The causes of the error report that the other scenarios leave out: files
// that are folders or cannot be read, a folder the job file cannot be
// written to (and a job folder that mends it), and names of function-key
// entries left empty. Each case is one cause of the key table of causes in
// menushell(1).

#include <sys/wait.h>

#include "scenario.hpp"

namespace ms::test {
namespace {

// The menus of every case: an item job, a submenu, and function keys of the
// kinds that open files.
void write_menus(Scenario& s) {
  s.write_lines("MAIN.MNU", {"A,Job,JOB A", "B,Submenu,SUB.MNU", "1B,Key job,JOB F1",
                             "2S,Phones,PHONES.DIR", "3U,Key menu,SUB"});
  s.write_lines("SUB.MNU", {"A,Sub item,SUB JOB"});
  s.write_lines("MENU.HLP", {"Help"});
  s.write_file("PHONES.DIR", std::string(176, ' '));
}

struct Case {
  const char* what;
  std::function<void(Scenario&)> change;  // what differs from write_menus
  const char* keys;
  bool other_user;  // run as a user the folder's permissions bind
  Error error;
};

void make_folder(Scenario& s, const std::string& name) {
  std::filesystem::remove(s.dir() + "/" + name);
  std::filesystem::create_directory(s.dir() + "/" + name);
}
void unreadable(Scenario& s, const std::string& name) {
  chmod((s.dir() + "/" + name).c_str(), 0);
}
void read_only_folder(Scenario& s) {
  chmod(s.dir().c_str(), 0555);
}

const Case kCases[] = {
    {"an empty submenu", [](Scenario& s) { s.write_file("SUB.MNU", ""); }, " b{Enter}", false,
     Error::input_past_end},
    {"a U key with no name",
     [](Scenario& s) {
       s.write_lines("MAIN.MNU", {"A,Job,JOB", "1U,Menu,"});
     },
     " {F1}", false, Error::bad_file_number},
    {"an S key with no name",
     [](Scenario& s) {
       s.write_lines("MAIN.MNU", {"A,Job,JOB", "1S,Phones,"});
     },
     " {F1}", false, Error::bad_file_number},
    {"an E key with no name",
     [](Scenario& s) {
       s.write_lines("MAIN.MNU", {"A,Job,JOB", "1E,Program,"});
     },
     " {F1}", false, Error::bad_file_number},
    {"a submenu that is a folder", [](Scenario& s) { make_folder(s, "SUB.MNU"); }, " b{Enter}",
     false, Error::device_io_error},
    {"MENU.HLP a folder", [](Scenario& s) { make_folder(s, "MENU.HLP"); }, " ?", false,
     Error::device_io_error},
    {"a directory file that is a folder", [](Scenario& s) { make_folder(s, "PHONES.DIR"); },
     " {F2}", false, Error::device_io_error},
    {"MAIN.MNU unreadable", [](Scenario& s) { unreadable(s, "MAIN.MNU"); }, "", true,
     Error::device_io_error},
    {"MENU.HLP unreadable", [](Scenario& s) { unreadable(s, "MENU.HLP"); }, " ?", true,
     Error::device_io_error},
    {"a directory file unreadable", [](Scenario& s) { unreadable(s, "PHONES.DIR"); }, " {F2}", true,
     Error::device_io_error},
    {"a job, the folder read-only", read_only_folder, " {Enter}", true, Error::disk_write_protect},
    {"a key's job, the folder read-only", read_only_folder, " {F1}", true,
     Error::disk_write_protect},
    {"Esc at the top, the folder read-only", read_only_folder, " {Esc}", true,
     Error::disk_write_protect},
    {"Ctrl-C, the folder read-only", read_only_folder, " {C-C}", true, Error::disk_write_protect},
    {"a missing directory file, the folder read-only",
     [](Scenario& s) {
       std::filesystem::remove(s.dir() + "/PHONES.DIR");
       read_only_folder(s);
     },
     " {F2}", true, Error::disk_write_protect},
};

// How a run ended, as a number that passes through an exit status: the
// kind of end, or for a failure 10 more than its error.
int failed_with(Error e) {
  return 10 + static_cast<int>(e);
}
int encode(const Outcome& out) {
  return out.kind == Outcome::failed ? failed_with(out.error) : out.kind;
}

// Runs menushell on `dir` (NEXTJOB.BAT in `job_dir` when one is given) with
// `keys`, in a child process that is not root when `other_user` is set:
// permissions do not bind root. The encoded end, or -1 when no such user
// can be had.
int run_menu(const std::string& dir, const std::string& job_dir, const char* keys,
             bool other_user) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (other_user && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(99);
    ScriptedHost host;
    for (const KeyEvent& k : script_keys(keys)) host.key(k, 100);
    Console console(host, dir, job_dir);
    _exit(encode(outcome(run_to_end(console))));
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status)) return -2;
  return WEXITSTATUS(status) == 99 ? -1 : WEXITSTATUS(status);
}

TEST(ErrorCauses, EachEndsTheMenuWithItsReport) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Scenario s;
    write_menus(s);
    // The other user reads the folder and its files as anyone may.
    chmod(s.dir().c_str(), 0755);
    c.change(s);
    const int end = run_menu(s.dir(), "", c.keys, c.other_user);
    chmod(s.dir().c_str(), 0755);
    if (end == -1) FAIL() << "no other user to run as";
    EXPECT_EQ(end, failed_with(c.error));
    EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
  }
}

TEST(ErrorCauses, AJobFolderTakesTheJobOfAFolderThatCannotBeWritten) {
  // The loop gives menushell a job folder: only that one must be writable.
  Scenario s, jobs;
  write_menus(s);
  read_only_folder(s);
  chmod(jobs.dir().c_str(), 0777);
  for (const char* keys : {" {Enter}", " {F1}", " {Esc}"}) {
    SCOPED_TRACE(keys);
    const int end = run_menu(s.dir(), jobs.dir(), keys, true);
    if (end == -1) FAIL() << "no other user to run as";
    EXPECT_EQ(end, static_cast<int>(Outcome::ended));
    EXPECT_TRUE(jobs.exists("NEXTJOB.BAT"));
    EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
  }
  chmod(s.dir().c_str(), 0755);
}

}  // namespace
}  // namespace ms::test
