// What tavikcut would not write whole under an entry's own name, as far as
// it can be known without writing, worded once for tavikls, which tells
// it, and tavikmount, which tells it and keeps it beside the file.
#pragma once

#include "walk.h"

#include <string>
#include <unordered_map>
#include <vector>

// The problems of the entries of one walk, taken in directory order: an
// entry's name may reach the file of an earlier one.
class entry_problems {
public:
    // Each problem of the entry, as a diagnostic words it after
    // "PROGRAM: NAME: ". A volume's own refusals cannot be known here.
    std::vector<std::string> of(const walked_entry& e);

private:
    // The file name of the latest entry at each place so far, where a name
    // reaches a file by other spellings than its own.
    std::unordered_map<std::string, std::string> latest_;
};
