// The host's FUSE calls, through libfuse3: a flat folder of read-only files
// mounted, served until it is unmounted or the process is told to end, and
// unmounted again. The folder's files and their bytes come from the caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct served_file {
    std::string name;     // in the folder
    uint64_t size;
    std::string problems; // the value of its extended attribute user.tavik.problems; none where empty
};

struct served_folder {
    std::vector<served_file> files;
    // A descriptor whose times the folder and its files take: the image's;
    // -1 for the moment of the mount.
    int times_of = -1;
    // Reads length bytes of the file at index from offset, which lie within
    // its size; false where the medium fails or holds fewer of them.
    std::function<bool(size_t index, uint64_t offset, unsigned char* into, size_t length)> read;
};

enum class serve_result {
    served,        // mounted, served, and unmounted by an unmount or a signal
    bad_options,   // FUSE refused the options, and said why on standard error
    no_mountpoint, // the mount point cannot be found; errno tells why
    cannot_mount,  // FUSE could not mount the folder, and said why
    failed         // serving failed after the mount; errno tells why
};

// Mounts the folder at mountpoint, read-only whatever the FUSE options
// (each an -o word, a comma list), named source in the mount table, and
// serves it: in the background once it is mounted, unless foreground. A
// process in the background has its standard streams on /dev/null. SIGINT,
// SIGTERM and SIGHUP unmount it and end the serving.
serve_result serve_folder(const served_folder& folder, const char* source, const char* mountpoint,
                          const std::vector<std::string>& options, bool foreground);
