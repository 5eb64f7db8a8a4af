// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembral/overlapped_sink.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace zembral {
namespace {

struct Recorded {
  int y, x0;
  std::vector<uint8_t> indices;
  uint8_t palette_mark;  // the red of entry 0, which each palette here sets apart
  bool operator==(const Recorded&) const = default;
};

class Recorder : public RowSink {
 public:
  void AddRow(int y, int x0, int n, const uint8_t* indices, const Palette& palette) override {
    rows.push_back({y, x0, std::vector<uint8_t>(indices, indices + n), palette[0]});
  }
  std::vector<Recorded> rows;
};

// Rows of every width, in many batches with palettes changing between them, come out as
// they went in: same order, same indices, each with its own palette, all of them once the
// sink is finished, whether the rows come slowly or faster than they are taken.
TEST(OverlappedSinkTest, RowsArriveInOrderWithTheirPalettes) {
  for (int width : {1, 700, 70000}) {
    SCOPED_TRACE(width);
    std::mt19937 random(width);
    Recorder direct, through;
    {
      OverlappedSink overlapped(through);
      Palette palette{};
      std::vector<uint8_t> row(width);
      for (int y = 0; y < 300; ++y) {
        if (y % 97 == 0) palette[0] = static_cast<uint8_t>(y);  // a new palette now and then
        for (uint8_t& v : row) v = static_cast<uint8_t>(random());
        const int x0 = width > 3 ? y % 3 : 0, n = width - x0;
        direct.AddRow(y, x0, n, row.data() + x0, palette);
        overlapped.AddRow(y, x0, n, row.data() + x0, palette);
      }
      overlapped.Finish();
      ASSERT_EQ(through.rows.size(), direct.rows.size());
      // Nothing is taken after the end.
      overlapped.AddRow(0, 0, 1, row.data(), palette);
    }
    EXPECT_EQ(through.rows, direct.rows);
  }
}

// Destroyed without Finish, the sink still hands on every row.
TEST(OverlappedSinkTest, DestructionDeliversWhatIsLeft) {
  Recorder target;
  {
    OverlappedSink overlapped(target);
    Palette palette{};
    std::vector<uint8_t> row(5000, 7);
    for (int y = 0; y < 100; ++y) overlapped.AddRow(y, 0, 5000, row.data(), palette);
  }
  ASSERT_EQ(target.rows.size(), 100u);
  EXPECT_EQ(target.rows.back().y, 99);
}

}  // namespace
}  // namespace zembral
