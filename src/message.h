// Messages: the diagnostics about single files on standard error, and the
// final check of standard output.
#pragma once

// One line on standard error, "tavikcut: NAME: ...", with the name escaped.
// It follows the listing line of the entry it is about, so the listing is
// flushed first.
[[gnu::format(printf, 2, 3)]] void report(const char* name, const char* format, ...);

// Flushes the listing and says whether all of it was written; if not, says
// why on standard error.
bool finish_stdout();
