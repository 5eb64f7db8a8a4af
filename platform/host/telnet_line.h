// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The telnet layer around any line: what the peer sends loses its commands, what goes to it
// has 0xFF doubled, and the peer's negotiation is answered, so that the stream above sees
// clean bytes as on a serial line. Everything else is the line's underneath.
#include <memory>

#include "platform/host/line.h"
#include "platform/host/telnet_codec.h"

namespace platform::host {

class TelnetLine final : public Line {
 public:
  explicit TelnetLine(std::unique_ptr<Line> wire) : wire_(std::move(wire)) {}

  LineRead Read(uint8_t* into, std::size_t size) override;
  LineWrite Write(const uint8_t* bytes, std::size_t size) override;
  int ReadFd() const override { return wire_->ReadFd(); }
  int WriteFd() const override { return wire_->WriteFd(); }
  bool KernelQueueEmpty() const override { return wire_->KernelQueueEmpty(); }

  // The opening offers and the answers wait here until the peer takes them.
  std::size_t HeldOut() const override { return codec_.PendingSize(); }
  void DropHeldOut() override { codec_.Sent(codec_.PendingSize()); }
  // A peer that floods requests and never reads what it is answered is held by its own
  // connection.
  bool InputHeld() const override { return codec_.PendingSize() >= kHeldSize; }

  [[nodiscard]] bool Configure(const LineSettings& settings) override {
    return wire_->Configure(settings);
  }
  void Restore() override { wire_->Restore(); }
  // What the peer last told, else the line's own.
  ScreenSize WindowSize() const override;

  bool HasModemLines() const override { return wire_->HasModemLines(); }
  bool ModemStatus(uint8_t& msr) const override { return wire_->ModemStatus(msr); }
  void SetDtr(bool raise) override { wire_->SetDtr(raise); }
  void HangUp() override { wire_->HangUp(); }
  short HangUpEvents() const override { return wire_->HangUpEvents(); }
  void SendAtOnce(bool on) override { wire_->SendAtOnce(on); }
  // A child program speaks no telnet: the relay does it for the child.
  bool NeedsRelay() const override { return true; }

 private:
  // Data taken into the queue at a time, while the queue holds less than this: beyond it a
  // slow caller holds the door up as on any line.
  static constexpr std::size_t kTakeSize = 4096;
  static constexpr std::size_t kHeldSize = 65536;

  std::unique_ptr<Line> wire_;
  TelnetCodec codec_;
};

}  // namespace platform::host
