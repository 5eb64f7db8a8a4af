// SPDX-License-Identifier: GPL-3.0-or-later
// The command rewrite for the command processor, and redirections out of an argument text.
#include <string>

#include "exec/program_search.h"

namespace exec {

// Prepares a command to be run: RewriteCommand turns batch and shell kinds into a call of the
// command processor, and ParseRedirections moves file names out of the arguments. Batch "x.bat"
// with "a" becomes "/c x.bat a" after the processor's own arguments.
bool RewriteCommand(int kind, std::string& program, std::string& arguments) {
  if (kind != kProgramBatch && kind != kProgramShell) return true;
  if (CommandProcessor.empty()) return false;
  if (kind == kProgramBatch) {
    arguments = CommandProcessorArgs.str() + "/c " + program + " " + arguments;
  } else {
    arguments = CommandProcessorArgs.str() + arguments;
  }
  program = CommandProcessor.str();
  return true;
}

// Needs start to be the index of a '<' or '>'. Each pass cuts out one redirection and looks for
// the next: ">>log" gives out_name ">log", the leading '>' marking append, and ">&log" gives
// err_name "log". An empty name or a second file for the same stream fails, with the text already
// cut.
bool ParseRedirections(std::string& arguments, std::size_t start, std::string& in_name,
                       std::string& out_name, std::string& err_name) {
  for (;;) {
    char stream = arguments[start];
    std::size_t p = start + 1;
    bool append = false;
    if (stream != '<') {
      if (p < arguments.size() && arguments[p] == '&') {
        stream = '&';
        ++p;
      }
      if (p < arguments.size() && arguments[p] == '>') {
        append = true;
        ++p;
      }
    }
    while (p < arguments.size() && (arguments[p] == ' ' || arguments[p] == '\t')) ++p;
    std::size_t end = arguments.find_first_of(kCommandSeparators, p);
    if (end == std::string::npos) end = arguments.size();
    const std::string file = arguments.substr(p, end - p);
    arguments.erase(start, end - start);
    if (file.empty()) return false;
    std::string& slot = stream == '<' ? in_name : stream == '>' ? out_name : err_name;
    if (!slot.empty()) return false;
    slot = append ? ">" + file : file;
    start = arguments.find_first_of("<>");
    if (start == std::string::npos) return true;
  }
}

}  // namespace exec
