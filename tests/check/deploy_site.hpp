// An operator's login setup in a folder of the test's own, as the checker's
// --user sees a host: a passwd file with the account's line, /etc/shells,
// a pam.d tree, an sshd that prints what sshd -T would (a script), the
// home, the keys file, the front and the loop. It starts as the reference
// setup of menushell-login(7) with the PAM line that keeps the user's
// environment file unread, so that it checks clean; a test breaks one
// thing at a time.
#pragma once

#include <sys/types.h>

#include <string>

#include "deployment.hpp"

class DeploySite {
 public:
  // The account `user` (not a real one: its uid is no one's), in the group
  // menuops, whose sessions read the settings file `conf` (empty: the
  // site's login.conf).
  DeploySite(const std::string& user, std::string conf);
  ~DeploySite();
  DeploySite(const DeploySite&) = delete;
  DeploySite& operator=(const DeploySite&) = delete;

  std::string at(const std::string& rel) const { return dir_ + "/" + rel; }
  std::string home() const { return at("home/" + user_); }
  void write(const std::string& rel, const std::string& text, mode_t mode = 0644) const;

  // Sets the line of `key` that the fake sshd -T prints (each line given
  // in `lines`, so "acceptenv LANG\nacceptenv LC_*"); "" drops it.
  void sshd(const std::string& key, const std::string& lines);

  // What the checker is given.
  ms::check::SystemPlaces places;
  const std::string& front() const { return places.login_shell; }
  const std::string& loop() const { return places.loop; }

 private:
  void write_sshd() const;

  std::string dir_;
  std::string user_;
  std::string sshd_lines_;
};

// The lines of Debian 12's /etc/pam.d/sshd that name modules, as it ships.
extern const char* const kDebianSshdPam;
