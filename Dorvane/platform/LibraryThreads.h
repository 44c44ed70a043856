#pragma once

// The threads that GLib, GIO and Qt's painting make for themselves, made at
// start so that none of them is asked for later, when a process limit
// (RLIMIT_NPROC, a cgroup's pids.max) may refuse it.
//
// A refused thread does harm in both libraries: GLib ends the process when
// it cannot make its own worker threads (g_thread_new calls g_error), and
// Qt's raster engine hands parts of a large fill to QThreadPool's global
// pool and waits until each part has run; a part whose thread could not
// start never runs, and that pool stays broken after the limit has gone.
namespace LibraryThreads {

// Makes them, and keeps the painting threads for the program's life. Call
// once from main() once the QApplication exists, before any window shows.
// Returns false when some painting thread did not start in time (the limit
// was reached already): painting may then wait on it.
bool start();

} // namespace LibraryThreads
