#pragma once

// Limits of the process that the file operations depend on.
namespace ProcessLimits {

// Raises the soft limit on open descriptors to the hard one. A copy, move or
// removal of a folder tree holds a few descriptors per level of the tree it
// is in (the folders it reads and writes through), and the usual soft limit
// of 1,024 ends such a walk at a depth of about 330 where `cp -a` goes on.
// The hard limit is the system's own bound; nothing here waits on select(2),
// which could not watch descriptors past 1,024. Returns the soft limit now in
// force. Call first thing in main().
long raiseOpenFileLimit();

// The soft limit as it was before raiseOpenFileLimit(), for the programs we
// start (a shell's tools may still use select(2)); -1 when it was not raised.
long originalOpenFileLimit();

} // namespace ProcessLimits
