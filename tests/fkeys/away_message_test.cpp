// The away message on the whole program: the entry, the frames moving down
// the screen in changing colours, and what ends them.

#include "engine.hpp"

namespace ms::test {
namespace {

// Program time the program may go on after the script has run out: longer
// than any pause, so a script never ends inside one.
constexpr std::int64_t kGrace = 200000;

KeyEvent fk(int k) {
  return KeyEvent::scan(scan::f(k));
}

const std::string kHeader =
    std::string(14, ' ') + "********** I Am Currently Out Of The Office **********";
constexpr std::int64_t kFramePause = 150000;
// Polls' worth of time from the end of the entry into the middle of frame n.
std::int64_t into_frame(int n) {
  return 1 + (n - 1) * (kFramePause / 30 + 1) + 2000;
}

struct Frame {
  int row;     // the header's row
  int colour;  // the header's foreground
  std::string message_row;
  std::string next_row;  // the row below the message
};

class AwayTest : public ::testing::Test {
 protected:
  AwayTest() {
    s.write_lines("MAIN.MNU", {"A,Item,CMD", "1C,Away,X", "2B,Job,THE JOB"});
    SetUpFresh();
  }
  // A new program, its menu up and F1 pressed; the test scripts the rest.
  void SetUpFresh() {
    frames.clear();
    e = std::make_unique<Engine>(s);
    e->host.set_grace_ticks(kGrace);
    // Each frame as it stands when its pause begins.
    e->host.on_time = [this](std::int64_t ticks, const Screen& screen) {
      if (ticks != kFramePause) return;
      Frame fr{0, -1, {}, {}};
      for (int r = 1; r <= 25; ++r) {
        if (!screen.row_text(r).starts_with(kHeader)) continue;
        fr.row = r;
        fr.colour = screen.cell(r, 15).fg;
        fr.message_row = screen.row_text(r + 2);
        if (r + 3 <= 25) fr.next_row = screen.row_text(r + 3);
        // Everything but the frame's rows is blank.
        for (int o = 1; o <= 25; ++o) {
          if ((o < r || o > r + 2) && o != r + 3) {
            EXPECT_EQ(screen.row_text(o), std::string(80, ' ')) << "row " << o;
          }
        }
        EXPECT_EQ(screen.row_text(r + 1), std::string(80, ' '));
      }
      frames.push_back(fr);
    };
    e->host.ch(' ');        // ends the first idle screen
    e->host.key(fk(1), 5);  // the away key
  }
  std::string row(int r) const { return e->screen().row_text(r); }
  static std::string padded(const std::string& t) { return t + std::string(80 - t.size(), ' '); }

  Scenario s;
  std::unique_ptr<Engine> e;
  std::vector<Frame> frames;
};

TEST_F(AwayTest, FramesMoveDownAndChangeColour) {
  e->host.text("Gone fishing\r");
  e->host.ch('q', into_frame(17));
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  ASSERT_EQ(frames.size(), 17u);
  const int colours[] = {14, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 1, 2};
  const int rows[] = {5, 10, 15, 20};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(frames[i].row, rows[i % 4]);
    EXPECT_EQ(frames[i].colour, colours[i]);
    EXPECT_EQ(frames[i].message_row, padded("Gone fishing"));
  }
  EXPECT_EQ(kHeader.size(), 68u);
  // The key ended it; the idle screen followed and got no key.
  EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
  EXPECT_NE(row(5).substr(0, 68), kHeader);
}

TEST_F(AwayTest, EntryRows) {
  e->host.text("Hello");
  EXPECT_EQ(e->run().kind, Outcome::script_end);  // still typing
  EXPECT_EQ(row(3), padded("Input the Message You Want to Appear on the Screen"));
  EXPECT_EQ(row(6), padded("? Hello"));
  for (int r : {1, 2, 4, 5}) EXPECT_EQ(row(r), std::string(80, ' '));
}

TEST_F(AwayTest, EntryTakesOneField) {
  struct Case {
    std::string typed;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"\r", ""},
      {"   Hi there  \r", "Hi there"},
      {"\"a, b\"\r", "a, b"},
      {"a,b\r\"a,b\"\r", "a,b"},  // refused, asked again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    SetUpFresh();
    e->host.text(c.typed);
    e->host.ch('q', into_frame(2));
    EXPECT_EQ(e->run().kind, Outcome::script_end);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].message_row, padded(c.message));
  }
}

TEST_F(AwayTest, CommaOutsideQuotesIsRefused) {
  e->host.text("a,b\r");
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_EQ(row(6), padded("? a,b"));
  EXPECT_EQ(row(7), padded("?Redo from start"));
  EXPECT_EQ(row(8), padded("?"));
}

TEST_F(AwayTest, LongMessageContinuesOnTheNextRow) {
  e->host.text(std::string(100, 'm') + "\r");
  e->host.ch('q', into_frame(1));
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].message_row, std::string(80, 'm'));
  EXPECT_EQ(frames[0].next_row, padded(std::string(20, 'm')));
}

TEST_F(AwayTest, KeyWaitingAfterTheEntryEndsItBeforeAnyFrame) {
  e->host.text("Hi\rq");
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  EXPECT_TRUE(frames.empty());
  // The idle screen follows: its box shows the idle text.
  bool box = false;
  for (int r = 1; r <= 23; ++r) box = box || row(r).find("Press any Key!") != std::string::npos;
  EXPECT_TRUE(box);
}

TEST_F(AwayTest, AnyKeyDuringTheFramesLeadsToTheIdleScreen) {
  const std::vector<KeyEvent> keys = {KeyEvent::ch('q'), KeyEvent::ch(key::kCtrlC),
                                      KeyEvent::ch(key::kEsc), KeyEvent::scan(scan::kUp),
                                      fk(5)};  // F5 is not live
  for (const KeyEvent& k : keys) {
    SCOPED_TRACE(static_cast<int>(k.code));
    SetUpFresh();
    e->host.text("Hi\r");
    e->host.key(k, into_frame(3));
    e->host.ch('r', 100);  // ends the idle screen
    EXPECT_EQ(e->run().kind, Outcome::script_end);
    EXPECT_EQ(frames.size(), 3u);
    EXPECT_EQ(e->text_at(25, 2, 6), "(Esc) ");  // the menu is back
    EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
  }
}

TEST_F(AwayTest, OwnKeyAgainDoesNothing) {
  e->host.text("Hi\r");
  e->host.key(fk(1), into_frame(2));
  e->host.ch('q', into_frame(3));  // from the press: frames 2 to 4 pass
  EXPECT_EQ(e->run().kind, Outcome::script_end);
  ASSERT_GE(frames.size(), 4u);
  EXPECT_EQ(frames[3].colour, 3);  // the colour cycle went on
  EXPECT_EQ(frames[3].row, 20);
  EXPECT_NE(row(3), padded("Input the Message You Want to Appear on the Screen"));
}

TEST_F(AwayTest, OtherKeyDuringAFrameActsAfterItsPause) {
  e->host.text("Hi\r");
  e->host.key(fk(2), into_frame(2));
  EXPECT_EQ(e->run().kind, Outcome::ended);
  EXPECT_EQ(frames.size(), 2u);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nTHE JOB\r\n\x1a");
}

TEST_F(AwayTest, KeyFiredDuringThePollActsBeforeTheNextFrame) {
  // F2 comes in while the poll after frame 1 lets its time pass: the
  // next frame is not drawn.
  e->host.text("Hi\r");
  e->host.key(fk(2), 1 + kFramePause / 30 + 1);
  EXPECT_EQ(e->run().kind, Outcome::ended);
  EXPECT_EQ(frames.size(), 1u);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nTHE JOB\r\n\x1a");
}

TEST_F(AwayTest, OtherKeyDuringTheEntryActsWhenItEnds) {
  e->host.text("Hel");
  e->host.key(fk(2), 5);
  e->host.ch('l', 5).text("o");
  EXPECT_EQ(e->run().kind, Outcome::script_end);  // the entry goes on
  EXPECT_EQ(row(6), padded("? Hello"));
  EXPECT_FALSE(s.exists("NEXTJOB.BAT"));

  SetUpFresh();
  e->host.text("Hel");
  e->host.key(fk(2), 5);
  e->host.ch('l', 5).text("o\r");
  EXPECT_EQ(e->run().kind, Outcome::ended);
  EXPECT_EQ(s.read_file("NEXTJOB.BAT"), "ECHO OFF\r\nTHE JOB\r\n\x1a");
}

TEST_F(AwayTest, CtrlCDuringTheEntryEndsTheProgram) {
  e->host.text("Hel").ch(key::kCtrlC);
  EXPECT_EQ(e->run().kind, Outcome::ended);
  EXPECT_FALSE(s.exists("NEXTJOB.BAT"));
  bool shown = false;
  for (int r = 1; r <= 25; ++r) shown = shown || row(r).starts_with("*Break*");
  EXPECT_TRUE(shown);
}

}  // namespace
}  // namespace ms::test
