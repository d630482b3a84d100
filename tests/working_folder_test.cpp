// A working folder of 260 characters or more, which a stock Windows reaches
// only through extended paths (\\?\): tavikcut, run there, writes and
// replaces its files as in any folder, by the host's rules. The library's
// command is run in this process, in that folder, since Wine starts no
// program in one (its CreateProcess fails there).
#include "image_builder.h"
#include "tavikcut.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// A path this test's own calls reach however long it is: on Windows, whose
// C runtime takes no longer one, in its extended form.
fs::path reachable(const fs::path& path)
{
#ifdef _WIN32
    return L"\\\\?\\" + fs::absolute(path).wstring();
#else
    return path;
#endif
}

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using files_t = std::map<std::string, std::string>;

// Runs tavikcut in folder, with its standard output into the file listing;
// returns its status, and the files of folder in files. They are read from
// inside it, by names of their own: Wine's C runtime takes a longer path
// to a folder for the current folder.
int tavikcut_in(const fs::path& folder, const std::string& image, const fs::path& listing, files_t& files)
{
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    std::fflush(stdout);
    const int saved = dup(1);
    const int out = open(listing.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_TRUE(saved != -1 && out != -1 && dup2(out, 1) != -1);
    close(out);
    std::string arg0 = "tavikcut", arg1 = image, arg2 = "x";
    char* argv[] = {arg0.data(), arg1.data(), arg2.data(), nullptr};
    const int status = tavikcut(3, argv);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    for (const fs::directory_entry& e : fs::directory_iterator("."))
        files[e.path().filename().string()] = read_file(e.path().filename());
    fs::current_path(before);
    return status;
}

TEST(WorkingFolder, OfAnyLengthTakesItsFilesAsAnyOther)
{
    const fs::path top = fs::temp_directory_path() / ("tavikcut-folder-" + std::to_string(std::random_device{}()));
    const fs::path folder = top / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c') / "cwd";
    ASSERT_GE(fs::absolute(folder).string().size(), 300u);
    fs::create_directories(reachable(folder));
    disk::image img = disk::pack({});
    img.data(20, 0, "first|second|third");
    img.entry(0, "NOEXT", "", 20, 1, 0, 5).entry(1, "A", "TX ", 20, 1, 6, 6).entry(2, "KEPT", "TXT", 20, 1, 13, 5).end(3);
    img.save(reachable(folder.parent_path() / "disk.img").string());
    std::ofstream(reachable(folder / "KEPT.TXT")) << "an earlier file, replaced";

    files_t files;
    const int status = tavikcut_in(folder, fs::path("../disk.img").make_preferred().string(), top / "listing", files);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(top / "listing"), "NOEXT.   \tsec:0x0014 size:0x0001 ofs:0000 ofs2:0005\n"
                                          "A.TX \tsec:0x0014 size:0x0001 ofs:0006 ofs2:0006\n"
                                          "KEPT.TXT\tsec:0x0014 size:0x0001 ofs:000d ofs2:0005\n");
#ifdef _WIN32 // Windows drops the trailing dots and spaces of a name
    EXPECT_EQ(files, (files_t{{"NOEXT", "first"}, {"A.TX", "second"}, {"KEPT.TXT", "third"}}));
#else
    EXPECT_EQ(files, (files_t{{"NOEXT.   ", "first"}, {"A.TX ", "second"}, {"KEPT.TXT", "third"}}));
#endif
    // Removed one by one: Wine's C runtime lists no folder of so long a path.
    std::error_code ec;
    for (const auto& [name, data] : files)
        fs::remove(reachable(folder / name), ec);
    fs::remove(reachable(folder.parent_path() / "disk.img"), ec);
    fs::remove(top / "listing", ec);
    for (fs::path at = folder; at != top.parent_path(); at = at.parent_path())
        fs::remove(reachable(at), ec);
}

} // namespace
