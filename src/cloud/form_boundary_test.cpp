#include "cloud/form_boundary.h"

#include <gtest/gtest.h>

#include <random>

namespace qp::cloud {
namespace {

const std::string kBase = "---------------------------81971010215309";

// The choice as it reads with the parts whole in memory: a part holds a
// delimiter line when it starts with "--" and the boundary or holds CR LF,
// "--" and the boundary; the alternatives are tried in order.
std::string Reference(const std::vector<std::string>& parts, const std::string& base = kBase) {
  auto holds = [&parts](const std::string& boundary) {
    for (const std::string& part : parts) {
      const std::string dashes = "--" + boundary;
      if (part.starts_with(dashes) || part.find("\r\n" + dashes) != std::string::npos)
        return true;
    }
    return false;
  };
  std::string boundary = base;
  for (int i = 0; holds(boundary); ++i)
    boundary = base + std::to_string(i);
  return boundary;
}

// The parts through Scan in windows of at most `window` new bytes each, the
// rest of one window starting the next, as a file read in chunks is. After
// each window, Held tells whether the bytes given so far hold a whole
// delimiter line: a body sent as it is scanned stops before the window that
// completes one goes out.
std::string Streamed(const std::vector<std::string>& parts, std::size_t window,
                     const std::string& base = kBase) {
  BoundaryChoice choice(base);
  const std::string delimiter = "\r\n--" + base;
  bool heldBefore = false;  // by the parts already through
  for (const std::string& part : parts) {
    std::string held = "\r\n";
    std::size_t at = 0;
    for (;;) {
      const std::size_t n = std::min(window, part.size() - at);
      held += part.substr(at, n);
      at += n;
      const bool last = at == part.size() && n < window;
      const std::size_t done = choice.Scan(held, last);
      EXPECT_LE(held.size() - done, choice.MaxRest());
      const bool given = ("\r\n" + part.substr(0, at)).find(delimiter) != std::string::npos;
      EXPECT_EQ(choice.Held(), heldBefore || given) << part.substr(0, at) << " / " << window;
      if (last)
        break;
      held.erase(0, done);
    }
    heldBefore = choice.Held();
  }
  return choice.Choose();
}

TEST(BoundaryChoiceTest, TakesTheFirstBoundaryNoPartHoldsADelimiterLineOf) {
  const std::string D = "--" + kBase;
  static const struct {
    std::vector<std::string> parts;
    std::string chosen;
  } cases[] = {
      {{"plain content", "name.txt"}, kBase},
      {{"", ""}, kBase},
      {{"x" + D + "\r\n"}, kBase},               // not at a line's start
      {{"a\r\n" + D + "--\r\nb"}, kBase + "0"},  // a close delimiter line
      {{D + "\r\n"}, kBase + "0"},               // at the part's start
      {{"x", D + ".txt"}, kBase + "0"},          // in the name
      {{"\r\n" + D + "\r\n" + D + "0"}, kBase + "1"},
      {{"\r\n" + D + "01"}, kBase + "1"},  // base0 is a prefix of that line
      {{"\r\n" + D + "10"}, kBase + "0"},  // but base1 is not of this one
      {{D + "0", "\r\n" + D + "1", D + "2x"}, kBase + "3"},
  };
  for (const auto& c : cases) {
    for (std::size_t window : {1u, 2u, 7u, 64u, 1u << 20}) {
      EXPECT_EQ(Streamed(c.parts, window), c.chosen) << c.parts[0] << " / " << window;
    }
    EXPECT_EQ(Reference(c.parts), c.chosen) << c.parts[0];
  }
}

TEST(BoundaryChoiceTest, StreamingChoosesAsTheWholePartsWould) {
  // Both ways of looking: by the words of the form's long run of dashes, and
  // by each line break for a boundary without one.
  for (const std::string& base : {kBase, std::string("b0")}) {
    // Parts built from the pieces a delimiter line is made of, so that lines,
    // near misses, runs of dashes too short or too long, and lines cut at
    // every place between two windows all occur.
    const std::string pieces[] = {"\r\n--" + base,
                                  "--" + base,
                                  "\r\n",
                                  "\r",
                                  "-",
                                  "0",
                                  "1",
                                  "12",
                                  "9",
                                  "x",
                                  base.substr(base.size() / 3),
                                  std::string(28, '-'),
                                  std::string(40, '-')};
    std::mt19937 random(7);
    int alternatives = 0;
    for (int round = 0; round < 400; ++round) {
      std::vector<std::string> parts(1 + random() % 2);
      for (std::string& part : parts) {
        for (int n = random() % 12; n > 0; --n)
          part += pieces[random() % std::size(pieces)];
      }
      alternatives += Reference(parts, base) != base;
      const std::size_t window = 1 + random() % 80;
      ASSERT_EQ(Streamed(parts, window, base), Reference(parts, base))
          << base << ", round " << round;
    }
    // Most rounds have to go past the boundary itself, some far.
    EXPECT_GT(alternatives, 200) << base;
  }
}

}  // namespace
}  // namespace qp::cloud
