// Audit records: the fields of each event in order, values escaped so that
// no control byte reaches the log, the file target's modes, times and
// refusals, login uids, the trail of menu folders, and session ids.
#include "login/audit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "login/audit_records.hpp"

namespace ms::login {
namespace {

using namespace audit;

// Checks the text of audit records and the places AuditLog writes them to. Some tests build an
// event's value, pass it with kWho to record() and compare the resulting line; others run a table
// of inputs through one helper, such as record_time or ssh_client_of. Tests that need a real file
// use the AuditFile fixture, which gives them a temporary folder. A file target puts the time of
// writing before each record, so those tests strip it with without_times or match it with kTime
// before they compare.
const AuditIdentity kWho{"0123456789abcdef", "opuser", 1001};

TEST(Audit, EachEventsFields) {
  struct Case {
    std::string record;
    const char* expected;
  };
  // The head comes from kWho and is the same for each case, so the table lists only what follows
  // it. A change to kWho has to be made here too, and in the menus_changed test below, which
  // spells the whole line out.
  const std::string head = "session=0123456789abcdef user=opuser uid=1001 ";
  // An empty string and an absent optional differ: an empty client is written as client="", while
  // std::nullopt leaves its field out altogether. A value with a space in it is put in double
  // quotes, and the newline that joins two job lines is written as \x0a.
  const Case cases[] = {
      {record(kWho, SessionStart{"/dev/pts/3", "192.0.2.7", "50022", "/srv/menus", "/srv/m.2",
                                 std::nullopt, std::nullopt, std::nullopt}),
       "event=session_start terminal=/dev/pts/3 client=192.0.2.7 port=50022 menus=/srv/menus "
       "menus_real=/srv/m.2"},
      {record(kWho, SessionStart{"/dev/tty1", "", "", "/srv/menus", "/srv/menus", std::nullopt,
                                 std::nullopt, std::nullopt}),
       "event=session_start terminal=/dev/tty1 client=\"\" port=\"\" menus=/srv/menus "
       "menus_real=/srv/menus"},
      // Reached through su: who logged in first.
      {record(kWho, SessionStart{"/dev/pts/3", "", "", "/m", "/m", 1000u, "admin", std::nullopt}),
       "event=session_start terminal=/dev/pts/3 client=\"\" port=\"\" menus=/m menus_real=/m "
       "login_uid=1000 login_user=admin"},
      // Started through the front: the names it dropped, none included.
      {record(kWho, SessionStart{"/dev/pts/3", "", "", "/m", "/m", std::nullopt, std::nullopt,
                                 "LD_PRELOAD,GLIBC_TUNABLES"}),
       "event=session_start terminal=/dev/pts/3 client=\"\" port=\"\" menus=/m menus_real=/m "
       "dropped=LD_PRELOAD,GLIBC_TUNABLES"},
      {record(kWho, SessionStart{"/dev/pts/3", "", "", "/m", "/m", std::nullopt, std::nullopt, ""}),
       "event=session_start terminal=/dev/pts/3 client=\"\" port=\"\" menus=/m menus_real=/m "
       "dropped=\"\""},
      {record(kWho, MenusChanged{"/srv/menus", "/srv/menus.2"}),
       "event=menus_changed menus=/srv/menus menus_real=/srv/menus.2"},
      {record(kWho,
              JobChosen{"SALES.MNU", "B", "Monthly report", job_text({"ECHO OFF", "report -m"})}),
       "event=job_chosen menu=SALES.MNU item=B label=\"Monthly report\" "
       "job=\"ECHO OFF\\x0areport -m\""},
      {record(kWho, JobEnd{3, std::nullopt, 1250}), "event=job_end status=3 duration_ms=1250"},
      {record(kWho, JobEnd{std::nullopt, "SIGINT", 40}),
       "event=job_end signal=SIGINT duration_ms=40"},
      {record(kWho, ProgramStarted{"ROLVEK.EXE"}), "event=program_started program=ROLVEK.EXE"},
      {record(kWho, MenuFailure{"File not found"}),
       "event=menu_failure message=\"File not found\""},
      {record(kWho, Refused{"-c id", "a command other than the menus was asked for", std::nullopt,
                            std::nullopt}),
       "event=refused what=\"-c id\" why=\"a command other than the menus was asked for\""},
      {record(kWho, Refused{"id", "asked", "192.0.2.7", "50022"}),
       "event=refused what=id why=asked client=192.0.2.7 port=50022"},
      {record(kWho, IdleLogout{900u}), "event=idle_logout timeout_s=900"},
      {record(kWho, SessionEnd{"quit"}), "event=session_end how=quit"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.record, head + k.expected);
}

TEST(Audit, HostileValuesStayOnOneLineOfPrintableAscii) {
  // The label holds a terminal escape sequence, a line break, text shaped like the head of another
  // record, and a byte above ASCII. Written raw, its line break would split the record in two.
  const std::string label = "Pay\x1b]0;owned\a\r\nsession=forged user=root \x81";
  const std::string r = record(kWho, JobChosen{"MAIN.MNU", "A", label, job_text({"rm -rf /\r"})});
  // As unsigned char a stray 0x81 is reported as 129 rather than as a negative number. The bounds
  // also shut out newline and DEL.
  for (unsigned char b : r) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << int(b);
  const auto fields = RecordLine::parse(r);
  // Reading the record back must return the original bytes, so escaping loses nothing, and session
  // and user must still be those of kWho rather than the ones spelled inside the label. The
  // assertion stops the test before an empty result is dereferenced.
  ASSERT_TRUE(fields);
  EXPECT_EQ(field_value(*fields, "session"), kWho.session);
  EXPECT_EQ(field_value(*fields, "user"), "opuser");
  EXPECT_EQ(field_value(*fields, "label"), label);
  EXPECT_EQ(field_value(*fields, "job"), "rm -rf /\r");
}

// The time that starts a record of a file target.
const std::string kTime = "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}Z";

// A file's records without the time each starts with; a line without one
// is kept whole, so that the comparison fails.
std::string without_times(const std::string& text) {
  // $1 puts back the newline the pattern took in, so only the time and the space after it go: two
  // lines "TIME a" and "TIME b" become "a" and "b", still on lines of their own.
  return std::regex_replace(text, std::regex("(^|\n)" + kTime + " "), "$1");
}

// Googletest makes a new fixture object for each test, so each one starts with an empty folder of
// its own and no audit file is carried over.
class AuditFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the six X, so this has to be a writable array, and dir_
    // can be set only after the call.
    char tmpl[] = "/tmp/ms-audit-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Gives an empty string also for a file that cannot be opened, so an empty result alone does not
  // show that the file exists.
  std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string dir_;
};

TEST_F(AuditFile, AppendsOneLinePerRecordCreated0600) {
  const std::string path = dir_ + "/audit";
  const std::string start = record(kWho, SessionStart{"/dev/pts/1", "", "", "/m", "/m",
                                                      std::nullopt, std::nullopt, std::nullopt});
  const std::string end = record(kWho, SessionEnd{"quit"});
  // With the mask cleared, the mode checked below is the one the log asks for. A mask of 077 would
  // turn a requested 0666 into 0600 and hide the difference.
  const mode_t old = umask(0);
  {
    AuditLog log(AuditTarget{AuditTarget::Kind::file, path});
    // write() returns an errno value on failure and an empty optional on success, hence
    // EXPECT_FALSE for a record that was written.
    EXPECT_FALSE(log.write(start));
    EXPECT_FALSE(log.write(end));
  }
  // The mask belongs to the whole process, so it is put back before the assertions that could end
  // the test early.
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(without_times(read(path)), start + "\n" + end + "\n");
  // Opened for each record: a file moved away is made again.
  std::filesystem::rename(path, dir_ + "/old");
  AuditLog log(AuditTarget{AuditTarget::Kind::file, path});
  EXPECT_FALSE(log.write("x=1"));
  EXPECT_EQ(without_times(read(path)), "x=1\n");
}

// Each record of a file starts with the time it was written, in UTC to the
// millisecond.
TEST_F(AuditFile, EachRecordStartsWithItsTime) {
  const std::string path = dir_ + "/audit";
  AuditLog log(AuditTarget{AuditTarget::Kind::file, path});
  timespec before{}, after{};
  clock_gettime(CLOCK_REALTIME, &before);
  EXPECT_FALSE(log.write("x=1"));
  clock_gettime(CLOCK_REALTIME, &after);
  const std::string text = read(path);
  // The match covers the whole text, so a second line or a missing newline fails as well. The
  // stamp is cut out only once its form is known.
  ASSERT_TRUE(std::regex_match(text, std::regex(kTime + " x=1\n"))) << text;
  // Within the write, to the millisecond.
  const std::string stamp = text.substr(0, text.find(' '));
  // The stamp has a fixed width with the largest unit first, so comparing strings orders them as
  // times. Equality is allowed because the write can finish within one millisecond.
  EXPECT_LE(record_time(before), stamp);
  EXPECT_GE(record_time(after), stamp);
}

TEST(Audit, RecordTimes) {
  struct Case {
    timespec t;
    const char* expected;
  };
  // Fractions are cut, not rounded: 345999999 ns gives .345. The other rows cover the epoch, a
  // leap day and the last millisecond of a year.
  const Case cases[] = {
      {{0, 0}, "1970-01-01T00:00:00.000Z"},
      {{1799087212, 345999999}, "2027-01-04T18:26:52.345Z"},
      {{951782400, 1000000}, "2000-02-29T00:00:00.001Z"},
      {{4102444799, 999000000}, "2099-12-31T23:59:59.999Z"},
  };
  for (const Case& k : cases) EXPECT_EQ(record_time(k.t), k.expected) << k.t.tv_sec;
}

TEST(Audit, LoginUids) {
  struct Case {
    const char* text;
    std::optional<uid_t> uid;
  };
  // 4294967295 is uid_t's -1, which Linux uses for a login uid that was not set, so it gives no
  // uid; 4294967294 is the largest accepted. A trailing newline is allowed, a leading space or a
  // sign is not.
  const Case cases[] = {
      {"1000", 1000u},    {"0\n", 0u},        {"4294967294", 4294967294u},
      {"4294967295", {}}, {"4294967296", {}}, {"99999999999", {}},
      {"", {}},           {"-1", {}},         {"12a", {}},
      {" 1000", {}},
  };
  for (const Case& k : cases) EXPECT_EQ(login_uid_of(k.text), k.uid) << k.text;
}

TEST(Audit, AMenuStartInAnotherRealFolderIsRecordedOnce) {
  // The trail compares with the last real folder it was given, not with all it has seen: .1 again
  // reports nothing, .2 is a change, .2 again is silent, and going back to .1 is a change once
  // more.
  MenusTrail trail("/srv/menus.1");
  EXPECT_FALSE(trail.start_in("/srv/menus", "/srv/menus.1"));
  const std::optional<MenusChanged> changed = trail.start_in("/srv/menus", "/srv/menus.2");
  ASSERT_TRUE(changed);
  EXPECT_EQ(record(kWho, *changed),
            "session=0123456789abcdef user=opuser uid=1001 event=menus_changed menus=/srv/menus "
            "menus_real=/srv/menus.2");
  EXPECT_FALSE(trail.start_in("/srv/menus", "/srv/menus.2"));
  EXPECT_TRUE(trail.start_in("/srv/menus", "/srv/menus.1"));
}

TEST_F(AuditFile, RefusesALinkAndSaysWhyItCannotWrite) {
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "";
  std::filesystem::create_symlink(target, dir_ + "/link");
  AuditLog linked(AuditTarget{AuditTarget::Kind::file, dir_ + "/link"});
  // The link's target exists and can be written, so following the link would have succeeded. ELOOP
  // is what open gives for a symbolic link under O_NOFOLLOW.
  EXPECT_EQ(linked.write("x=1"), std::optional<int>(ELOOP));
  EXPECT_EQ(read(target), "");

  AuditLog missing(AuditTarget{AuditTarget::Kind::file, dir_ + "/no/such/file"});
  EXPECT_EQ(missing.write("x=1"), std::optional<int>(ENOENT));

  // /dev/full can be opened but fails each write with ENOSPC, so this covers an error of the write
  // rather than of the open. It is skipped where the device cannot be used.
  if (access("/dev/full", W_OK) == 0) {
    AuditLog full(AuditTarget{AuditTarget::Kind::file, "/dev/full"});
    EXPECT_EQ(full.write("x=1"), std::optional<int>(ENOSPC));
  }
}

TEST(Audit, TheSshClientsAddressAndPort) {
  struct Case {
    const char* given;
    const char* address;
    const char* port;
  };
  // The accepted form is three words parted by single spaces, the third of which is not returned.
  // A missing or extra word, a newline, a character foreign to an address or a six-digit port
  // empties both results, not just the faulty one.
  const Case cases[] = {
      {"192.0.2.7 50022 22", "192.0.2.7", "50022"},
      {"2001:db8::1 50022 22", "2001:db8::1", "50022"},
      {nullptr, "", ""},
      {"", "", ""},
      {"192.0.2.7 50022", "", ""},
      {"192.0.2.7 50022 22 x", "", ""},
      {"192.0.2.7\n 50022 22", "", ""},
      {"$(id) 1 2", "", ""},
      {"192.0.2.7 123456 22", "", ""},
  };
  for (const Case& k : cases) {
    const SshClient c = ssh_client_of(k.given);
    EXPECT_EQ(c.address, k.address) << (k.given ? k.given : "(none)");
    EXPECT_EQ(c.port, k.port) << (k.given ? k.given : "(none)");
  }
}

TEST(Audit, SessionIdsArePrintableAndDiffer) {
  // A set drops duplicates, so its final size of 100 shows that no id came twice.
  std::set<std::string> ids;
  for (int i = 0; i < 100; ++i) {
    const std::string id = session_id();
    EXPECT_EQ(id.size(), 16u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 100u);
}

TEST(Audit, SyslogTargetWritesWithoutFailing) {
  // Where the record lands is the system's; the call itself never fails.
  AuditLog log(AuditTarget{});
  EXPECT_FALSE(log.write(record(kWho, SessionEnd{"test"})));
}

}  // namespace
}  // namespace ms::login
