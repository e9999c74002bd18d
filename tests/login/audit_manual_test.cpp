// The manual's list of audit events and their fields, held against the
// table the records are written from: an event or a field on one side only,
// fields in another order, or a field the manual brackets that every record
// holds (or the other way round) fails, naming the event and the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "login/audit_records.hpp"

namespace ms::login::audit {
namespace {

// A field as the manual gives it: bracketed when only some records hold it.
struct Listed {
  std::string name;
  bool always;
  bool operator==(const Listed&) const = default;
};
struct ListedEvent {
  std::string name;
  std::vector<Listed> fields;
};
struct Manual {
  bool found = false;  // it has the subsection
  std::vector<Listed> head;
  std::vector<ListedEvent> events;
};

std::string read_manual() {
  std::ifstream f(MENUSHELL_SOURCE_DIR "/man/menushell-login.7", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

std::vector<std::string> words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> w;
  for (std::string s; in >> s;) w.push_back(s);
  return w;
}

// The fields of a macro line from its word `from` on: the words after Li,
// in brackets after Op (to the end of the line) or between Oo and Oc.
std::vector<Listed> fields_of(const std::vector<std::string>& w, std::size_t from) {
  std::vector<Listed> out;
  bool op = false, oo = false;
  for (std::size_t i = from; i < w.size(); ++i) {
    const std::string& x = w[i];
    if (x == "Op" || x == "Oo" || x == "Oc") {
      (x == "Op" ? op : oo) = x != "Oc";
    } else if (x != "Li" && x != ":" && x != "," && x != ";") {
      out.push_back({x, !op && !oo});
    }
  }
  return out;
}

// The subsection "Audit records": its head (the line ".Li session ...") and
// the items of its list (".It Cm EVENT FIELDS").
Manual parse(const std::string& text) {
  Manual m;
  std::istringstream in(text);
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(".Ss ") || line.starts_with(".Sh ")) {
      inside = line == ".Ss Audit records";
      m.found = m.found || inside;
    } else if (inside && line.starts_with(".Li session ")) {
      m.head = fields_of(words(line), 1);
    } else if (const std::vector<std::string> w = words(line);
               inside && w.size() >= 3 && w[0] == ".It" && w[1] == "Cm") {
      m.events.push_back({w[2], fields_of(w, 3)});
    }
  }
  return m;
}

std::string shown(const std::vector<Listed>& fields) {
  std::string s;
  for (const Listed& f : fields)
    s += (s.empty() ? "" : " ") + (f.always ? f.name : "[" + f.name + "]");
  return s;
}

const Listed* named(const std::vector<Listed>& fields, std::string_view name) {
  for (const Listed& f : fields)
    if (f.name == name) return &f;
  return nullptr;
}

void compare_fields(const std::string& event, const std::vector<Listed>& manual,
                    const std::vector<Listed>& table, std::vector<std::string>& out) {
  const std::size_t before = out.size();
  for (const Listed& t : table) {
    const Listed* m = named(manual, t.name);
    if (m == nullptr)
      out.push_back("the manual lacks the field " + t.name + " of " + event);
    else if (m->always != t.always)
      out.push_back("the field " + t.name + " of " + event + " is " +
                    (t.always ? "in every record, but bracketed in the manual"
                              : "in some records only, but not bracketed in the manual"));
  }
  for (const Listed& m : manual)
    if (named(table, m.name) == nullptr)
      out.push_back("the manual lists the field " + m.name + " of " + event +
                    ", which its records lack");
  if (out.size() == before && manual != table)
    out.push_back("the manual gives the fields of " + event + " as \"" + shown(manual) +
                  "\", its records as \"" + shown(table) + "\"");
}

std::vector<Listed> table_fields(const EventFields& e) {
  std::vector<Listed> out;
  for (const FieldName& f : e.fields) out.push_back({std::string(f.name), f.always});
  return out;
}

// What the manual and the table disagree on, one line each.
std::vector<std::string> disagreements(const std::string& text) {
  const Manual m = parse(text);
  if (!m.found) return {"the manual has no subsection \"Audit records\""};
  std::vector<std::string> out;
  std::vector<Listed> head;
  for (std::string_view h : kHead) head.push_back({std::string(h), true});
  if (m.head != head)
    out.push_back("the manual starts every record with \"" + shown(m.head) +
                  "\", the records with \"" + shown(head) + "\"");
  const std::vector<EventFields> table = event_table();
  for (const EventFields& e : table) {
    const auto listed = std::find_if(m.events.begin(), m.events.end(),
                                     [&](const ListedEvent& l) { return l.name == e.name; });
    if (listed == m.events.end())
      out.push_back("the manual lacks the event " + std::string(e.name));
    else
      compare_fields(listed->name, listed->fields, table_fields(e), out);
  }
  for (const ListedEvent& l : m.events)
    if (std::none_of(table.begin(), table.end(),
                     [&](const EventFields& e) { return e.name == l.name; }))
      out.push_back("the manual lists the event " + l.name + ", which the records lack");
  return out;
}

std::string lines(const std::vector<std::string>& v) {
  std::string s;
  for (const std::string& l : v) s += l + "\n";
  return s;
}

TEST(AuditManual, ListsEveryEventAndFieldOfTheRecords) {
  const std::string manual = read_manual();
  ASSERT_FALSE(manual.empty()) << "cannot read man/menushell-login.7";
  EXPECT_EQ(lines(disagreements(manual)), "");
}

// Each edit of the manual is named as the one thing it puts out of step.
TEST(AuditManual, NamesEachDisagreement) {
  struct Case {
    const char* from;
    const char* to;
    const char* expected;
  };
  const Case cases[] = {
      {".It Cm idle_logout Li timeout_s\n", "", "the manual lacks the event idle_logout"},
      {"Oc Li duration_ms", "Oc", "the manual lacks the field duration_ms of job_end"},
      {"Li program\n", "Li program args\n",
       "the manual lists the field args of program_started, which its records lack"},
      {".It Cm session_end", ".It Cm job_paused Li why\n.It Cm session_end",
       "the manual lists the event job_paused, which the records lack"},
      {"Op Li dropped", "Li dropped",
       "the field dropped of session_start is in some records only, but not bracketed in the "
       "manual"},
      {"Li what why", "Li why what",
       "the manual gives the fields of refused as \"why what [client] [port]\", its records as "
       "\"what why [client] [port]\""},
      {"Li session user uid event", "Li session user event",
       "the manual starts every record with \"session user event\", the records with "
       "\"session user uid event\""},
      {".Ss Audit records", ".Ss Records", "the manual has no subsection \"Audit records\""},
  };
  const std::string manual = read_manual();
  for (const Case& k : cases) {
    std::string edited = manual;
    const std::size_t at = edited.find(k.from);
    ASSERT_NE(at, std::string::npos) << k.from;
    edited.replace(at, std::string_view(k.from).size(), k.to);
    EXPECT_EQ(lines(disagreements(edited)), std::string(k.expected) + "\n") << k.from;
  }
}

}  // namespace
}  // namespace ms::login::audit
