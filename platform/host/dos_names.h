// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// DOS names of host files: which host names are valid 8.3 names, the stable BASENA~N.EXT
// aliases of the others, and the pattern matching of find first/next.
#include <string>
#include <string_view>
#include <vector>

#include "platform/ascii.h"

namespace platform::host {

// True for a name DOS could hold itself: 1-8 characters, optionally a dot and 1-3 more, of
// letters, digits and ! # $ % & ' ( ) - @ ^ _ ` { } ~ (either case).
bool IsShortName(std::string_view name);

// The DOS names of one directory's host names, which must be sorted (byte order) and
// distinct: valid 8.3 names upper-cased, each claimed by the first host name in that order;
// every other host name gets the lowest free BASENA~N.EXT of its base and extension. The
// result depends only on the set of names, so every process sees the same aliases.
// kept (empty, or one per host name) holds the DOS names a process already showed for these
// names; each keeps its name while no other takes it first, so files do not change names
// under a door that is deleting others of the directory one by one.
std::vector<std::string> DosNamesOf(const std::vector<std::string>& sorted_host_names,
                                    const std::vector<std::string>& kept = {});

// The 11-character form of a DOS name or pattern (name field of 8, extension field of 3,
// blank-padded; "*" fills the rest of its field with "?"). "." and ".." keep their dots in
// the name field.
std::string FcbForm(std::string_view name);
bool HasWildcard(std::string_view name);
bool FcbMatches(std::string_view pattern, std::string_view name);  // both in FcbForm

}  // namespace platform::host
