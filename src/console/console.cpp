#include "console/console.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/line_entry.hpp"

namespace ms {

namespace {

// Operation numbers: the first half of a failure's address.
enum Op : std::uint16_t {
  kOpClearScreen = 1,
  kOpSetCursor,
  kOpSetColour,
  kOpPutText,
  kOpPutLine,
  kOpBeep,
  kOpPollKey,
  kOpWaitKey,
  kOpReadLine,
  kOpPause,
  // 11 was the arming of a trap, which is gone; the numbers after it stay.
  kOpEnableTrap = 12,
  kOpDisableTrap,
  kOpOpenInput,
  kOpOpenOutput,
  kOpOpenRandom,
  kOpReadField,
  kOpReadTextLine,
  kOpAtEnd,
  kOpWriteLine,
  kOpCloseFile,
  kOpDefineFields,
  kOpGetRecord,
  kOpToday,
  kOpTime,
  kOpRandom,
  kOpRunProgram,
  kOpEndProgram,
  kOpFail,
};

// The call site as a 16-bit number that is the same in every run: a hash of
// the source file's base name and the line.
std::uint16_t site_number(const Site& site) {
  const char* file = site.file_name();
  if (const char* slash = std::strrchr(file, '/')) file = slash + 1;
  std::uint32_t h = 2166136261u;
  for (const char* p = file; *p; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
  h = (h ^ site.line()) * 16777619u;
  return static_cast<std::uint16_t>(h ^ (h >> 16));
}

bool valid_trap(int k) {
  return k >= 1 && k <= 10;
}

}  // namespace

Console::Console(Host& host, std::string dir, std::string job_dir, const FileOps& ops)
    : host_(host), files_(std::move(dir), ops) {
  if (!job_dir.empty()) files_.send_outputs_to(std::move(job_dir));
  files_.remove_leftovers();
}

inline void Console::take_host_keys() {
  // Inline in every boundary: mostly nothing came.
  if (!incoming_.empty()) {
    keyboard_.feed(incoming_);
    incoming_.clear();
  }
  if (host_.take_quit_request()) quit_pending_ = true;
}

bool Console::input_waits() const {
  return keyboard_.has_key() || keyboard_.has_fired() || quit_pending_;
}

std::int64_t Console::wait_for_input(std::int64_t ticks) {
  std::int64_t passed = 0;
  // A wake-up for input that is no key yet (half a sequence, a press kept
  // for a suspended trap) waits on for the rest of the time.
  while (passed < ticks && !input_waits()) {
    passed += host_.wait_for(ticks - passed, screen_, incoming_);
    take_host_keys();
  }
  return passed;
}

void Console::boundary() {
  if (host_.take_quiet_poll()) {
    // The host has nothing new, but a press that fired while a step or a
    // blocking wait held it back is served here, before a paint can disable
    // its trap. (A quit waits for the next look: the burst is short.)
    if (step_depth_ == 0 && keyboard_.has_fired()) serve_pending();
    return;
  }
  host_.poll_keys(incoming_);
  take_host_keys();
  // Mostly nothing is to be served: the serving is out of line.
  if (quit_pending_ || (step_depth_ == 0 && keyboard_.has_fired())) serve_pending();
}

void Console::serve_pending() {
  // A quit is served whatever runs, inside a step too: the user could not
  // see the screen and asked to leave.
  if (quit_pending_) {
    quit_pending_ = false;
    credit_ = 0;
    throw QuitRequest{};
  }
  if (step_depth_ > 0) return;
  if (std::optional<int> key = keyboard_.take_fired()) {
    credit_ = 0;
    throw FkeyPress{*key};
  }
}

void Console::sound_pending_beeps() {
  for (int n = screen_.take_beeps(); n > 0; --n) host_.bell();
}

void Console::raise(Error e, int op, const Site& site) {
  throw Failure{e, static_cast<std::uint16_t>(0x0A00 + op), site_number(site)};
}

void Console::check(Error e, int op, const Site& site) {
  if (e != Error::none) raise(e, op, site);
}

void Console::fail(Error e, Site site) {
  raise(e, kOpFail, site);
}

// Screen and sound.

void Console::clear_screen(Site) {
  boundary();
  screen_.clear();
}

void Console::set_cursor(int row, int col, Site site) {
  boundary();
  if (row < 1 || row > Screen::kRows || col < 1 || col > Screen::kCols)
    raise(Error::illegal_function_call, kOpSetCursor, site);
  screen_.move_cursor(row, col);
}

void Console::set_colour(std::optional<int> fg, std::optional<int> bg, std::optional<int> border,
                         Site site) {
  boundary();
  if ((fg && (*fg < 0 || *fg > 31)) || (bg && (*bg < 0 || *bg > 15)) ||
      (border && (*border < 0 || *border > 15)))
    raise(Error::illegal_function_call, kOpSetColour, site);
  if (fg) screen_.set_fg(*fg);
  if (bg) screen_.set_bg(*bg);
  if (border) screen_.set_border(*border);
}

void Console::put_text(const Text& text, Site) {
  boundary();
  screen_.put_text(text);
  sound_pending_beeps();
}

void Console::put_line(const Text& text, Site) {
  boundary();
  screen_.put_line(text);
  sound_pending_beeps();
}

void Console::beep(Site) {
  boundary();
  host_.bell();
}

// Keyboard.

bool Console::key_from_host() {
  host_.key_wanted(screen_, incoming_);
  if (incoming_.empty()) return false;
  take_host_keys();
  return true;
}

std::optional<KeyEvent> Console::poll_key(long quiet, Site) {
  if (credit_ > 0) {
    // These polls came before what is queued now, and before anything the
    // host could have got since: it is not asked.
    serve_pending();
    --credit_;
    ++empty_polls_;
    return std::nullopt;
  }
  boundary();
  if (std::optional<KeyEvent> k = keyboard_.pop()) return k;
  if (key_from_host()) {
    // It may have fired a function-key trap instead of joining the queue.
    boundary();
    if (std::optional<KeyEvent> k = keyboard_.pop()) return k;
  }
  const std::int64_t passed = wait_for_input(std::max(quiet, 1L) * kTicksPerEmptyPoll);
  const long polls = static_cast<long>(passed / kTicksPerEmptyPoll);
  if (polls == 0 && keyboard_.has_key()) {
    // It came within this poll's own time.
    boundary();
    return keyboard_.pop();
  }
  credit_ = std::max(polls, 1L) - 1;
  ++empty_polls_;
  return std::nullopt;
}

long Console::take_waited_polls(long most) {
  if (credit_ <= 0 || most <= 0) return 0;
  serve_pending();
  const long n = std::min(credit_, most);
  credit_ -= n;
  empty_polls_ += n;
  return n;
}

void Console::wait_until_key_queued() {
  while (!keyboard_.has_key()) {
    if (quit_pending_) boundary();
    if (key_from_host()) continue;
    host_.wait_keys(screen_, incoming_);
    take_host_keys();
  }
}

KeyEvent Console::wait_key(Site) {
  boundary();
  credit_ = 0;
  wait_until_key_queued();
  const KeyEvent k = *keyboard_.pop();
  // A function-key press made during the wait is served now; the key that
  // ended the wait is then not acted upon.
  boundary();
  return k;
}

Text Console::read_keyboard_line(const Text& prompt, LineForm form, Site) {
  boundary();
  credit_ = 0;
  Text result;
  for (;;) {
    for (char c : prompt) screen_.put_char(static_cast<std::uint8_t>(c));
    if (form == LineForm::field) {
      screen_.put_char('?');
      screen_.put_char(' ');
    }
    sound_pending_beeps();
    LineEntry entry(screen_);
    screen_.set_cursor_visible(true);
    LineEntry::Status status = LineEntry::Status::more;
    while (status == LineEntry::Status::more) {
      wait_until_key_queued();
      status = entry.feed(*keyboard_.pop());
      for (int n = entry.take_refused(); n > 0; --n) host_.bell();
      sound_pending_beeps();
    }
    screen_.set_cursor_visible(false);
    if (status == LineEntry::Status::break_) {
      screen_.line_break();
      for (char c : std::string("*Break*")) screen_.put_char(static_cast<std::uint8_t>(c));
      end_report_ = EndReport{};
      end_report_.event = EndReport::Event::brk;
      end_program();
    }
    if (form == LineForm::whole_line) {
      result = entry.text();
      break;
    }
    if (std::optional<Text> field = parse_entry_field(entry.text())) {
      result = *field;
      break;
    }
    for (char c : std::string("?Redo from start")) screen_.put_char(static_cast<std::uint8_t>(c));
    screen_.line_break();
  }
  boundary();
  return result;
}

void Console::expect_rest(long polls, long steps) {
  host_.expect_rest(std::max(polls, 0L) * kTicksPerEmptyPoll + std::max(steps, 0L), screen_);
}

void Console::pause(long steps, Site) {
  boundary();
  credit_ = 0;
  // With input already waiting, the frame would be gone before anyone could
  // see it: it is not even shown.
  if (steps > 0 && !input_waits()) wait_for_input(steps);
}

// Function-key traps.

void Console::enable_key_trap(int k, Site site) {
  boundary();
  if (!valid_trap(k)) raise(Error::illegal_function_call, kOpEnableTrap, site);
  keyboard_.enable(k);
}

void Console::disable_key_trap(int k, Site site) {
  boundary();
  if (!valid_trap(k)) raise(Error::illegal_function_call, kOpDisableTrap, site);
  keyboard_.disable(k);
}

// Files.

void Console::open_input(int slot, const Text& name, Site site) {
  boundary();
  check(files_.open_input(slot, name), kOpOpenInput, site);
}

void Console::open_output(int slot, const Text& name, Site site) {
  boundary();
  check(files_.open_output(slot, name), kOpOpenOutput, site);
}

void Console::open_random(int slot, const Text& name, int record_length, Site site) {
  boundary();
  check(files_.open_random(slot, name, record_length), kOpOpenRandom, site);
}

Text Console::read_field(int slot, Site site) {
  boundary();
  Text out;
  check(files_.read_field(slot, out), kOpReadField, site);
  return out;
}

Text Console::read_line(int slot, Site site) {
  Text out;
  read_line(slot, out, site);
  return out;
}

void Console::read_line(int slot, Text& out, Site site) {
  boundary();
  check(files_.read_line(slot, out), kOpReadTextLine, site);
}

bool Console::at_end(int slot, Site site) {
  boundary();
  bool out = false;
  check(files_.at_end(slot, out), kOpAtEnd, site);
  return out;
}

void Console::write_line(int slot, const Text& text, Site site) {
  boundary();
  check(files_.write_line(slot, text), kOpWriteLine, site);
}

void Console::close_file(int slot, Site site) {
  boundary();
  check(files_.close_file(slot), kOpCloseFile, site);
}

void Console::close_abandoned(int slot) {
  // Only input files are left behind this way, and closing one cannot fail.
  static_cast<void>(files_.close_file(slot));
}

int Console::define_fields(int slot, const std::vector<int>& widths, Site site) {
  boundary();
  int first = 0;
  check(files_.define_fields(slot, widths, first), kOpDefineFields, site);
  return first;
}

void Console::get_record(int slot, long record_number, Site site) {
  boundary();
  check(files_.get_record(slot, record_number), kOpGetRecord, site);
}

Text Console::field(int slot, int view) const {
  return Text(files_.field(slot, view));
}

// Clock and random numbers.

Text Console::today_text(Site) {
  boundary();
  return date_text(host_.local_time());
}

Text Console::time_text(Site) {
  boundary();
  return clock_text(host_.local_time());
}

double Console::random_unit(Site) {
  boundary();
  return random_.next();
}

// Program control.

Error Console::find_program(const Text& name, std::string& path) const {
  std::optional<ShortName> short_name = parse_short_name(name);
  if (!short_name) return Error::bad_file_number;
  if (short_name->extension.empty()) short_name->extension = "EXE";
  std::optional<std::string> found = files_.find(*short_name);
  if (!found) return Error::file_not_found;
  if (!startable_program(*found)) return Error::bad_file_mode;
  path = *found;
  return Error::none;
}

void Console::run_program(const Text& name, Site site) {
  boundary();
  // Checked before anything is closed, so the program never ends half-way
  // into a start.
  std::string path;
  check(find_program(name, path), kOpRunProgram, site);
  check(files_.close_all(), kOpRunProgram, site);
  end_report_.program = path.substr(path.rfind('/') + 1);
  screen_.line_break();
  throw ProgramEnd{path};
}

void Console::end_program(Site site) {
  screen_.line_break();
  check(files_.close_all(), kOpEndProgram, site);
  throw ProgramEnd{};
}

void Console::report(const Failure& f) {
  char address[16];
  std::snprintf(address, sizeof address, "%04X:%04X", f.segment, f.offset);
  Text text = Text(error_message(f.error)) + " at address " + address;
  screen_.line_break();
  for (char c : text) screen_.put_char(static_cast<std::uint8_t>(c));
  screen_.line_break();
  screen_.line_break();
  files_.abandon_all();
  sound_pending_beeps();
}

void Console::finish() {
  screen_.set_cursor_visible(true);
  host_.present(screen_);
}

}  // namespace ms
