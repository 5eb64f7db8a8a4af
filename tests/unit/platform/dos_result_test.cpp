// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dos_result.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::DosError;
using platform::DosResult;
using platform::DosStatus;

// Gives the tests both outcomes: empty text fails with code 2, while digits become an int that
// converts implicitly to a successful result. Other text would make std::stoi throw instead of
// returning a failure.
DosResult<int> Parse(const std::string& text) {
  if (text.empty()) return DosResult<int>::Failure(2, "empty text");
  return std::stoi(text);
}

// DOS_TRY hands on the value, or returns the failure unchanged from a function of another
// result type; nothing after a failed step runs.
DosResult<std::string> Twice(const std::string& text, int& steps) {
  const int value = DOS_TRY(Parse(text));
  ++steps;
  return std::to_string(value * 2);
}

// Adds a second hop, so a failure from Parse crosses from an int result through a string result to
// a status without a value.
DosStatus Check(const std::string& text, int& steps) {
  DOS_TRY(Twice(text, steps));
  ++steps;
  return {};
}

TEST(DosResult, TryPassesValuesAndReturnsFailuresUnchanged) {
  int steps = 0;
  const DosResult<std::string> doubled = Twice("21", steps);
  ASSERT_TRUE(doubled.Ok());
  EXPECT_EQ(doubled.Value(), "42");
  EXPECT_EQ(steps, 1);

  // The successful run left the counter at 1; from zero, any increment after the failed parse
  // would show.
  steps = 0;
  const DosStatus failed = Check("", steps);
  EXPECT_FALSE(failed.Ok());
  EXPECT_EQ(failed.Error(), 2);
  EXPECT_EQ(failed.Reason(), "empty text");
  EXPECT_EQ(steps, 0);
}

TEST(DosResult, FailureNeverReadsAsSuccess) {
  // Code 0 given as an error must still count as a failure, so kDosFailureCode takes its place.
  const DosResult<int> zero = DosError{0, "no code given"};
  EXPECT_FALSE(zero.Ok());
  EXPECT_EQ(zero.Error(), platform::kDosFailureCode);
  const DosStatus plain = DosStatus::Failure(0);
  EXPECT_FALSE(plain.Ok());
  EXPECT_TRUE(DosStatus{}.Ok());
}

TEST(DosResult, WithinPutsContextBeforeTheReason) {
  struct Case {
    DosError error;
    const char* context;
    const char* reason;
  };
  // The separator appears only when both parts have text; an empty reason or context leaves the
  // other part alone.
  const Case cases[] = {
      {{5, "permission denied"},
       "cannot read /srv/door/TORBAN.CFG",
       "cannot read /srv/door/TORBAN.CFG: permission denied"},
      {{2, ""}, "no drop file", "no drop file"},
      {{3, "no such directory"}, "", "no such directory"},
  };
  for (const Case& c : cases) {
    const DosError within = c.error.Within(c.context);
    EXPECT_EQ(within.code, c.error.code);
    EXPECT_EQ(within.reason, c.reason) << c.context;
  }
}

}  // namespace
