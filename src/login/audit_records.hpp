// The audit records of login mode as one table: each event's name and its
// own fields, in the order its records give them, after the head every
// record starts with (session=, user=, uid=, event=).
//
// An event's values are a struct with a member for each of its fields; the
// table names each member with its field, and record() writes a line by
// walking the table. So a table entry cannot name a member that is not
// there, a member the table leaves out does not compile (see kEvents), and
// a writer cannot leave out a value: neither Text nor MaybeText can be made
// without one being given.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "login/audit.hpp"
#include "model/record_line.hpp"

namespace ms::login::audit {

// The value of a field that every record of its event holds, made
// implicitly from a text or a number, so that a struct of values reads as
// the fields it gives.
class Text {
 public:
  Text(std::string_view text) : text_(text) {}
  Text(const std::string& text) : text_(text) {}
  Text(const char* text) : text_(text) {}
  template <std::integral Number>
  Text(Number number) : text_(std::to_string(number)) {}
  const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// The value of a field that only some records of its event hold: nullopt
// leaves the field out of the record.
class MaybeText {
 public:
  MaybeText(std::nullopt_t) {}
  template <std::convertible_to<Text> Value>
  MaybeText(Value&& value) : text_(Text(std::forward<Value>(value)).text()) {}
  MaybeText(const std::optional<std::string>& text) : text_(text) {}
  const std::string* text() const { return text_ ? &*text_ : nullptr; }

 private:
  std::optional<std::string> text_;
};

// A session served. `menus`: the menu folder as the settings give it;
// `menus_real`: the folder it led to, every link resolved. `login_uid`,
// `login_user`: the uid the kernel keeps for the login (/proc/self/loginuid)
// and its name, when it is set and not the account's (a switch with su).
// `dropped`: for a start through the login shell's front, the names it
// dropped from the environment, as the front gave them (empty when it
// dropped none).
struct SessionStart {
  Text terminal, client, port, menus, menus_real;
  MaybeText login_uid, login_user, dropped;
};
// A start of the menu in another real folder than the start before it.
struct MenusChanged {
  Text menus, menus_real;
};
// A folder of the settings' path left out of the session's PATH for failing
// the trust test: the folder as configured, and why it failed.
struct PathLeftOut {
  Text folder, why;
};
// A job handed off: the menu file, the item's letter or key ("A", "F3", a
// typed path's last letter), its label and its lines (see job_text).
struct JobChosen {
  Text menu, item, label, job;
};
// How a job ended: by a signal (its name, "SIGKILL") or with an exit status.
struct JobEnd {
  MaybeText status, signal;
  Text duration_ms;
};
struct ProgramStarted {
  Text program;
};
struct MenuFailure {
  Text message;
};
// A job, a login or a start of the menu refused: what and why, and the SSH
// client's address and port when the login came through SSH.
struct Refused {
  Text what, why;
  MaybeText client, port;
};
struct IdleLogout {
  Text timeout_s;
};
struct SessionEnd {
  Text how;
};

// A field of the event whose values are `Values`: its name and its member.
template <class Values>
struct FieldOf {
  constexpr FieldOf(std::string_view field, Text Values::*member) : name(field), always(member) {}
  constexpr FieldOf(std::string_view field, MaybeText Values::*member)
      : name(field), maybe(member) {}
  // The field's value in `values`, or null when the record leaves it out.
  const std::string* value(const Values& values) const {
    return always ? &(values.*always).text() : (values.*maybe).text();
  }

  std::string_view name;
  Text Values::*always = nullptr;
  MaybeText Values::*maybe = nullptr;
};

template <class Values, std::size_t N>
struct EventOf {
  using Fields = Values;
  std::string_view name;
  std::array<FieldOf<Values>, N> fields;
};

template <class Values, std::size_t N>
constexpr EventOf<Values, N> event(std::string_view name, const FieldOf<Values> (&fields)[N]) {
  return {name, std::to_array(fields)};
}

// The fields every record starts with.
inline constexpr std::string_view kHead[] = {"session", "user", "uid", "event"};

// The events.
inline constexpr std::tuple kEvents{
    event<SessionStart>("session_start", {{"terminal", &SessionStart::terminal},
                                          {"client", &SessionStart::client},
                                          {"port", &SessionStart::port},
                                          {"menus", &SessionStart::menus},
                                          {"menus_real", &SessionStart::menus_real},
                                          {"login_uid", &SessionStart::login_uid},
                                          {"login_user", &SessionStart::login_user},
                                          {"dropped", &SessionStart::dropped}}),
    event<PathLeftOut>("path_left_out",
                       {{"folder", &PathLeftOut::folder}, {"why", &PathLeftOut::why}}),
    event<MenusChanged>("menus_changed", {{"menus", &MenusChanged::menus},
                                          {"menus_real", &MenusChanged::menus_real}}),
    event<JobChosen>("job_chosen", {{"menu", &JobChosen::menu},
                                    {"item", &JobChosen::item},
                                    {"label", &JobChosen::label},
                                    {"job", &JobChosen::job}}),
    event<JobEnd>("job_end", {{"status", &JobEnd::status},
                              {"signal", &JobEnd::signal},
                              {"duration_ms", &JobEnd::duration_ms}}),
    event<ProgramStarted>("program_started", {{"program", &ProgramStarted::program}}),
    event<MenuFailure>("menu_failure", {{"message", &MenuFailure::message}}),
    event<Refused>("refused", {{"what", &Refused::what},
                               {"why", &Refused::why},
                               {"client", &Refused::client},
                               {"port", &Refused::port}}),
    event<IdleLogout>("idle_logout", {{"timeout_s", &IdleLogout::timeout_s}}),
    event<SessionEnd>("session_end", {{"how", &SessionEnd::how}}),
};

// True when `e` names each member of its struct once: its members are all
// Text or MaybeText, so their sizes add up to the struct's only when the
// table has every one.
template <class Values, std::size_t N>
constexpr bool names_every_member(const EventOf<Values, N>& e) {
  std::size_t size = 0;
  for (std::size_t i = 0; i < N; ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (e.fields[i].name == e.fields[j].name ||
          (e.fields[i].always && e.fields[i].always == e.fields[j].always) ||
          (e.fields[i].maybe && e.fields[i].maybe == e.fields[j].maybe))
        return false;
    size += e.fields[i].always ? sizeof(Text) : sizeof(MaybeText);
  }
  return size == sizeof(Values);
}
static_assert(std::apply([](const auto&... e) { return (names_every_member(e) && ...); }, kEvents),
              "an audit event's table entry must name each of its struct's members once");

// The table entry of the event whose values are `Values`.
template <class Values, std::size_t I = 0>
constexpr const auto& event_of() {
  using Entry = std::tuple_element_t<I, std::remove_cvref_t<decltype(kEvents)>>;
  if constexpr (std::is_same_v<typename Entry::Fields, Values>)
    return std::get<I>(kEvents);
  else
    return event_of<Values, I + 1>();
}

// The head of every record: who, and the event's name.
RecordLine head(const AuditIdentity& who, std::string_view event);

// The record of an event, as its line (without a line end).
template <class Values>
std::string record(const AuditIdentity& who, const Values& values) {
  const auto& e = event_of<Values>();
  RecordLine r = head(who, e.name);
  for (const FieldOf<Values>& f : e.fields)
    if (const std::string* v = f.value(values)) r.add(f.name, *v);
  return r.text();
}

// The real menu folder of each start, as the records follow it: the first
// is in session_start; a start in another real folder than the one before
// gives menus_changed.
class MenusTrail {
 public:
  explicit MenusTrail(std::string first) : last_(std::move(first)) {}
  // The record of a start in `real` (the folder `menus` led to), or nullopt
  // when the start before was in the same one.
  std::optional<MenusChanged> start_in(const std::string& menus, const std::string& real) {
    if (real == last_) return std::nullopt;
    last_ = real;
    return MenusChanged{.menus = menus, .menus_real = real};
  }

 private:
  std::string last_;
};

// A job's lines as the value of job_chosen's `job`: joined by line breaks,
// which the record escapes.
std::string job_text(const std::vector<std::string>& lines);

// The table as names, for readers of it as a whole: each event's name and
// its fields, each with whether every record of the event holds it.
struct FieldName {
  std::string_view name;
  bool always;
};
struct EventFields {
  std::string_view name;
  std::vector<FieldName> fields;
};
std::vector<EventFields> event_table();

}  // namespace ms::login::audit
