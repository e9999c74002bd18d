// Audit records: the fields of each event in order, values escaped so that
// no control byte reaches the log, the file target's modes and refusals,
// and session ids.
#include "login/audit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "login/audit_records.hpp"

namespace ms::login {
namespace {

using namespace audit;

const AuditIdentity kWho{"0123456789abcdef", "opuser", 1001};

TEST(Audit, EachEventsFields) {
  struct Case {
    std::string record;
    const char* expected;
  };
  const std::string head = "session=0123456789abcdef user=opuser uid=1001 ";
  const Case cases[] = {
      {record(kWho, SessionStart{"/dev/pts/3", "192.0.2.7", "50022", "/srv/menus", std::nullopt}),
       "event=session_start terminal=/dev/pts/3 client=192.0.2.7 port=50022 menus=/srv/menus"},
      {record(kWho, SessionStart{"/dev/tty1", "", "", "/srv/menus", std::nullopt}),
       "event=session_start terminal=/dev/tty1 client=\"\" port=\"\" menus=/srv/menus"},
      // Started through the front: the names it dropped, none included.
      {record(kWho, SessionStart{"/dev/pts/3", "", "", "/m", "LD_PRELOAD,GLIBC_TUNABLES"}),
       "event=session_start terminal=/dev/pts/3 client=\"\" port=\"\" menus=/m "
       "dropped=LD_PRELOAD,GLIBC_TUNABLES"},
      {record(kWho, SessionStart{"/dev/pts/3", "", "", "/m", ""}),
       "event=session_start terminal=/dev/pts/3 client=\"\" port=\"\" menus=/m dropped=\"\""},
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
      {record(kWho, Refused{"-c id", "a command other than the menus was asked for"}),
       "event=refused what=\"-c id\" why=\"a command other than the menus was asked for\""},
      {record(kWho, IdleLogout{900u}), "event=idle_logout timeout_s=900"},
      {record(kWho, SessionEnd{"quit"}), "event=session_end how=quit"},
  };
  for (const Case& k : cases) EXPECT_EQ(k.record, head + k.expected);
}

TEST(Audit, HostileValuesStayOnOneLineOfPrintableAscii) {
  const std::string label = "Pay\x1b]0;owned\a\r\nsession=forged user=root \x81";
  const std::string r = record(kWho, JobChosen{"MAIN.MNU", "A", label, job_text({"rm -rf /\r"})});
  for (unsigned char b : r) EXPECT_TRUE(b >= 0x20 && b < 0x7F) << int(b);
  const auto fields = RecordLine::parse(r);
  ASSERT_TRUE(fields);
  EXPECT_EQ(field_value(*fields, "session"), kWho.session);
  EXPECT_EQ(field_value(*fields, "user"), "opuser");
  EXPECT_EQ(field_value(*fields, "label"), label);
  EXPECT_EQ(field_value(*fields, "job"), "rm -rf /\r");
}

class AuditFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/ms-audit-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string dir_;
};

TEST_F(AuditFile, AppendsOneLinePerRecordCreated0600) {
  const std::string path = dir_ + "/audit";
  const std::string start = record(kWho, SessionStart{"/dev/pts/1", "", "", "/m", std::nullopt});
  const std::string end = record(kWho, SessionEnd{"quit"});
  const mode_t old = umask(0);
  {
    AuditLog log(AuditTarget{AuditTarget::Kind::file, path});
    EXPECT_FALSE(log.write(start));
    EXPECT_FALSE(log.write(end));
  }
  umask(old);
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(read(path), start + "\n" + end + "\n");
  // Opened for each record: a file moved away is made again.
  std::filesystem::rename(path, dir_ + "/old");
  AuditLog log(AuditTarget{AuditTarget::Kind::file, path});
  EXPECT_FALSE(log.write("x=1"));
  EXPECT_EQ(read(path), "x=1\n");
}

TEST_F(AuditFile, RefusesALinkAndSaysWhyItCannotWrite) {
  const std::string target = dir_ + "/target";
  std::ofstream(target) << "";
  std::filesystem::create_symlink(target, dir_ + "/link");
  AuditLog linked(AuditTarget{AuditTarget::Kind::file, dir_ + "/link"});
  EXPECT_EQ(linked.write("x=1"), std::optional<int>(ELOOP));
  EXPECT_EQ(read(target), "");

  AuditLog missing(AuditTarget{AuditTarget::Kind::file, dir_ + "/no/such/file"});
  EXPECT_EQ(missing.write("x=1"), std::optional<int>(ENOENT));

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
