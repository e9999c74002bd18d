// The pty child: the program starts as asked (folder, name, environment,
// signals, limits, descriptors), keys wait for room in a full terminal, and
// each way of ending it ends what it should.

#include "pty_child.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace ms::pty {
namespace {

namespace fs = std::filesystem;

class Scratch {
 public:
  Scratch() {
    std::string pattern = (fs::temp_directory_path() / "menushell-pty-child-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

Options kept(Options o = {}) {
  o.keep_output = true;
  return o;
}

// Runs `script` under sh in `dir` and reads its output until it ends.
std::string run_sh(const std::string& script, const fs::path& dir, Options options) {
  Child child({"sh", "-c", script}, dir, kept(std::move(options)));
  for (int i = 0; i < 500 && child.running(); ++i) child.read_some(Ms(10));
  child.drain();
  return child.output();
}

TEST(PtyChild, StartsInTheFolderUnderTheNameWithTheEnvironmentChangesInOrder) {
  Scratch dir;
  Options o;
  o.program = "/bin/sh";
  o.env = {"PTY_A=1", "PTY_B=2", "PTY_B", "PTY_A=3=4"};
  setenv("PTY_C", "inherited", 1);
  Child child({"named", "-c", "echo \"[$0][$(pwd)][$PTY_A][${PTY_B-unset}][$PTY_C]\""}, dir.path(),
              kept(o));
  unsetenv("PTY_C");
  EXPECT_TRUE(wait_for(child, "][inherited]", 0));
  EXPECT_NE(child.output().find("[named][" + dir.path().string() + "][3=4][unset]"),
            std::string::npos)
      << child.output();
}

TEST(PtyChild, SignalsAreLeftAsTheyAreOrAllAtTheirDefault) {
  Scratch dir;
  signal(SIGUSR1, SIG_IGN);
  for (bool fresh : {false, true}) {
    Options o;
    o.default_signals = fresh;
    // SIGUSR1 is signal 10: bit 9 of the mask of ignored signals.
    const std::string out = run_sh("grep SigIgn /proc/self/status", dir.path(), o);
    const std::size_t at = out.find("SigIgn:");
    ASSERT_NE(at, std::string::npos) << out;
    const unsigned long long ignored = std::strtoull(out.c_str() + at + 7, nullptr, 16);
    EXPECT_EQ((ignored >> 9) & 1, fresh ? 0u : 1u) << "default_signals " << fresh << ": " << out;
  }
  signal(SIGUSR1, SIG_DFL);
}

TEST(PtyChild, HandsOverDescriptorsAndHoldsTheFileLimit) {
  Scratch dir;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  Options o;
  o.pass_fds = {{pipe_fds[1], 9}};
  o.file_limit = 1000;
  run_sh("echo handed >&9; head -c 5000 /dev/zero > big", dir.path(), o);
  close(pipe_fds[1]);
  char buf[16] = {};
  EXPECT_EQ(read(pipe_fds[0], buf, sizeof buf - 1), 7);
  EXPECT_STREQ(buf, "handed\n");
  close(pipe_fds[0]);
  EXPECT_EQ(fs::file_size(dir.path() / "big"), 1000u);
}

TEST(PtyChild, KeysWaitForRoomWhileTheTerminalsInputIsFull) {
  Scratch dir;
  const std::string keys(1 << 20, 'k');
  for (const Ms limit : {Ms(0), Ms(20000)}) {
    Child child({"sh", "-c", "stty raw -echo; echo ready; sleep 0.3; exec cat > /dev/null"},
                dir.path(), kept());
    ASSERT_TRUE(wait_for(child, "ready", 0));
    EXPECT_EQ(child.send(keys, limit), limit > Ms(0)) << limit.count() << " ms";
  }
}

// The pid of the background `sleep` that `child` started, as it printed it.
pid_t started_sleep(Child& child) {
  EXPECT_TRUE(wait_for(child, "\n", 0));
  return static_cast<pid_t>(std::atol(child.output().c_str()));
}

// Whether `pid` has ended (or waits to be reaped) within `limit`.
bool gone_within(pid_t pid, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  do {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line) || line.find(") Z ") != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < end);
  return false;
}

TEST(PtyChild, EachEndStopsWhatItShould) {
  Scratch dir;
  for (const End end : {End::kill, End::kill_group, End::terminate}) {
    Options o = kept();
    o.end = end;
    pid_t sleeper = -1;
    {
      // The background job says its pid once it ignores the hang-up that
      // its terminal's end sends.
      Child child({"sh", "-c",
                   "trap 'echo ended; exit 3' TERM; "
                   "sh -c 'trap \"\" HUP; echo $$; exec sleep 30' & wait"},
                  dir.path(), o);
      sleeper = started_sleep(child);
      if (end == End::terminate) {
        child.stop();
        EXPECT_NE(child.output().find("ended"), std::string::npos) << child.output();
        EXPECT_TRUE(WIFEXITED(child.status()) && WEXITSTATUS(child.status()) == 3);
      }
    }
    // Only the whole group's end takes the background job with it.
    const bool group = end == End::kill_group;
    EXPECT_EQ(gone_within(sleeper, std::chrono::milliseconds(group ? 2000 : 300)), group)
        << static_cast<int>(end);
    ::kill(sleeper, SIGKILL);
  }
}

TEST(PtyChild, TheMasterHangsUpAtTheEndUnlessTheTerminalIsKept) {
  Scratch dir;
  for (bool keep : {false, true}) {
    Options o;
    o.keep_terminal = keep;
    Child child({"true"}, dir.path(), o);
    EXPECT_EQ(child.terminal() >= 0, keep);
    while (!child.reap()) child.read_some(Ms(10));
    pollfd p{child.fd(), POLLIN, 0};
    poll(&p, 1, 200);
    EXPECT_EQ((p.revents & POLLHUP) != 0, !keep) << "keep_terminal " << keep;
  }
}

}  // namespace
}  // namespace ms::pty
