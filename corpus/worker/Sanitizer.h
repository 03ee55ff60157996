#pragma once

// The sanitizer runtime a library build brings, made to check it.
//
// The worker is built without sanitizers, so a runtime that a sanitized
// library needs comes after the C library in the worker's load order: its
// malloc is not the one called, and AddressSanitizer would see no heap
// access at all. The worker therefore looks, before any library code runs,
// at what the loader bound; when a runtime is there but not first, it starts
// itself again with that very file preloaded and with the options that make
// a report end the document. Reports go to a file of the worker's own, so
// that they reach the runner whole, whatever the library printed before.

#include "corpus/worker/SanitizerReport.h"

#include <string>

namespace corpus::sanitizer {

// Called first thing, before the library's constructors. Comes back only
// when nothing needs doing (no runtime, or it is first already) or the
// restart failed; `leaks` keeps LeakSanitizer's checks on.
void preloadIfNeeded(char** argv, char** envp, bool leaks);

// After the runtime has started: reports go to a descriptor of our own, and
// `onDeath` is called as a report ends the process.
void takeReports(void (*onDeath)());
// In a forked child, before anything is reported there.
void afterFork();

// The runtimes the loader bound ("libasan.so.8, libubsan.so.1"), empty: none.
std::string runtimes();
// LeakSanitizer is there to be asked.
bool canCheckLeaks();
// True when LeakSanitizer found blocks no longer reachable.
bool leaked();

// What was reported since the last call, emptied.
std::string takeReport();

} // namespace corpus::sanitizer
