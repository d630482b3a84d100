// Benchmark: tavikcut against GNU tar and against three floors, the least an
// extractor must do: the image read whole, then unlink, open, write and close
// per file; the same with the image mapped; and the directory read alone,
// each file's range copied by the kernel. On a disk of 1500 files of mixed
// sizes and on the same files in a tar archive, all built here.
//
//   bench [runs] [folder or ""] [other tavikcut build...]
//
// Three phases, run one after the other: into an empty folder, over the
// files of the previous run, and, as root, with the page cache dropped before
// each run. Within a phase, runs are taken round by round in alternating
// order; medians of time and page faults are printed with the ratios against
// the targets, and at the end a scaling row of entries per second. Other
// builds of tavikcut named on the command line are timed beside it. Last,
// a small image and the same image grown to 1 GiB, to show that only what
// the directory names is read. Then tavikls against GNU tar -tf, and
// tavikls and tavikcat on the small and the grown image. Where tavikmount
// is built and squashfuse and mksquashfs are installed, `cp -r` of the 1500
// files out of tavikmount's folder against out of squashfuse's, mounting the
// same files in an uncompressed squashfs, side by side, and the peak memory
// of tavikmount serving the small and the grown image.
#include "../tests/image_builder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <fcntl.h>
#include <linux/perf_event.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t file_count = 1500;
constexpr size_t largest_file = 60 * 1024;
constexpr size_t mib = 1024 * 1024;

struct sample {
    double seconds;
    long peak_kib;
    long long page_faults; // -1 where they cannot be counted
};

// Empties the page cache, so that the next run reads its input from the disk.
// Only root may, and only where /proc/sys is writable.
bool drop_caches()
{
    sync();
    std::FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
    if (f == nullptr)
        return false;
    bool dropped = std::fputs("3", f) >= 0;
    return std::fclose(f) == 0 && dropped;
}

// A counter of the page faults a process takes on access, as perf counts
// them; the pages a kernel fills in ahead of use (MADV_POPULATE_WRITE) are
// not among them. It starts counting when the process calls exec. -1 where
// perf events are not allowed.
int page_fault_counter(pid_t pid)
{
    perf_event_attr attr{};
    attr.type = PERF_TYPE_SOFTWARE;
    attr.size = sizeof attr;
    attr.config = PERF_COUNT_SW_PAGE_FAULTS;
    attr.disabled = 1;
    attr.enable_on_exec = 1;
    return static_cast<int>(syscall(SYS_perf_event_open, &attr, pid, -1, -1, 0));
}

// The arguments as exec takes them, ended by a null pointer.
std::vector<char*> argv_of(const std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Runs argv with cwd as its working directory and standard output into
// out_path, after a sync so that earlier runs' writeback does not count.
sample timed_run(const std::vector<std::string>& args, const fs::path& cwd, const fs::path& out_path, bool cold = false)
{
    if (cold && !drop_caches()) {
        std::fprintf(stderr, "bench: cannot drop the page cache\n");
        std::exit(1);
    }
    sync();
    // The child waits for its counter before it calls exec.
    int go[2];
    if (pipe(go) != 0)
        std::exit(1);
    auto started = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv = argv_of(args);
        int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(cwd.c_str()) != 0 || out == -1 || dup2(out, STDOUT_FILENO) == -1)
            _exit(126);
        char byte;
        close(go[1]);
        if (read(go[0], &byte, 1) != 1)
            _exit(126);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int counter = page_fault_counter(pid);
    close(go[0]);
    if (write(go[1], "x", 1) != 1)
        std::exit(1);
    close(go[1]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: %s failed with status %d\n", args[0].c_str(), status);
        std::exit(1);
    }
    long long faults = -1;
    if (counter != -1 && read(counter, &faults, sizeof faults) != sizeof faults)
        faults = -1;
    if (counter != -1)
        close(counter);
    return {took.count(), usage.ru_maxrss, faults};
}

void fresh_folder(const fs::path& dir)
{
    fs::remove_all(dir);
    fs::create_directories(dir);
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Deterministic mixed sizes: many small files, some up to 60 KiB, about
// 20 MiB in all, with an empty one and a largest one among them.
std::vector<disk::file> make_files()
{
    std::vector<disk::file> files;
    uint64_t state = 0x9E3779B97F4A7C15u;
    for (size_t i = 0; i < file_count; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        double u = static_cast<double>(state >> 11) / static_cast<double>(uint64_t{1} << 53);
        size_t size = i == 0 ? 0 : i == 1 ? largest_file : static_cast<size_t>(largest_file * std::pow(u, 3.3));
        char name[16];
        std::snprintf(name, sizeof name, "F%05zu.DAT", i);
        std::string content(size, '\0');
        for (size_t b = 0; b < size; ++b)
            content[b] = static_cast<char>((b * 131 + i * 7) >> 3);
        files.push_back({name, std::move(content)});
    }
    return files;
}

// Writes the files, the image of them and the tar archive of them into root.
// This runs in a child process, so that the benchmark itself stays small: a
// forked child starts out as large as its parent, and that would show in
// every peak memory figure.
void make_data(const fs::path& root)
{
    std::vector<disk::file> files = make_files();
    fresh_folder(root / "files");
    std::ofstream names(root / "names.txt");
    for (const disk::file& f : files) {
        std::ofstream(root / "files" / f.name, std::ios::binary) << f.content;
        names << f.name << '\n';
    }
    names.close();
    disk::pack(files).save((root / "disk.img").string());
    std::string tar_command = "tar -cf '" + (root / "files.tar").string() + "' -C '" + (root / "files").string() +
                              "' -T '" + (root / "names.txt").string() + "'";
    if (std::system(tar_command.c_str()) != 0)
        std::exit(1);
}

// The same names in both folders, with the same contents. Files are compared
// one pair at a time, so that the benchmark's own memory stays small.
bool same_files(const fs::path& dir, const fs::path& expected)
{
    size_t in_dir = 0, in_expected = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir))
        ++in_dir;
    for (const auto& e : fs::directory_iterator(expected)) {
        ++in_expected;
        if (read_file(dir / e.path().filename()) != read_file(e.path()) || !fs::is_regular_file(dir / e.path().filename()))
            return false;
    }
    return in_expected > 0 && in_dir == in_expected;
}

uintmax_t folder_bytes(const fs::path& dir)
{
    uintmax_t total = 0;
    for (const auto& e : fs::directory_iterator(dir))
        total += e.file_size();
    return total;
}

#ifdef TAVIKMOUNT_BIN // the folder of tavikmount against squashfuse's

// Whether path is a mount point now, as /proc/self/mountinfo's fifth field
// tells.
bool is_mounted(const fs::path& path)
{
    std::ifstream table("/proc/self/mountinfo");
    for (std::string line; std::getline(table, line);) {
        size_t at = 0;
        for (int k = 0; k < 4 && at != std::string::npos; ++k)
            at = line.find(' ', at + 1);
        if (at != std::string::npos && line.compare(at + 1, path.string().size() + 1, path.string() + " ") == 0)
            return true;
    }
    return false;
}

// A FUSE file system served in the foreground by a child process.
struct served {
    pid_t pid;
    fs::path at;
};

// Starts args (a FUSE program in the foreground), and waits until the mount
// table shows its folder, each change of the table waking a poll of it, or
// the program ends.
served serve(const std::vector<std::string>& args, const fs::path& at)
{
    const int table = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv = argv_of(args);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    const int process = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    while (table != -1 && process != -1 && !is_mounted(at)) {
        pollfd events[2] = {{table, POLLPRI, 0}, {process, POLLIN, 0}};
        if (poll(events, 2, -1) == -1 && errno != EINTR)
            break;
        if ((events[1].revents & POLLIN) != 0)
            break;
    }
    if (!is_mounted(at)) {
        std::fprintf(stderr, "bench: %s did not mount %s\n", args[0].c_str(), at.c_str());
        std::exit(1);
    }
    close(table);
    close(process);
    return {pid, at};
}

// Unmounts the folder and returns the peak memory of the process that
// served it, in KiB.
long unmount(const served& s)
{
    if (std::system(("fusermount3 -u '" + s.at.string() + "'").c_str()) != 0)
        std::exit(1);
    int status = 0;
    rusage usage{};
    wait4(s.pid, &status, 0, &usage);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "bench: the server of %s ended with status %d\n", s.at.c_str(), status);
        std::exit(1);
    }
    return usage.ru_maxrss;
}

// Whether a command is found on the PATH.
bool installed(const char* command)
{
    return std::system(("command -v " + std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 11;
    fs::path root;
    const bool temporary = argc <= 2 || argv[2][0] == '\0'; // "" for a folder of its own
    if (!temporary) {
        root = argv[2];
        fs::create_directories(root);
    } else {
        std::string pattern = (fs::temp_directory_path() / "tavikcut-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            return 1;
        root = pattern;
    }
    const std::string tavikcut = fs::absolute(TAVIKCUT_BIN).string();
    const std::string tavikls = fs::absolute(TAVIKLS_BIN).string();
    const std::string tavikcat = fs::absolute(TAVIKCAT_BIN).string();
    const std::string floor_bin = fs::absolute(FLOOR_BIN).string();

    // The data: the files themselves, the image and the archive.
    pid_t maker = fork();
    if (maker == 0) {
        make_data(root);
        std::exit(0);
    }
    int made = 0;
    if (waitpid(maker, &made, 0) != maker || made != 0)
        return 1;
    const fs::path image = root / "disk.img";
    const fs::path archive = root / "files.tar";
    const uintmax_t image_size = fs::file_size(image);
    std::printf("data: %zu files, %.1f MiB of file data, image %.1f MiB, archive %.1f MiB; %d runs each\n",
                file_count, static_cast<double>(folder_bytes(root / "files")) / mib,
                static_cast<double>(image_size) / mib, static_cast<double>(fs::file_size(archive)) / mib, runs);

    // Other builds of tavikcut, to compare a change side by side: each gets a
    // row of its own in every phase.
    std::vector<std::pair<std::string, std::string>> builds{{"tavikcut", tavikcut}};
    for (int k = 3; k < argc; ++k)
        builds.emplace_back(fs::path(argv[k]).filename().string(), fs::absolute(argv[k]).string());

    struct contender {
        std::string label;
        std::vector<std::string> args;
        std::vector<double> times;
        std::vector<double> faults;
        long peak_kib = 0;
    };
    struct phase {
        const char* name;
        bool over_existing;  // each run into the folder of the previous one
        bool cold;           // the page cache dropped before each run
        double copy_target;  // against the kernel-copy floor; 0: none
        double tar_target;
    };
    // The phases run one after the other, each to its end, so that none of
    // them leaves memory or the page cache as another one measures it: a
    // cold run leaves the cache empty and memory to be compacted for the
    // warm runs that would follow it.
    // Over existing files each new file is renamed over the earlier one,
    // which has ext4 write its data out first (auto_da_alloc); tar removes
    // the earlier file instead, leaving a moment with neither.
    std::vector<phase> phases{{"empty folder", false, false, 1.05, 0.85}, {"over existing files", true, false, 0, 1.15}};
    const bool can_drop = geteuid() == 0 && drop_caches();
    if (can_drop)
        phases.push_back({"cold cache", false, true, 1.05, 0.70});
    const fs::path out = root / "stdout.txt";
    bool met = true;
    long peak_kib = 0;
    bool checked = false;

    for (const phase& ph : phases) {
        std::vector<contender> all;
        for (const auto& [label, path] : builds)
            all.push_back({label, {path, image.string(), "x"}, {}, {}});
        const size_t floor_at = all.size();
        all.push_back({"floor", {floor_bin, image.string()}, {}, {}});
        all.push_back({"floor, mapped image", {floor_bin, image.string(), "map"}, {}, {}});
        all.push_back({"floor, kernel copy", {floor_bin, image.string(), "copy"}, {}, {}});
        all.push_back({"GNU tar -xf", {"tar", "-xf", archive.string()}, {}, {}});
        const size_t mapped_at = floor_at + 1, copy_at = floor_at + 2, tar_at = floor_at + 3;

        // Warm-up, which also fills the folders of the runs over existing
        // files, and a check that tavikcut's files are the expected ones.
        for (contender& c : all) {
            fs::path dir = root / ("run-" + std::to_string(&c - all.data()));
            fresh_folder(dir);
            timed_run(c.args, dir, out, ph.cold);
            if (!checked && !same_files(dir, root / "files")) {
                std::fprintf(stderr, "bench: tavikcut's files differ from the expected ones\n");
                return 1;
            }
            checked = true;
        }
        for (int run = 0; run < runs; ++run) {
            // Each round runs everything once; odd rounds in reverse order.
            for (size_t k = 0; k < all.size(); ++k) {
                contender& c = all[run % 2 ? all.size() - 1 - k : k];
                fs::path dir = root / ("run-" + std::to_string(&c - all.data()));
                if (!ph.over_existing)
                    fresh_folder(dir);
                sample s = timed_run(c.args, dir, out, ph.cold);
                c.times.push_back(s.seconds);
                c.faults.push_back(static_cast<double>(s.page_faults));
                c.peak_kib = std::max(c.peak_kib, s.peak_kib);
            }
        }

        std::printf("\n%-32s %12s %12s %12s\n", ph.name, "median (ms)", "page faults", "peak (MiB)");
        for (const contender& c : all) {
            double faults = median(c.faults);
            std::printf("%-32s %12.1f %12s %12.1f\n", c.label.c_str(), median(c.times) * 1e3,
                        faults < 0 ? "n/a" : std::to_string(std::lround(faults)).c_str(),
                        static_cast<double>(c.peak_kib) / 1024);
        }
        std::printf("%-48s %10s %10s %8s\n", "ratio", "of medians", "median", "target");
        peak_kib = std::max(peak_kib, all[0].peak_kib); // the target is tavikcut's, not another build's
        for (size_t b = 0; b < builds.size(); ++b) {
            struct pair_row {
                std::string label;
                size_t against;
                double target; // 0: shown, without a target
            };
            for (const pair_row& p : {pair_row{all[b].label + " / floor, kernel copy", copy_at, ph.copy_target},
                                      pair_row{all[b].label + " / GNU tar", tar_at, ph.tar_target},
                                      pair_row{all[b].label + " / floor", floor_at, 0},
                                      pair_row{all[b].label + " / floor, mapped image", mapped_at, 0}}) {
                std::vector<double> per_round;
                for (size_t r = 0; r < all[b].times.size(); ++r)
                    per_round.push_back(all[b].times[r] / all[p.against].times[r]);
                const double ratio = median(all[b].times) / median(all[p.against].times);
                if (p.target == 0) {
                    std::printf("%-48s %10.3f %10.3f %8s\n", p.label.c_str(), ratio, median(per_round), "-");
                    continue;
                }
                if (b == 0) // the targets are tavikcut's
                    met = met && ratio <= p.target;
                std::printf("%-48s %10.3f %10.3f %8.2f %s\n", p.label.c_str(), ratio, median(per_round), p.target,
                            ratio <= p.target ? "met" : "MISSED");
            }
        }
    }
    if (!can_drop)
        std::printf("\ncold cache: skipped, the page cache can only be dropped by root with /proc/sys writable\n");

    double peak_mib = static_cast<double>(peak_kib) / 1024;
    constexpr double memory_target = 4;
    met = met && peak_mib <= memory_target;
    std::printf("\n%-40s %10.1f MiB, target %.1f MiB %s\n", "tavikcut peak memory", peak_mib, memory_target,
                peak_mib <= memory_target ? "met" : "MISSED");

    // A small image, and the same grown to 1 GiB: its files lie in its first
    // MiB, so the time and memory should not grow with it.
    {
        std::vector<disk::file> early;
        for (size_t i = 0; i < 200; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "E%05zu.DAT", i);
            early.push_back({name, std::string(4096, static_cast<char>('a' + i % 26))});
        }
        const fs::path small = root / "small.img", large = root / "large.img";
        disk::pack(early).save(small.string());
        disk::pack(early).save(large.string());
        fs::resize_file(large, uintmax_t{1} << 30);
        std::vector<double> times[2];
        long peaks[2] = {0, 0};
        for (int run = 0; run < runs; ++run) {
            for (int k = 0; k < 2; ++k) {
                const int which = run % 2 ? 1 - k : k;
                fresh_folder(root / "sized");
                sample s = timed_run({tavikcut, (which ? large : small).string(), "x"}, root / "sized", out);
                times[which].push_back(s.seconds);
                peaks[which] = std::max(peaks[which], s.peak_kib);
            }
        }
        const double ratio = median(times[1]) / median(times[0]);
        constexpr double size_target = 1.10;
        met = met && ratio <= size_target && static_cast<double>(peaks[1]) / 1024 <= memory_target;
        std::printf("\n%-40s %12s %12s\n", "200 files in the first MiB", "median (ms)", "peak (MiB)");
        std::printf("%-40s %12.1f %12.1f\n", "image of 0.8 MiB", median(times[0]) * 1e3, static_cast<double>(peaks[0]) / 1024);
        std::printf("%-40s %12.1f %12.1f\n", "the same image grown to 1 GiB", median(times[1]) * 1e3,
                    static_cast<double>(peaks[1]) / 1024);
        std::printf("%-40s %12.3f, target %.2f %s\n", "1 GiB / 0.8 MiB", ratio, size_target,
                    ratio <= size_target ? "met" : "MISSED");

        // Looking without writing, in the same small and grown image: the
        // listing, and one file to standard output.
        std::vector<double> listed[2];
        long list_peaks[2] = {0, 0}, cat_peak = 0;
        for (int run = 0; run < runs; ++run) {
            for (int k = 0; k < 2; ++k) {
                const int which = run % 2 ? 1 - k : k;
                const fs::path& img = which ? large : small;
                sample s = timed_run({tavikls, img.string()}, root, out);
                listed[which].push_back(s.seconds);
                list_peaks[which] = std::max(list_peaks[which], s.peak_kib);
                if (which == 1)
                    cat_peak = std::max(cat_peak, timed_run({tavikcat, img.string(), "E00199.DAT"}, root, out).peak_kib);
            }
        }
        const double list_ratio = median(listed[1]) / median(listed[0]);
        constexpr double list_size_target = 1.20;
        const double list_peak = static_cast<double>(std::max(list_peaks[0], list_peaks[1])) / 1024;
        met = met && list_ratio <= list_size_target && list_peak <= memory_target &&
              static_cast<double>(cat_peak) / 1024 <= memory_target;
        std::printf("%-40s %12.1f %12.1f\n", "tavikls, image of 0.8 MiB", median(listed[0]) * 1e3,
                    static_cast<double>(list_peaks[0]) / 1024);
        std::printf("%-40s %12.1f %12.1f\n", "tavikls, grown to 1 GiB", median(listed[1]) * 1e3,
                    static_cast<double>(list_peaks[1]) / 1024);
        std::printf("%-40s %12s %12.1f\n", "tavikcat of one file, grown to 1 GiB", "", static_cast<double>(cat_peak) / 1024);
        std::printf("%-40s %12.3f, target %.2f %s\n", "tavikls 1 GiB / 0.8 MiB", list_ratio, list_size_target,
                    list_ratio <= list_size_target ? "met" : "MISSED");
        std::printf("%-40s %12.1f MiB, target %.1f MiB %s\n", "tavikls and tavikcat peak memory",
                    std::max(list_peak, static_cast<double>(cat_peak) / 1024), memory_target,
                    std::max(list_peak, static_cast<double>(cat_peak) / 1024) <= memory_target ? "met" : "MISSED");
    }

    // Listing without writing: tavikls against GNU tar -tf on the 1500
    // files, taken in alternating order.
    {
        std::vector<double> ls_times, tar_times;
        for (int run = 0; run < runs; ++run) {
            for (int k = 0; k < 2; ++k) {
                if ((run + k) % 2 == 0)
                    ls_times.push_back(timed_run({tavikls, image.string()}, root, out).seconds);
                else
                    tar_times.push_back(timed_run({"tar", "-tf", archive.string()}, root, out).seconds);
            }
        }
        const double ratio = median(ls_times) / median(tar_times);
        constexpr double list_target = 0.5;
        met = met && ratio <= list_target;
        std::printf("\n%-40s %12s\n", "listing 1500 files", "median (ms)");
        std::printf("%-40s %12.2f\n%-40s %12.2f\n", "tavikls", median(ls_times) * 1e3, "GNU tar -tf",
                    median(tar_times) * 1e3);
        std::printf("%-40s %12.3f, target %.2f %s\n", "tavikls / GNU tar -tf", ratio, list_target,
                    ratio <= list_target ? "met" : "MISSED");
    }


    // Out of a mounted folder: cp -r of the 1500 files out of tavikmount's
    // folder, and out of squashfuse's over the same files in a squashfs
    // whose inodes, data, fragments and attributes are not compressed. Each
    // round mounts both afresh, so that every byte is read through FUSE,
    // and takes them in alternating order.
#ifdef TAVIKMOUNT_BIN
    if (installed("mksquashfs") && installed("squashfuse") && installed("fusermount3") && access("/dev/fuse", R_OK | W_OK) == 0) {
        const std::string tavikmount = fs::absolute(TAVIKMOUNT_BIN).string();
        const fs::path squashfs = root / "files.sqfs";
        if (std::system(("mksquashfs '" + (root / "files").string() + "' '" + squashfs.string() +
                         "' -noI -noD -noF -noX -noappend -no-progress >/dev/null").c_str()) != 0)
            return 1;
        const fs::path mounted = root / "mounted", copied = root / "copied";
        fs::create_directories(mounted);
        struct mounting {
            const char* label;
            std::vector<std::string> args;
            std::vector<double> times;
            long peak_kib = 0;
        };
        std::vector<mounting> all = {{"tavikmount", {tavikmount, "-f", image.string(), mounted.string()}, {}},
                                     {"squashfuse", {"squashfuse", "-f", squashfs.string(), mounted.string()}, {}}};
        for (int run = -1; run < runs; ++run) { // an untimed round first, each checked
            for (size_t k = 0; k < all.size(); ++k) {
                mounting& m = all[run % 2 ? all.size() - 1 - k : k];
                const served s = serve(m.args, mounted);
                fresh_folder(copied);
                const sample taken = timed_run({"cp", "-r", mounted.string() + "/.", copied.string()}, root, out);
                const long peak = unmount(s);
                if (run == -1) {
                    if (!same_files(copied, root / "files")) {
                        std::fprintf(stderr, "bench: the files copied out of %s differ\n", m.label);
                        return 1;
                    }
                    continue;
                }
                m.times.push_back(taken.seconds);
                m.peak_kib = std::max(m.peak_kib, peak);
            }
        }
        std::printf("\n%-40s %12s %12s\n", "cp -r of 1500 files out of a mount", "median (ms)", "server (MiB)");
        for (const mounting& m : all)
            std::printf("%-40s %12.1f %12.1f\n", m.label, median(m.times) * 1e3, static_cast<double>(m.peak_kib) / 1024);
        std::vector<double> per_round;
        for (size_t r = 0; r < all[0].times.size(); ++r)
            per_round.push_back(all[0].times[r] / all[1].times[r]);
        const double ratio = median(all[0].times) / median(all[1].times);
        constexpr double mount_target = 1.0;
        met = met && ratio <= mount_target;
        std::printf("%-40s %12.3f, median %.3f, target %.2f %s\n", "tavikmount / squashfuse", ratio, median(per_round),
                    mount_target, ratio <= mount_target ? "met" : "MISSED");

        // The server's peak memory with the small image and the same image
        // grown to 1 GiB, a cp -r of its 200 files in each mount.
        const fs::path small = root / "small.img", large = root / "large.img";
        long peaks[2] = {0, 0};
        for (int run = 0; run < std::max(3, runs / 4); ++run) {
            for (int which = 0; which < 2; ++which) {
                const served s = serve({tavikmount, "-f", (which ? large : small).string(), mounted.string()}, mounted);
                fresh_folder(copied);
                timed_run({"cp", "-r", mounted.string() + "/.", copied.string()}, root, out);
                peaks[which] = std::max(peaks[which], unmount(s));
            }
        }
        const double grown_peak = static_cast<double>(peaks[1]) / 1024;
        met = met && grown_peak <= memory_target;
        std::printf("%-40s %12s %12.1f\n", "tavikmount, image of 0.8 MiB", "", static_cast<double>(peaks[0]) / 1024);
        std::printf("%-40s %12s %12.1f\n", "tavikmount, grown to 1 GiB", "", grown_peak);
        std::printf("%-40s %12.1f MiB, target %.1f MiB %s\n", "tavikmount peak memory, 1 GiB image", grown_peak,
                    memory_target, grown_peak <= memory_target ? "met" : "MISSED");
        fs::remove_all(copied);
    } else {
        std::printf("\nout of a mount: skipped, it needs mksquashfs, squashfuse, fusermount3 and /dev/fuse\n");
    }
#else
    std::printf("\nout of a mount: skipped, tavikmount is not built (no libfuse3)\n");
#endif

    // Scaling: the same small file many times over, by number of entries.
    std::printf("\n%-10s %14s %16s\n", "entries", "median (ms)", "entries per s");
    for (size_t entries : {size_t{3000}, size_t{10000}, size_t{30000}}) {
        std::vector<disk::file> small;
        for (size_t i = 0; i < entries; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "S%07zu.DAT", i);
            small.push_back({name, std::string(16, static_cast<char>('a' + i % 26))});
        }
        fs::path scaled = root / "scaled.img";
        disk::pack(small).save(scaled.string());
        std::vector<double> times;
        for (int run = 0; run < std::max(3, runs / 2); ++run) {
            fresh_folder(root / "scaled");
            times.push_back(timed_run({tavikcut, scaled.string(), "x"}, root / "scaled", out).seconds);
        }
        double m = median(times);
        std::printf("%-10zu %14.1f %16.0f\n", entries, m * 1e3, static_cast<double>(entries) / m);
    }

    if (temporary)
        fs::remove_all(root);
    std::printf("\n%s\n", met ? "all targets met" : "some targets missed");
    return met ? 0 : 1;
}
