// The listing: one line per directory entry, held in the tool's own buffer
// and written to standard output in blocks. An interrupt writes out what is
// held before the process ends, so the lines of the files kept are never
// lost; a terminal gets each line at once.
#pragma once

#include "layout.h"

#include <string_view>

// Adds the entry's line. On a terminal the name shows only printable
// characters; into a file or pipe it is written byte for byte, for scripts.
void list_entry(const dir_entry& entry, bool terminal);

// Adds text of any length to the listing: the lines of a long listing, a
// document, a heading or a message. On a terminal it is written out at once.
void list_text(std::string_view text, bool terminal);

// Writes out what the listing holds. After a failed write the rest of the
// listing is dropped, and listing_error() keeps the reason.
void flush_listing();

// Why the first write of the listing failed, or 0.
int listing_error();
