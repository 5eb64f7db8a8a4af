// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Texts of the door are byte strings (code page 437). A field declared to hold at most N
// characters cuts whatever is stored in it; the cut is part of the field's type so that no
// assignment can forget it.
#include <cstddef>
#include <string>
#include <string_view>

template <std::size_t N>
class BoundedString {
 public:
  static constexpr std::size_t kCapacity = N;

  BoundedString() = default;
  BoundedString(std::string_view text) : text_(text.substr(0, N)) {}
  BoundedString(const char* text) : BoundedString(std::string_view(text)) {}
  BoundedString(const std::string& text) : BoundedString(std::string_view(text)) {}

  BoundedString& operator=(std::string_view text) {
    text_.assign(text.substr(0, N));
    return *this;
  }
  BoundedString& operator=(const char* text) { return *this = std::string_view(text); }
  BoundedString& operator=(const std::string& text) { return *this = std::string_view(text); }

  const std::string& str() const { return text_; }
  operator std::string_view() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  std::size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  char operator[](std::size_t i) const { return text_[i]; }

  friend bool operator==(const BoundedString& a, std::string_view b) { return a.text_ == b; }

 private:
  std::string text_;
};
