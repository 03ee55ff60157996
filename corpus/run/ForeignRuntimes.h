#pragma once

// A sanitizer runtime in LD_PRELOAD is meant for the library under test,
// which each worker preloads for itself. In this program, built without
// that sanitizer, it does harm: libasan preloaded into an unsanitized
// folivox-probe makes every command hang at exit, in libp11-kit's
// destructor (brought in by qpdf's TLS library), which waits for glibc's
// locale lock for ever. Such a program starts itself again without it.

namespace corpus::run {

// Comes back when there is nothing to leave behind, or starting again
// failed; the rest of LD_PRELOAD is kept.
void startWithoutForeignRuntimes(char** argv);

} // namespace corpus::run
