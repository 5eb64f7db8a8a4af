// SPDX-License-Identifier: GPL-3.0-or-later
// The sysop's status line on row 25 and the watchdogs that every byte and every poll run:
// the minute step with its idle and time limits, the carrier test, the hang-up.
#include "door/status_line.h"

#include <string>

#include "comm/port.h"
#include "door/colours.h"
#include "door/file_helpers.h"
#include "door/screen_io.h"
#include "door/session_end.h"
#include "door/session_record.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/exit_codes.h"
#include "platform/keyboard.h"
#include "platform/machine.h"
#include "platform/memory.h"
#include "platform/system.h"

namespace door {

namespace {

platform::Console& Local() {
  return *platform::TheMachine().console;
}

constexpr char kBar = '\xB3';
constexpr int kStatusRow = 25;
constexpr uint8_t kStatusAttribute = 0x70;

// Largest free block of conventional memory in kilobytes (DOS function 48h, BX = FFFFh).
uint16_t FreeKilobytes() {
  platform::DosMemory* memory = platform::TheMachine().memory;
  if (memory == nullptr) return 0;
  uint16_t largest = 0;
  (void)memory->Allocate(0xFFFF, largest);  // always refused: only the largest block counts
  return largest >> 6;
}

void EndForLimit(const char* message) {
  NewLines(2);
  SetColour(kLightRed);
  PrintLine(message);
  Pause(3);
  DoorSession.ExitLevel = platform::kExitTimeOrIdleLimit;
  HangUp();
  EndSession();
}

void DtrPulse(uint32_t milliseconds) {
  comm::PortSetDTR(false);
  platform::TheMachine().clock->Delay(milliseconds);
  comm::PortSetDTR(true);
  platform::TheMachine().clock->Delay(milliseconds);
}

// The host asked the door to end (the BBS stopping the node): the end a lost carrier takes,
// clean-up and exit code included, in local sessions too. Nothing on the way out tests the
// carrier again, so this runs once.
[[noreturn]] void EndOnStopRequest() {
  DoorSession.ExitLevel = 1001;
  EndSession();
}

bool MinutePassed(uint32_t now) {
  const uint32_t last = DoorSession.LastMinuteTick;
  return (now > last ? now - last : last - now) >= 60;
}

}  // namespace

void UpdateStatusLine() {
  if (DoorSession.StatusTitle.empty()) return;
  std::string line = DoorSession.StatusText.str();
  line += PadRight(DoorSession.StatusField, 11);
  line += kBar;
  line += NumText(DoorSession.MinutesLeft, -4);
  line += ' ';
  line += kBar;
  line += DoorSession.MultitaskerCode.str();
  line += kBar;
  line += NumText(FreeKilobytes(), -3);
  line += "k ";
  uint8_t* row = Local().ScreenMemory() + (kStatusRow - 1) * platform::kScreenColumns * 2;
  for (int col = 0; col < platform::kScreenColumns; ++col) {
    row[col * 2] = col < static_cast<int>(line.size()) ? static_cast<uint8_t>(line[col]) : ' ';
    row[col * 2 + 1] = kStatusAttribute;
  }
}

void CheckTimeLimits() {
  const uint32_t now = ClockSeconds();
  if (!MinutePassed(now)) return;
  DoorSession.LastMinuteTick = now;
  if (DoorSession.MinutesLeft > 0) --DoorSession.MinutesLeft;
  UpdateStatusLine();
  if (!DoorSession.WatchdogsOn) return;
  ++DoorSession.IdleMinutes;
  if (DoorSession.IdleMinutes == DoorSession.IdleLimit - 1) {
    for (int i = 0; i < 6; ++i) RemoteSendChar(7);
    if (DoorSession.BaudRate == 0)
      for (int i = 0; i < 6; ++i) Local().Write(7);
  }
  if (DoorSession.IdleMinutes >= DoorSession.IdleLimit)
    EndForLimit("Sorry, you have been disconnected due to excessive idle time.");
  if (DoorSession.MinutesLeft < 1)
    EndForLimit("Sorry, you have exceeded your time limit for today.");
}

bool CheckCarrier() {
  CheckTimeLimits();
  CheckLocalKeyboard();
  if (platform::TheMachine().system->StopRequested()) EndOnStopRequest();
  if (DoorSession.BaudRate == 0) return true;
  if (comm::PortCarrier()) return true;
  Local().Write("\n\rCARRIER LOST. Program Exiting.\n\r");
  DoorSession.ExitLevel = platform::kExitCarrierLost;
  EndSession();
}

bool HangUp() {
  if (DoorSession.BaudRate == 0) platform::TheMachine().keyboard->Store({0, platform::kScanAltH});
  if (!CarrierPresent()) return true;
  for (uint32_t i = 1; i <= 6; ++i) {
    DtrPulse(i * 100);
    if (!CarrierPresent()) break;
  }
  for (uint32_t j = 1; j <= 3 && CarrierPresent(); ++j) {
    NewLines(1);
    FlushOutput();
    Pause(2);
    Print("+++");
    FlushOutput();
    Pause(2);
    PrintLine("ATH");
    if (CarrierPresent()) DtrPulse(j * 100);
    if (CarrierPresent()) Pause(2);
  }
  return !CarrierPresent();
}

}  // namespace door
