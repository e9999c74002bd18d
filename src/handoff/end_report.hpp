// How a run of menushell ended, as it tells the loop that started it: one
// RecordLine per end on the descriptor the loop hands over, after the start
// note. The names of the events and fields live here so that the writer
// (menushell) and the reader (the loop) can never disagree.
//
//   event=started version=1
//   event=job menu=SUB.MNU choice=A label="..." lines="line1\x0aline2"
//   event=quit menu=MAIN.MNU
//   event=program menu=MAIN.MNU choice=F3 program=ROLVEK.EXE
//   event=failure message="File not found"
//   event=break
//   event=refused message="TERM=dumb: cannot move the cursor"
//
// `choice` is an item's letter or F1..F10 for a function key; `lines` are the
// job lines as written to the job file, joined by LF (a job line never holds
// one: the menu file's reader ends a field at a line end). A refusal comes in
// place of the start note.
//
// The start note names the version of the form of the lines that follow, so
// that a loop and a menu of different builds (an upgrade while a session
// runs) see that they cannot read each other instead of misreading. Every
// version keeps the start note a RecordLine with `event=started` and
// `version`; the number goes up whenever a line changes in a way that the
// other side would misread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ms {

namespace end_field {
inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kMenu = "menu";
inline constexpr std::string_view kChoice = "choice";
inline constexpr std::string_view kLabel = "label";
inline constexpr std::string_view kLines = "lines";
inline constexpr std::string_view kProgram = "program";
inline constexpr std::string_view kMessage = "message";
inline constexpr std::string_view kVersion = "version";
}  // namespace end_field

// The version of the form of the end report that this build writes and reads.
inline constexpr int kEndReportVersion = 1;

struct EndReport {
  enum class Event { none, started, job, quit, program, failure, brk, refused };

  Event event = Event::none;
  std::string menu;                // the menu file shown at the end ("MAIN.MNU")
  std::string choice;              // "A".."T", "F1".."F10"
  std::string label;               // job: the item's or key's label
  std::vector<std::string> lines;  // job: the lines after ECHO OFF
  std::string program;             // program: the file started in menushell's place
  std::string message;             // failure: the error report's message; refused: why
  std::string version;             // started: the form of the lines that follow; "": none

  // The line as written, without its line end; empty for Event::none.
  std::string line() const;
  // The report a line made by line() holds; nullopt when it is not such a
  // line (unknown event, bad escape).
  static std::optional<EndReport> parse(std::string_view line);
};

// The start note of this build: event=started, version kEndReportVersion.
EndReport start_note();

// The event's name in a line ("job"); "" for none.
std::string_view end_event_name(EndReport::Event event);

}  // namespace ms
