// The jobs the menus hand off: the program each of their lines starts, a
// "+" that splits one, whether NEXTJOB.BAT can be written, and the job
// lines as the checker reads them, for the loop.
#include "handoff/job_file.hpp"
#include "hosts/start.hpp"
#include "job_folder.hpp"
#include "menu_check.hpp"

namespace ms::check {

// Where sh looks for the programs of jobs from the menus of `f`.
check::JobPlace Checker::job_place(const CheckedFolder& f) {
  return {dirs_.run_dir.empty() ? f.dir : dirs_.run_dir, path_, &path_cache_};
}

void Checker::job_line(const std::string& file, std::pair<int, int> where, const std::string& who,
                       std::string text) {
  if (!keeps_job_lines() || !job_lines_seen_.emplace(file, where.first, where.second).second)
    return;
  job_lines_->push_back({file, where.first, where.second, who, std::move(text)});
}

// Whether menushell can write NEXTJOB.BAT where it runs for `f`, or in
// the one job folder given.
void Checker::check_job_folder(const CheckedFolder& f) {
  if (!dirs_.job_dir.empty() && job_dir_checked_) return;
  job_dir_checked_ = true;
  const bool own = !dirs_.job_dir.empty();
  if (std::optional<check::JobFinding> found =
          check::job_folder_finding(own ? dirs_.job_dir : f.dir))
    add((own ? dirs_.job_dir + "/" : f.prefix) + kJobFileName, {1, 1}, severity_of(found->level),
        found->text);
}

// A "+" in a job splits it into lines; one right after a blank or after
// another "+" most likely belongs to a command ("date +%H", "g++").
void MenuCheck::plus_split(const Text& command, const Filled& entry, const std::string& who) {
  for (const std::size_t i : job_line_breaks(command)) {
    const bool doubled = i > 0 && command[i - 1] == '+';
    const bool option = i > 0 && command[i - 1] == ' ' && i + 1 < command.size() &&
                        command[i + 1] != ' ' && command[i + 1] != '+';
    if (!doubled && !option) continue;
    const std::vector<Text> pieces = job_lines(command);
    std::string list;
    for (std::size_t n = 0; n < pieces.size() && n < 6; ++n)
      list += (n == 0 ? "" : n + 1 == pieces.size() ? " and " : ", ") + quote(pieces[n], 20);
    if (pieces.size() > 6) list += ", ...";
    std::size_t pos = *entry.command + i;
    if (entry.command_quoted) ++pos;
    warn(pos, "the job of " + who + " is split at every \"+\" into the lines " + list +
                  "; a command that needs a \"+\" (such as \"date +%H\" or \"g++\") belongs in "
                  "a .BAT file");
    return;
  }
}

// The program each line of a job starts, as sh finds it where the job runs.
void MenuCheck::job_programs(const Text& command, const Filled& entry, const std::string& who) {
  for (const check::JobFinding& f :
       check::job_findings(command, who, c_.job_place(f_), c_.probe(), quote))
    warn_at(*entry.command + f.offset + (entry.command_quoted ? 1 : 0), severity_of(f.level),
            f.text);
  if (!c_.keeps_job_lines()) return;
  std::size_t from = 0;
  std::vector<std::size_t> ends = job_line_breaks(command);
  ends.push_back(command.size());
  for (const std::size_t end : ends) {
    c_.job_line(shown_, lines_.at(*entry.command + from + (entry.command_quoted ? 1 : 0)), who,
                command.substr(from, end - from));
    from = end + 1;
  }
}

}  // namespace ms::check

namespace ms {

using check::CheckedFolder;
using check::Checker;
using check::Found;

std::vector<MenuJobLine> menu_job_lines(const std::string& folder) {
  std::vector<MenuJobLine> lines;
  if (std::string why; !usable_directory(folder, why)) return lines;
  // The checker's own findings are not wanted here: they go nowhere.
  std::ostream none(nullptr);
  Checker checker(false, none, none, host_tool_ops());
  checker.keep_job_lines(&lines);
  CheckedFolder& f = checker.folder(folder, folder == "/" ? folder : folder + "/");
  std::string path;
  if (Checker::find(f, "MAIN.MNU", path) != Found::ok) return lines;
  checker.enqueue(f, "MAIN", path);
  checker.run();
  return lines;
}

}  // namespace ms
