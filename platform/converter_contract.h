// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The names the door and the picture converter agree on: the door starts the converter in
// the work directory with the converter arguments, after writing the command file there;
// the converter writes the preview beside it.

namespace platform {

inline constexpr char kConverterProgram[] = "ZEMBRAL.EXE";
inline constexpr char kConverterArguments[] = "*.GIF ..\\TORBAN.GIF";
inline constexpr char kConverterCommandFile[] = "ZEMBRAL.CMD";
inline constexpr char kConverterOutput[] = "ZEMBRL00.GIF";

}  // namespace platform
