// How the checker holds and writes its findings: each as it comes, those
// that follow from a cause counted there, and the exit status they give.
#include <algorithm>

#include "checker.hpp"
#include "cli/command_line.hpp"

namespace ms::check {

namespace {

// The line after the findings that follow from a cause: an error when
// errors are among them, so that whoever looks for the errors alone (as
// menushell-loop does) still learns what ends menushell.
std::string more_follow(std::size_t n, std::size_t errors, const std::string& from,
                        const std::string& until) {
  std::string text = errors ? "error: " : "note: ";
  text += std::to_string(n) + (n == 1 ? " more follows from " : " more follow from ") + from;
  if (errors)
    text += n == 1        ? ", an error,"
            : errors == 1 ? ", 1 of them an error,"
                          : ", " + std::to_string(errors) + " of them errors,";
  return text + (n == 1 ? " and goes away " : " and go away ") + until;
}

}  // namespace

// The lines after the findings that follow from each cause, for those
// causes that have any.
std::vector<check::FindingStore::Note> cause_notes(const std::vector<Cause>& causes) {
  std::vector<check::FindingStore::Note> notes;
  for (const Cause& c : causes) {
    const std::size_t n = c.left_out;
    if (n == 0) continue;
    const std::size_t e = c.errors;
    notes.push_back({c.rank, c.rank == kLineEndsRank
                                 ? more_follow(n, e, "the line ends", "with --fix-line-ends")
                             : c.copy.several() ? more_follow(n, e, "the unquoted commas",
                                                              "once the fields that hold "
                                                              "them are in double quotes")
                                                : more_follow(n, e, "the unquoted comma",
                                                              "once the field that holds it "
                                                              "is in double quotes")});
  }
  return notes;
}

// A finding; in a copy's pass, only its fingerprint is kept, but for the
// finding of a cause that is the copy's to report.
void Checker::add(const std::string& file, std::pair<int, int> where, Severity s, std::string text,
                  int rank) {
  text = severity_name(s) + (": " + text);
  if (pass_.copy) {
    pass_.copy->add(where.first, where.second, text);
    if (rank == 0 || !pass_.comma_leads) return;
  }
  if (rank != 0 && !pass_.causes)
    pass_.lead_prints.push_back(check::fingerprint(where.first, where.second, text));
  if (rank == 0 && pass_.causes && follows_from_cause(where, text)) return;
  // Once the file's first load has found a comma, it is loaded again
  // against a copy: what it finds now is found again then.
  if (!pass_.causes && !pass_.line_ends && !pass_.quotes.empty()) return;
  findings_.add(file, where.first, where.second, text, rank);
}

// Whether a finding of the file follows from a cause (then counted there)
// or is a cause's own.
bool Checker::follows_from_cause(std::pair<int, int> where, const std::string& text) {
  const std::uint64_t fp = check::fingerprint(where.first, where.second, text);
  if (std::binary_search(pass_.lead_prints.begin(), pass_.lead_prints.end(), fp)) return true;
  for (Cause& c : *pass_.causes) {
    if (!c.checked || c.copy.has(fp)) continue;
    if (c.left_out == 0 || c.last_left_out != fp) {
      ++c.left_out;
      c.errors += text.starts_with("error: ");
    }
    c.last_left_out = fp;
    return true;
  }
  return false;
}

// A field that holds an unquoted comma, which the loader split: `quote`
// the field as its author meant it, when it can be told.
void Checker::comma(const std::string& file, std::pair<int, int> where, std::string text,
                    std::optional<check::QuoteSpan> quote) {
  const bool cause = quote && pass_.comma_leads;
  if (cause && !pass_.causes) pass_.quotes.push_back(*quote);  // not again in the last load
  add(file, where, Severity::warning, std::move(text), cause ? kCommaRank : 0);
}

// Writes the findings not yet written; returns how many were written in
// all.
std::size_t Checker::print(const std::vector<check::FindingStore::Note>& notes) {
  written_ += findings_.write(
      out_, [](const std::string& file) { return cli::shown(file); }, notes);
  return written_;
}

// Prints the findings: the exit status.
int report(Checker& checker, std::ostream& out, std::ostream& err) {
  const std::size_t found = checker.print();
  out.flush();
  if (!out) {
    err << "menushell-check: cannot write the findings\n";
    return 2;
  }
  if (checker.trouble()) return 2;
  return found ? 1 : 0;
}

}  // namespace ms::check
