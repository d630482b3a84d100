// The host's FUSE calls, through libfuse3's high-level interface: paths in
// a flat folder, looked up in a table made once at the mount.
#define FUSE_USE_VERSION 312
#include "host_fuse.h"

#include <fuse.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string_view>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr const char* problems_attribute = "user.tavik.problems";
constexpr mode_t file_mode = S_IFREG | 0444;
constexpr mode_t folder_mode = S_IFDIR | 0555;
// Nothing in the folder changes while it is mounted: the kernel may keep
// names, attributes and absent names for as long as it likes.
constexpr double kept_seconds = 365.0 * 24 * 3600;

struct served_state {
    const served_folder* folder;
    std::unordered_map<std::string_view, size_t> by_name;
    struct stat times; // st_atim, st_mtim and st_ctim of every file and the folder
    uid_t owner;
    gid_t group;
    bool without_open = false; // the kernel opens files without asking
};

served_state& state()
{
    return *static_cast<served_state*>(fuse_get_context()->private_data);
}

// The file a path names, or -1: every path is "/NAME".
long file_at(const char* path)
{
    const served_state& s = state();
    if (path == nullptr || path[0] != '/')
        return -1;
    const auto found = s.by_name.find(path + 1);
    return found == s.by_name.end() ? -1 : static_cast<long>(found->second);
}

void describe(const served_state& s, const served_file* file, struct stat* st)
{
    std::memset(st, 0, sizeof *st);
    st->st_mode = file == nullptr ? folder_mode : file_mode;
    st->st_nlink = file == nullptr ? 2 : 1;
    st->st_uid = s.owner;
    st->st_gid = s.group;
    if (file != nullptr) {
        st->st_size = static_cast<off_t>(file->size);
        st->st_blocks = static_cast<blkcnt_t>((file->size + 511) / 512); // in the 512-byte units stat counts in
    }
    st->st_atim = s.times.st_atim;
    st->st_mtim = s.times.st_mtim;
    st->st_ctim = s.times.st_ctim;
}

// Where the kernel can open a file without asking, a read is the only
// request a file costs, each read going by its path.
void* on_init(fuse_conn_info* connection, fuse_config* config)
{
    config->kernel_cache = 1;
    config->entry_timeout = kept_seconds;
    config->attr_timeout = kept_seconds;
    config->negative_timeout = kept_seconds;
    state().without_open = (connection->capable & FUSE_CAP_NO_OPEN_SUPPORT) != 0;
    // Each listing of the folder gives every file's attributes, so that a
    // program walking it, as cp -r does, looks up no name alone.
    connection->want &= ~static_cast<unsigned>(FUSE_CAP_READDIRPLUS_AUTO);
    return fuse_get_context()->private_data;
}

int on_getattr(const char* path, struct stat* st, fuse_file_info*)
{
    const served_state& s = state();
    if (std::strcmp(path, "/") == 0) {
        describe(s, nullptr, st);
        return 0;
    }
    const long index = file_at(path);
    if (index == -1)
        return -ENOENT;
    describe(s, &s.folder->files[static_cast<size_t>(index)], st);
    return 0;
}

// The folder is the only one, and so the one read.
int on_readdir(const char*, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags)
{
    const served_state& s = state();
    struct stat st;
    describe(s, nullptr, &st);
    if (fill(buffer, ".", nullptr, 0, fuse_fill_dir_flags{}) != 0 || fill(buffer, "..", nullptr, 0, fuse_fill_dir_flags{}) != 0)
        return -ENOMEM;
    for (const served_file& file : s.folder->files) {
        describe(s, &file, &st);
        if (fill(buffer, file.name.c_str(), &st, 0, FUSE_FILL_DIR_PLUS) != 0)
            return -ENOMEM;
    }
    return 0;
}

// ENOSYS, where the kernel can do without, tells it never to ask again:
// the mount's being read-only refuses a file opened for writing.
int on_open(const char* path, fuse_file_info* info)
{
    if (state().without_open)
        return -ENOSYS;
    if (file_at(path) == -1)
        return -ENOENT;
    if ((info->flags & O_ACCMODE) != O_RDONLY)
        return -EROFS;
    info->keep_cache = 1;
    return 0;
}

int on_read(const char* path, char* into, size_t length, off_t offset, fuse_file_info*)
{
    const served_state& s = state();
    const long index = file_at(path);
    if (index == -1)
        return -ENOENT;
    if (offset < 0)
        return -EINVAL;
    const served_file& file = s.folder->files[static_cast<size_t>(index)];
    const auto from = static_cast<uint64_t>(offset);
    if (from >= file.size)
        return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>({length, file.size - from, INT_MAX}));
    if (!s.folder->read(static_cast<size_t>(index), from, reinterpret_cast<unsigned char*>(into), n))
        return -EIO;
    return static_cast<int>(n);
}

// The value of the attribute, or its length where size is 0.
int on_getxattr(const char* path, const char* name, char* value, size_t size)
{
    const served_state& s = state();
    const long index = file_at(path);
    if (index == -1)
        return std::strcmp(path, "/") == 0 ? -ENODATA : -ENOENT;
    const std::string& problems = s.folder->files[static_cast<size_t>(index)].problems;
    if (problems.empty() || std::strcmp(name, problems_attribute) != 0)
        return -ENODATA;
    if (problems.size() > INT_MAX)
        return -E2BIG;
    if (size == 0)
        return static_cast<int>(problems.size());
    if (size < problems.size())
        return -ERANGE;
    std::memcpy(value, problems.data(), problems.size());
    return static_cast<int>(problems.size());
}

// The names of the attributes, each ended by a NUL, or their length where
// size is 0.
int on_listxattr(const char* path, char* list, size_t size)
{
    const served_state& s = state();
    const long index = file_at(path);
    if (index == -1)
        return std::strcmp(path, "/") == 0 ? 0 : -ENOENT;
    if (s.folder->files[static_cast<size_t>(index)].problems.empty())
        return 0;
    constexpr size_t length = sizeof "user.tavik.problems";
    static_assert(length == std::char_traits<char>::length(problems_attribute) + 1);
    if (size == 0)
        return static_cast<int>(length);
    if (size < length)
        return -ERANGE;
    std::memcpy(list, problems_attribute, length);
    return static_cast<int>(length);
}

// The process's own handlers of SIGINT, SIGTERM and SIGHUP give way to
// FUSE's, which end the serving; FUSE sets its own only where none is set.
// A signal ignored from the start stays ignored.
void make_way_for_fuse_handlers()
{
    for (int interrupt : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        if (sigaction(interrupt, nullptr, &action) == 0 && action.sa_handler != SIG_IGN)
            std::signal(interrupt, SIG_DFL);
    }
}

struct fuse_deleter {
    void operator()(fuse* f) const { fuse_destroy(f); }
};

struct arguments_deleter {
    void operator()(fuse_args* args) const { fuse_opt_free_args(args); }
};

} // namespace

serve_result serve_folder(const served_folder& folder, const char* source, const char* mountpoint,
                          const std::vector<std::string>& options, bool foreground)
{
    served_state s{&folder, {}, {}, getuid(), getgid()};
    for (size_t k = 0; k < folder.files.size(); ++k)
        s.by_name[folder.files[k].name] = k;
    if (folder.times_of == -1 || fstat(folder.times_of, &s.times) == -1) {
        timespec now{};
        (void)clock_gettime(CLOCK_REALTIME, &now); // cannot fail with this clock
        s.times.st_atim = s.times.st_mtim = s.times.st_ctim = now;
    }

    // The caller's options, then those that always hold: a read-only mount,
    // named by the image, and the kernel checking the modes.
    char* joined = nullptr;
    bool made = fuse_opt_add_opt(&joined, "default_permissions,subtype=tavikmount") == 0;
    const std::string fsname = std::string("fsname=") + source;
    made = made && fuse_opt_add_opt_escaped(&joined, fsname.c_str()) == 0;
    for (const std::string& option : options)
        made = made && fuse_opt_add_opt(&joined, option.c_str()) == 0;
    made = made && fuse_opt_add_opt(&joined, "ro") == 0;
    const std::unique_ptr<char, decltype(&std::free)> all_options(joined, &std::free);
    fuse_args args = FUSE_ARGS_INIT(0, nullptr);
    const std::unique_ptr<fuse_args, arguments_deleter> arguments(&args);
    made = made && fuse_opt_add_arg(&args, "tavikmount") == 0 && fuse_opt_add_arg(&args, "-o") == 0 &&
           fuse_opt_add_arg(&args, all_options.get()) == 0;
    if (!made) {
        errno = ENOMEM;
        return serve_result::failed;
    }

    fuse_operations operations{};
    operations.init = on_init;
    operations.getattr = on_getattr;
    operations.readdir = on_readdir;
    operations.open = on_open;
    operations.read = on_read;
    operations.getxattr = on_getxattr;
    operations.listxattr = on_listxattr;
    const std::unique_ptr<fuse, fuse_deleter> served(fuse_new(&args, &operations, sizeof operations, &s));
    if (!served)
        return serve_result::bad_options;
    // Unmounted by its full path, after the process has left its folder.
    // FUSE would mount on a file too, as a file.
    const std::unique_ptr<char, decltype(&std::free)> full_path(realpath(mountpoint, nullptr), &std::free);
    struct stat point;
    if (!full_path || stat(full_path.get(), &point) == -1)
        return serve_result::no_mountpoint;
    if (!S_ISDIR(point.st_mode)) {
        errno = ENOTDIR;
        return serve_result::no_mountpoint;
    }
    if (fuse_mount(served.get(), full_path.get()) != 0)
        return serve_result::cannot_mount;
    fuse_session* session = fuse_get_session(served.get());
    make_way_for_fuse_handlers();
    if (fuse_daemonize(foreground ? 1 : 0) != 0 || fuse_set_signal_handlers(session) != 0) {
        const int error = errno;
        fuse_unmount(served.get());
        errno = error;
        return serve_result::failed;
    }
    fuse_loop_config* config = fuse_loop_cfg_create();
    const int ended = config == nullptr ? -ENOMEM : fuse_loop_mt(served.get(), config);
    if (config != nullptr)
        fuse_loop_cfg_destroy(config);
    fuse_remove_signal_handlers(session);
    fuse_unmount(served.get());
    // A signal ends the loop with its number; an unmount with 0.
    if (ended < 0) {
        errno = -ended;
        return serve_result::failed;
    }
    return serve_result::served;
}
