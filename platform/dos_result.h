// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A platform call's answer that carries a value: the value when the DOS error code is 0.
#include <cstdint>
#include <utility>

namespace platform {

template <typename T>
class [[nodiscard]] DosResult {
 public:
  DosResult(T value) : value_(std::move(value)) {}  // success
  static DosResult Failure(uint16_t error) { return DosResult(error, T{}); }

  bool Ok() const { return error_ == 0; }
  uint16_t Error() const { return error_; }
  const T& Value() const { return value_; }  // meaningful only when Ok

 private:
  DosResult(uint16_t error, T value) : error_(error), value_(std::move(value)) {}
  uint16_t error_ = 0;
  T value_;
};

}  // namespace platform
