// The trust test on real folders under /tmp: owners, write bits, sticky
// folders on the way, symbolic links and the folders that hold them, and
// a menu folder's entries. The trusted owner is the test's own uid; as
// root, files are also given to another uid to see them fail.
#include "login/trust.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace ms::login {
namespace {

namespace fs = std::filesystem;

// A folder under /tmp (itself sticky and root's), mode 0755, removed at the
// end whatever its modes.
class Tree {
 public:
  Tree() {
    char tmpl[] = "/tmp/ms-trust-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    root_ = tmpl;
    ::chmod(root_.c_str(), 0755);
  }
  ~Tree() {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec))
      ::chmod(it->path().c_str(), 0755);
    fs::remove_all(root_, ec);
  }
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  std::string at(const std::string& rel) const { return rel.empty() ? root_ : root_ + "/" + rel; }
  std::string folder(const std::string& rel, mode_t mode = 0755) const {
    const std::string p = at(rel);
    fs::create_directories(p);
    ::chmod(p.c_str(), mode);
    return p;
  }
  std::string file(const std::string& rel, mode_t mode = 0644) const {
    const std::string p = at(rel);
    std::ofstream(p) << "A,One,x\r\n";
    ::chmod(p.c_str(), mode);
    return p;
  }
  std::string link(const std::string& rel, const std::string& target) const {
    const std::string p = at(rel);
    fs::create_symlink(target, p);
    return p;
  }

 private:
  std::string root_;
};

const uid_t kMe = getuid();

Distrust::Why why_of(const std::optional<Distrust>& d) {
  return d ? d->why : static_cast<Distrust::Why>(-1);
}

TEST(Trust, PlainFilesAndFolders) {
  Tree t;
  t.folder("menus");
  t.file("menus/MAIN.MNU");
  EXPECT_FALSE(check_trusted(t.at("menus/MAIN.MNU"), kMe));
  EXPECT_FALSE(check_trusted(t.at("menus"), kMe));
  // Relative to the working folder, which is tested too.
  const fs::path was = fs::current_path();
  fs::current_path(t.at("menus"));
  EXPECT_FALSE(check_trusted("MAIN.MNU", kMe));
  EXPECT_FALSE(check_trusted("./../menus/MAIN.MNU", kMe));
  fs::current_path(was);
}

TEST(Trust, WriteBitsFailOnThePathAndOnTheWay) {
  struct Case {
    mode_t folder;
    mode_t file;
    bool passes;
    const char* fails_at;  // relative to the tree
  };
  const Case cases[] = {
      {0755, 0644, true, ""},      {0755, 0664, false, "m/F"}, {0755, 0646, false, "m/F"},
      {0775, 0644, false, "m"},    {0757, 0644, false, "m"},   {0700, 0600, true, ""},
      {01777, 0644, true, ""},  // a sticky folder on the way passes
      {0755, 01666, false, "m/F"},
  };
  for (const Case& k : cases) {
    Tree t;
    t.folder("m");
    t.file("m/F", k.file);
    ::chmod(t.at("m").c_str(), k.folder);
    const std::optional<Distrust> d = check_trusted(t.at("m/F"), kMe);
    EXPECT_EQ(!d, k.passes) << std::oct << k.folder << " " << k.file;
    if (d && !k.passes) {
      EXPECT_EQ(d->why, Distrust::Why::writable);
      EXPECT_EQ(d->path, t.at(k.fails_at));
      EXPECT_EQ(d->text(), t.at(k.fails_at) + ": group or others may write it");
    }
  }
}

TEST(Trust, AStickyFolderIsNeverLetOffAsThePathItself) {
  Tree t;
  t.folder("shared", 01777);
  EXPECT_EQ(why_of(check_trusted(t.at("shared"), kMe)), Distrust::Why::writable);
  EXPECT_EQ(why_of(check_trusted(t.at("shared/."), kMe)), Distrust::Why::writable);
  t.folder("shared/sub");
  EXPECT_EQ(why_of(check_trusted(t.at("shared/sub/.."), kMe)), Distrust::Why::writable);
  EXPECT_FALSE(check_trusted(t.at("shared/sub"), kMe));
}

TEST(Trust, MissingAndUnreadable) {
  Tree t;
  t.file("F");
  const std::optional<Distrust> missing = check_trusted(t.at("nothing/F"), kMe);
  EXPECT_EQ(why_of(missing), Distrust::Why::not_found);
  EXPECT_EQ(missing->path, t.at("nothing"));
  EXPECT_EQ(missing->text(), t.at("nothing") + ": it does not exist");
  // A file where a folder is meant.
  EXPECT_EQ(why_of(check_trusted(t.at("F/x"), kMe)), Distrust::Why::not_found);
  EXPECT_EQ(why_of(check_trusted("", kMe)), Distrust::Why::not_found);
}

TEST(Trust, LinksAreFollowedAndTheirFoldersTested) {
  Tree t;
  t.folder("safe");
  t.file("safe/MAIN.MNU");
  t.folder("open", 0777);
  t.file("open/EVIL.MNU");
  t.folder("menus");
  t.link("menus/good", "../safe/MAIN.MNU");
  t.link("menus/abs", t.at("safe/MAIN.MNU"));
  t.link("menus/evil", t.at("open/EVIL.MNU"));
  t.link("menus/chain", "good");
  t.link("menus/dangling", "nowhere");
  t.link("menus/loop", "loop");
  // A link in a writable folder: whoever may write the folder may point it
  // anywhere.
  t.link("open/tosafe", t.at("safe/MAIN.MNU"));

  EXPECT_FALSE(check_trusted(t.at("menus/good"), kMe));
  EXPECT_FALSE(check_trusted(t.at("menus/abs"), kMe));
  EXPECT_FALSE(check_trusted(t.at("menus/chain"), kMe));
  const std::optional<Distrust> evil = check_trusted(t.at("menus/evil"), kMe);
  EXPECT_EQ(why_of(evil), Distrust::Why::writable);
  EXPECT_EQ(evil->path, t.at("open"));
  EXPECT_EQ(why_of(check_trusted(t.at("menus/dangling"), kMe)), Distrust::Why::not_found);
  EXPECT_EQ(why_of(check_trusted(t.at("menus/loop"), kMe)), Distrust::Why::link_loop);
  EXPECT_EQ(why_of(check_trusted(t.at("open/tosafe"), kMe)), Distrust::Why::writable);
}

TEST(Trust, AMenuFolderAndEachEntry) {
  Tree t;
  t.folder("open", 0777);
  t.file("open/X.MNU");
  t.folder("menus");
  t.file("menus/MAIN.MNU");
  t.file("menus/MENU.HLP");
  t.file("menus/SALES.MNU", 0666);
  t.link("menus/OPS.MNU", t.at("open/X.MNU"));
  t.folder("menus/sub", 0775);
  std::vector<Distrust> found = check_menu_folder(t.at("menus"), kMe);
  std::vector<std::string> paths;
  for (const Distrust& d : found) paths.push_back(d.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths,
            (std::vector<std::string>{t.at("menus/SALES.MNU"), t.at("menus/sub"), t.at("open")}));

  // A folder that fails is said alone.
  ::chmod(t.at("menus").c_str(), 0775);
  found = check_menu_folder(t.at("menus"), kMe);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].path, t.at("menus"));

  Tree clean;
  clean.folder("m");
  clean.file("m/MAIN.MNU");
  EXPECT_TRUE(check_menu_folder(clean.at("m"), kMe).empty());
}

TEST(Trust, OwnersOtherThanRootAndTheTrustedOne) {
  Tree t;
  t.folder("m");
  t.file("m/F");
  if (kMe != 0) {
    // Not root: the test's own files pass for it, and fail for root alone.
    EXPECT_FALSE(check_trusted(t.at("m/F"), kMe));
    const std::optional<Distrust> d = check_trusted(t.at("m/F"), 0);
    EXPECT_EQ(why_of(d), Distrust::Why::owner);
    EXPECT_EQ(d->path, t.at(""));
    EXPECT_EQ(d->owner, kMe);
    FAIL() << "the rest gives files to another owner, which takes root";
  }
  // Root's own files pass for root; a file of another uid fails, unless
  // that uid is the trusted one; the root of the tree is root's too.
  EXPECT_FALSE(check_trusted(t.at("m/F"), 0));
  ASSERT_EQ(::chown(t.at("m/F").c_str(), 4242, 4242), 0);
  const std::optional<Distrust> d = check_trusted(t.at("m/F"), 0);
  EXPECT_EQ(why_of(d), Distrust::Why::owner);
  EXPECT_EQ(d->owner, 4242u);
  EXPECT_EQ(d->text(), t.at("m/F") + ": it belongs to uid 4242, not to root");
  EXPECT_FALSE(check_trusted(t.at("m/F"), 4242));
  // Group ownership does not matter when group may not write.
  ASSERT_EQ(::chown(t.at("m").c_str(), 0, 4242), 0);
  EXPECT_FALSE(check_trusted(t.at("m/F"), 4242));
  // A sticky folder of someone untrusted does not pass on the way.
  t.folder("s", 01777);
  t.file("s/F");
  ASSERT_EQ(::chown(t.at("s").c_str(), 4243, 0), 0);
  EXPECT_EQ(why_of(check_trusted(t.at("s/F"), 0)), Distrust::Why::owner);
  // Searching a folder that others may not enter is still possible for
  // root, so unreadable cannot be shown here.
}

TEST(Trust, UnreadableFolderOnTheWay) {
  Tree t;
  t.folder("closed");
  t.file("closed/F");
  ::chmod(t.at("closed").c_str(), 0600);
  if (kMe != 0) {
    EXPECT_EQ(why_of(check_trusted(t.at("closed/F"), kMe)), Distrust::Why::unreadable);
    return;
  }
  // Root may search every folder: the test looks as nobody, in a child.
  EXPECT_EXIT(
      {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
        std::_Exit(why_of(check_trusted(t.at("closed/F"), 0)) == Distrust::Why::unreadable ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(Trust, SystemFolders) {
  // The folders jobs take commands from on any sound system.
  EXPECT_FALSE(check_trusted("/usr/bin")) << check_trusted("/usr/bin")->text();
  EXPECT_FALSE(check_trusted("/"));
  EXPECT_EQ(why_of(check_trusted("/tmp")), Distrust::Why::writable);
}

TEST(Trust, UidOf) {
  EXPECT_EQ(uid_of("root"), std::optional<uid_t>(0));
  EXPECT_FALSE(uid_of("no-such-user-here"));
}

}  // namespace
}  // namespace ms::login
