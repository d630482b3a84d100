// The directory walk that every command shares: the entries read in order
// through the directory's window, each with what follows from it without
// writing anything, and how the walk ended.
#pragma once

#include "image.h"
#include "layout.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

// An entry, with its file's range, the bytes of it the image holds and the
// name the host's rules write it under.
struct walked_entry {
    dir_entry entry;
    uint64_t start;              // where its data starts
    int32_t length;              // as stored: negative for size 0 with ofs2 under 512
    uint64_t wanted;             // the bytes asked for, 0 for a negative length
    uint64_t held;               // the bytes of them the image holds
    char file[name_buffer_size]; // its name by the host's rules

    bool negative() const { return length < 0; }
    bool past_end() const { return held < wanted; }
    bool substituted() const { return std::strcmp(file, entry.name) != 0; }
};

// How the walk ended: at the end marker or the image's end, or where the
// directory failed to read (error) or the image turned out shorter.
struct walk_end {
    int error;
    bool cut_short;

    bool whole() const { return error == 0 && !cut_short; }
};

// Where the entry's file lands in the folder, in the form the host's
// folders tell names apart by (folder_form): the entries of one place leave
// one file, the last one's, whatever spelling each gives it.
std::string file_place(const walked_entry& e);

// Calls visit with each entry, in directory order.
walk_end walk_directory(const image& img, const std::function<void(const walked_entry&)>& visit);

// What a walk that did not end whole met, as a diagnostic says it.
std::string walk_problem(const walk_end& end);
