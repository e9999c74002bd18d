/*
 * Works out which visible text of MENU.HLP the ? key leaves out, and why. hidden_help first
 * replays the viewer's reads through the file layer to learn where the final read began, then
 * inspects the raw bytes from that offset on. An end byte is looked for first, then a missing line
 * end, then the file size. The offset serves as an index into raw, so both have to describe the
 * same file.
 */
#include "help_check.hpp"

#include "console/console.hpp"
#include "dosfs/text_format.hpp"

namespace ms::check {

const char* const kHelpLfEffect =
    "the help viewer needs CR LF: it reads the text across such line ends in pieces of 255 "
    "bytes, breaks a line after each piece, and never shows the last piece";

namespace {

constexpr std::uint64_t kBlock = 128;  // the text reader's block

// Whether raw[from, to) holds anything a reader sees.
bool has_content(std::string_view raw, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to && i < raw.size(); ++i) {
    const char c = raw[i];
    // The end byte 26 counts as blank, so a tail of end bytes and line ends gives no finding.
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0' && c != 26) return true;
  }
  return false;
}

// The read that the viewer does not show: where it started. nullopt when a
// read fails, which the checker reports elsewhere.
std::optional<std::size_t> unshown_read(Files& files) {
  if (files.open_input(kMenuSlot, "MENU.HLP") != Error::none) return std::nullopt;
  Text line;
  Error e = files.read_line(kMenuSlot, line);
  bool end = true;
  while (e == Error::none && files.at_end(kMenuSlot, end) == Error::none && !end)
    e = files.read_line(kMenuSlot, line);
  // Asked for while the slot is still open, since the span belongs to the last line read from it.
  const std::uint64_t begin = files.last_field_span(kMenuSlot).first;
  (void)files.close_file(kMenuSlot);
  // With no read error, an end that is still false means the loop stopped because at_end failed,
  // so there is no answer either.
  if (e != Error::none || !end) return std::nullopt;
  return static_cast<std::size_t>(begin);
}

std::optional<HelpFinding> after_end_byte(std::string_view raw, std::size_t from,
                                          std::size_t stop) {
  // The hidden line and the text beyond the end byte are judged apart. If nothing but the later
  // part has content, the finding points at the end byte instead of a line.
  const bool line = has_content(raw, from, stop);
  const bool after = has_content(raw, stop + 1, raw.size());
  if (!line && !after) return std::nullopt;
  if (!line)
    return HelpFinding{stop,
                       "the end byte 26 here ends the help text: the ? key never shows "
                       "what follows it"};
  const std::string rest = after ? ", nor anything after it" : "";
  if (stop > from && raw[stop - 1] != '\n')
    return HelpFinding{from,
                       "this line holds the end byte 26, which ends the help text: the ? "
                       "key does not show this line" +
                           rest};
  return HelpFinding{from,
                     "the end byte 26 right after this line ends the help text: the ? key "
                     "does not show this line" +
                         rest};
}

}  // namespace

std::optional<HelpFinding> hidden_help(Files& files, std::string_view raw) {
  const std::optional<std::size_t> from = unshown_read(files);
  // Content at or after *from also proves that *from lies inside raw, so the substr below cannot
  // throw.
  if (!from || !has_content(raw, *from, raw.size())) return std::nullopt;
  if (const std::size_t stop = raw.find(kEndMark); stop != std::string_view::npos)
    return after_end_byte(raw, *from, stop);
  const std::string_view last = raw.substr(*from);
  if (last.find('\r') == std::string_view::npos) {
    if (last.find('\n') != std::string_view::npos) return std::nullopt;
    return HelpFinding{*from,
                       "the help text ends without a line end after this line: the ? key "
                       "does not show it; end it with CR LF"};
  }
  // A file of 256 bytes is reported here, one of 257 is not.
  if (raw.size() % kBlock == 0)
    return HelpFinding{*from, "MENU.HLP is " + std::to_string(raw.size()) +
                                  " bytes long, a whole number of 128-byte blocks, so the ? key "
                                  "does not show its last line; end the file with one more CR LF"};
  return std::nullopt;
}

}  // namespace ms::check
