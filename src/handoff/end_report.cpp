/*
 * Turns the report of a run's end into one line of named fields and back. EndReport::line() writes
 * only the fields that belong to the event, while parse() looks every field up by the same names
 * and leaves absent ones empty. Both directions take the event's word from one table, and the job
 * lines travel as a single field that joined() packs and split() unpacks.
 */
#include "handoff/end_report.hpp"

#include "model/record_line.hpp"

namespace ms {

namespace {

using Event = EndReport::Event;

struct EventName {
  Event event;
  std::string_view name;
};

// Event::none has no row: its name comes out as "", and parse() can take none as the sign of an
// unknown word. An event without a row here would be written with an empty name and then rejected
// by parse().
constexpr EventName kEvents[] = {
    {Event::started, "started"}, {Event::job, "job"},         {Event::quit, "quit"},
    {Event::program, "program"}, {Event::failure, "failure"}, {Event::brk, "break"},
    {Event::refused, "refused"},
};

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // LF goes between lines, not after the last, so split() gets back the same count: "A", ""
    // becomes "A\n" and returns as two lines.
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t lf; (lf = text.find('\n', start)) != std::string::npos; start = lf + 1)
    lines.push_back(text.substr(start, lf - start));
  // The rest after the last LF is a line even when empty, so the result holds at least one line.
  lines.push_back(text.substr(start));
  return lines;
}

}  // namespace

std::string_view end_event_name(Event event) {
  for (const EventName& e : kEvents)
    if (e.event == event) return e.name;
  return "";
}

EndReport start_note() {
  EndReport note;
  note.event = Event::started;
  note.version = std::to_string(kEndReportVersion);
  return note;
}

std::string EndReport::line() const {
  if (event == Event::none) return "";
  RecordLine r;
  r.add(end_field::kEvent, end_event_name(event));
  switch (event) {
    case Event::job:
      r.add(end_field::kMenu, menu).add(end_field::kChoice, choice);
      r.add(end_field::kLabel, label).add(end_field::kLines, joined(lines));
      break;
    case Event::quit:
      r.add(end_field::kMenu, menu);
      break;
    case Event::program:
      r.add(end_field::kMenu, menu).add(end_field::kChoice, choice);
      r.add(end_field::kProgram, program);
      break;
    case Event::failure:
    case Event::refused:
      r.add(end_field::kMessage, message);
      break;
    case Event::started:
      if (!version.empty()) r.add(end_field::kVersion, version);
      break;
    default:
      break;
  }
  return r.text();
}

std::optional<EndReport> EndReport::parse(std::string_view line) {
  const std::optional<std::vector<RecordLine::Field>> fields = RecordLine::parse(line);
  if (!fields) return std::nullopt;
  const std::optional<std::string> name = field_value(*fields, end_field::kEvent);
  if (!name) return std::nullopt;
  EndReport report;
  for (const EventName& e : kEvents)
    if (e.name == *name) report.event = e.event;
  if (report.event == Event::none) return std::nullopt;
  const auto get = [&](std::string_view key) { return field_value(*fields, key).value_or(""); };
  report.menu = get(end_field::kMenu);
  report.choice = get(end_field::kChoice);
  report.label = get(end_field::kLabel);
  // Split for jobs alone: split("") yields one empty line, which would give every other event a
  // line it never had.
  if (report.event == Event::job) report.lines = split(get(end_field::kLines));
  report.program = get(end_field::kProgram);
  report.message = get(end_field::kMessage);
  if (report.event == Event::started) report.version = get(end_field::kVersion);
  return report;
}

}  // namespace ms
