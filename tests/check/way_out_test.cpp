// Which job lines start a program with a way out of the menu, at which
// level, and where in the line the program's word stands.
#include "way_out.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using Level = ms::check::Finding::Level;

// Each job line is given to way_outs, which must return nothing or exactly one finding. For a
// finding, the test compares its level, its offset in the line and the start of its message. The
// table sets near-identical lines side by side, so that one option, variable or prefix decides the
// result.
TEST(WayOut, WhichJobLinesHaveOne) {
  struct Case {
    const char* line;
    // This is the name in the message, not always a word of the line: "sudo -s" is reported as sh,
    // and a path such as /usr/bin/vim.basic as vim.basic.
    const char* program;  // the word the finding names; "" for none
    // With an empty program the level and the offset are never compared; the values in those rows
    // are only fillers.
    Level level;
    // Counted in bytes from 0 to the start of the program's word: in "LESSSECURE=0 less
    // /var/log/app.log" the assignment takes 12 and the space 1, so less stands at 13. Where the
    // reported name is not in the line, as for "sudo -s", the offset is that of sudo, 0.
    std::size_t offset;
  };
  const Case cases[] = {
      {"vim /etc/motd", "vim", Level::error, 0},
      {"/usr/bin/vim.basic /etc/motd", "vim.basic", Level::error, 0},
      {"vim -Z /etc/motd", "vim", Level::warning, 0},  // restricted, still any file
      {"rvim /etc/motd", "rvim", Level::warning, 0},
      {"nano /srv/notes", "nano", Level::error, 0},
      {"nano -R /srv/notes", "", Level::error, 0},
      {"nano --restricted /srv/notes", "", Level::error, 0},
      {"emacs", "emacs", Level::error, 0},
      {"ed notes", "ed", Level::error, 0},
      {"ls -l | more", "more", Level::error, 8},
      {"less /var/log/app.log", "", Level::error, 0},
      {"LESSSECURE=1 less /var/log/app.log", "", Level::error, 0},
      {"LESSSECURE=0 less /var/log/app.log", "less", Level::error, 13},
      {"env -i less /var/log/app.log", "less", Level::error, 7},
      {"env -u LESSSECURE less x", "less", Level::error, 18},
      {"sudo less /var/log/syslog", "less", Level::error, 5},
      {"man ls", "", Level::error, 0},
      {"man -P cat ls", "man", Level::error, 0},
      {"man --pager=sh ls", "man", Level::error, 0},
      {"find /srv -name '*.log' -exec rm {} ';'", "find", Level::warning, 0},
      {"find /srv -name '*.log' -print", "", Level::error, 0},
      {"awk '{ system($0) }'", "awk", Level::warning, 0},
      {"gawk '{ print | \"sort\" }' f", "gawk", Level::warning, 0},
      {"awk -F'|' '{ print $1 }' f", "", Level::error, 0},
      {"git log", "git", Level::warning, 0},
      {"bash", "bash", Level::error, 0},
      {"bash -i /srv/x.sh", "bash", Level::error, 0},
      {"sh /srv/menus/backup.sh", "", Level::error, 0},
      {"sh -c 'date; sleep 2'", "", Level::error, 0},
      {"echo date | sh", "", Level::error, 0},
      {"python3", "python3", Level::error, 0},
      {"python3.11 -q", "python3.11", Level::error, 0},
      {"python3 /srv/report.py", "", Level::error, 0},
      {"perl -e 'print 1'", "", Level::error, 0},
      {"lua5.4", "lua5.4", Level::error, 0},
      {"node", "node", Level::error, 0},
      {"su - admin", "su", Level::error, 0},
      {"sudo -s", "sh", Level::error, 0},
      {"sudo -u backup bash", "bash", Level::error, 15},
      {"sudo -e /etc/hosts", "sudoedit", Level::error, 0},
      {"sudoedit /etc/hosts", "sudoedit", Level::error, 0},
      {"sudo /usr/bin/systemctl restart printd", "", Level::error, 0},
      {"sudo -l", "", Level::error, 0},
      {"sudo nano -R /etc/motd", "nano", Level::error, 5},  // root's, even restricted
      {"ssh backup@db1", "ssh", Level::warning, 0},
      {"sftp files", "sftp", Level::warning, 0},
      {"mail", "mail", Level::error, 0},
      {"mail -s report ops@example.org < /srv/report.txt", "", Level::error, 0},
      {"tmux", "tmux", Level::error, 0},
      {"screen -r", "screen", Level::error, 0},
      {"script -q /tmp/log", "script", Level::warning, 0},
      {"crontab -l", "", Level::error, 0},
      {"crontab -e", "crontab", Level::error, 0},
      {"mc", "mc", Level::error, 0},
      // Through the programs that start another, and the words of sh.
      {"exec vim notes", "vim", Level::error, 5},
      {"nice -n 5 nohup vim notes", "vim", Level::error, 16},
      {"timeout 60 vim notes", "vim", Level::error, 11},
      {"busybox vi notes", "vi", Level::error, 8},
      {"TERM=vt100 command vim", "vim", Level::error, 19},
      {"if true; then vim x; fi", "vim", Level::error, 14},
      {"date && vi x", "vi", Level::error, 8},
      {"cat x 2>/dev/null | less", "", Level::error, 0},
      {"echo 'vim' > /tmp/x", "", Level::error, 0},
      {"$EDITOR notes", "", Level::error, 0},  // only sh knows what it names
      {"\"vim\" notes", "vim", Level::error, 0},
      {"# vim", "", Level::error, 0},
      {"command -v vim", "", Level::error, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.line);
    // The second argument comes back in the message as "the job of item A", so the text expected
    // below depends on it.
    const std::vector<ms::check::WayOut> found = ms::check::way_outs(k.line, "item A");
    if (*k.program == '\0') {
      // The streamed part runs only when the expectation fails, that is when there is a finding,
      // so front() is not called on an empty vector.
      EXPECT_TRUE(found.empty()) << found.front().text;
      continue;
    }
    // Exactly one finding is required even for a pipeline or a chain of starters: "nice -n 5 nohup
    // vim notes" reports vim alone. The assertion also guards the uses of found[0] below.
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].level, k.level);
    EXPECT_EQ(found[0].offset, k.offset);
    // The trailing space matters: "sudoedit /etc/hosts" also begins with "sudo", but its message
    // is expected without the words about root.
    const bool root = std::string(k.line).starts_with("sudo ");
    // Only the start is compared, so the explanation after the colon may change freely. For "sudo
    // less /var/log/syslog" it must begin "the job of item A starts less under sudo, as root, a
    // way out of the menu: ".
    EXPECT_TRUE(found[0].text.starts_with(
        std::string("the job of item A starts ") + k.program +
        (root ? " under sudo, as root, a way out of the menu: " : ", a way out of the menu: ")))
        << found[0].text;
  }
}

}  // namespace
