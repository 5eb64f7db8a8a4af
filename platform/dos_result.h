// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The answer of a call that can fail: a value, or the DOS error code the caller acts on
// together with the reason people are told (the path and the system's own words). The code
// decides what the door does; the reason is what the log, stderr and `torban --check` say.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace platform {

struct DosError {
  uint16_t code = 0;
  std::string reason;

  // The same failure seen from further up: "reading TORBAN.CFG: " + the reason below.
  DosError Within(std::string_view context) const {
    std::string text(context);
    if (!reason.empty()) text += (text.empty() ? "" : ": ") + reason;
    return DosError{code, std::move(text)};
  }
};

// DOS's own code for a failure that has no more precise one.
inline constexpr uint16_t kDosFailureCode = 0x1F;  // general failure

// What every result knows of its failure. A failure always carries a code other than 0, so
// it can never read as success.
class DosOutcome {
 public:
  bool Ok() const { return error_.code == 0; }
  uint16_t Error() const { return error_.code; }
  const std::string& Reason() const { return error_.reason; }
  const DosError& Fault() const { return error_; }

 protected:
  DosOutcome() = default;  // success
  explicit DosOutcome(DosError error) : error_(std::move(error)) {
    if (error_.code == 0) error_.code = kDosFailureCode;
  }

 private:
  DosError error_;
};

template <typename T = void>
class [[nodiscard]] DosResult : public DosOutcome {
 public:
  DosResult(T value) : value_(std::move(value)) {}  // success
  DosResult(DosError error) : DosOutcome(std::move(error)) {}
  static DosResult Failure(uint16_t code, std::string reason = {}) {
    return DosError{code, std::move(reason)};
  }

  const T& Value() const { return value_; }  // meaningful only when Ok
  T& Value() { return value_; }
  T Take() { return std::move(value_); }

 private:
  T value_{};
};

// A result that carries nothing but success or its failure.
template <>
class [[nodiscard]] DosResult<void> : public DosOutcome {
 public:
  DosResult() = default;  // success
  DosResult(DosError error) : DosOutcome(std::move(error)) {}
  static DosResult Failure(uint16_t code, std::string reason = {}) {
    return DosError{code, std::move(reason)};
  }

  void Take() const {}
};

using DosStatus = DosResult<void>;

}  // namespace platform

// Propagate or take: the value of a successful result, or the enclosing function (which
// answers a DosResult of any type) returns the failure as it is.
//   const Config config = DOS_TRY(ReadConfig(path));
#define DOS_TRY(expression)                                    \
  ({                                                           \
    auto dos_try_result_ = (expression);                       \
    if (!dos_try_result_.Ok()) return dos_try_result_.Fault(); \
    dos_try_result_.Take();                                    \
  })
