// The problems of an entry, as tavikls and tavikmount tell them.
#include "problems.h"

#include "host.h"
#include "message.h"
#include "names.h"

// Problems come in a fixed order: the substituted name, then a reached earlier file, then a length
// problem.
std::vector<std::string> entry_problems::of(const walked_entry& e)
{
    std::vector<std::string> problems;
    if (e.substituted())
        problems.push_back(message_text("would be written as %s", reported_name(e.file).c_str()));
    if (names_have_aliases()) {
        // try_emplace keeps an existing record, so where `first` is false, `earlier` holds the
        // latest file name seen at this entry's place.
        const auto [earlier, first] = latest_.try_emplace(file_place(e), e.file);
        if (!first && !spelt_alike(earlier->second.c_str(), e.file))
            problems.push_back(message_text("would replace %s, an earlier entry's file that this name reaches too",
                                            reported_name(earlier->second.c_str()).c_str()));
        // Set each time, so the next entry at this place is compared with this one, not the first.
        earlier->second = e.file;
    }
    // Only one length problem is told: a negative length skips the past-end check.
    if (e.negative())
        problems.push_back(message_text("negative data length %d", static_cast<int>(e.length)));
    else if (e.past_end())
        problems.push_back(message_text("data runs past the end of the image: it holds %llu of %llu bytes",
                                        static_cast<unsigned long long>(e.held),
                                        static_cast<unsigned long long>(e.wanted)));
    return problems;
}
