// Paths of the console: resolving a command's argument against the current
// directory to a canonical path and its directory entry (over the file
// calls 7 and 8), and joining the argument of mkdir and touch.
#pragma once

#include <stdint.h>

#include "abi/records.h"
#include "console/shell.h"

namespace console {

// Longest full path (argument joined with cwd) that is resolved.
constexpr uint32_t FULL_PATH_LIMIT = 255;
// Directory levels below the root that a path may reach, root included.
constexpr uint32_t PATH_DEPTH_LIMIT = 64;
// Longest name of one path component.
constexpr uint32_t COMPONENT_LIMIT = 47;

// Resolves `argument` (absolute, or relative to `cwd`): "." stays, ".."
// goes up (never above the root), every other component is looked up by
// exact name among the children of the directory reached so far. On
// success `canonical` (PATH_CAPACITY bytes) holds the canonical path and
// `entry` the entry reached (the root as a directory with an empty name).
// Fails when the full path exceeds 255 characters, no file system is
// mounted, a component is missing, longer than 47 characters or follows a
// file, the canonical path would not fit in 128 bytes, or the path is 64
// levels deep.
bool resolve_path(const char* argument, const char* cwd, char* canonical, abi::DirectoryEntry& entry);

// The path of mkdir and touch: `argument` without trailing spaces, with
// `cwd` and "/" in front unless it starts with "/"; "." and ".." are kept
// as written. False for an empty argument or a result of 128 characters or
// more. `joined` has PATH_CAPACITY bytes.
bool join_path(const char* argument, const char* cwd, char* joined);

}  // namespace console
