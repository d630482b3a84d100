// A release checked against what it was built with: the record the package
// build writes (packaging/buildinfo), a rebuild compared with the sums kept
// (packaging/check-rebuild), and CI's set-up of its Debian packages
// (.ci/run), which must stop where apt-get fails; and what `cmake --install`
// puts where bash finds it.
#include "runner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;
using files_t = std::map<std::string, std::string>;

// What a shell command prints on standard output.
std::string shell_output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        for (int c; (c = std::fgetc(pipe)) != EOF;)
            out.push_back(static_cast<char>(c));
        pclose(pipe);
    }
    return out;
}

// This machine's version of an installed Debian package, or "".
std::string installed_version(const std::string& package)
{
    const std::string line = shell_output("dpkg-query -W -f='${db:Status-Abbrev}\\t${Version}' " + package + " 2>/dev/null");
    return line.rfind("ii", 0) == 0 ? line.substr(line.find('\t') + 1) : "";
}

void write_file(const fs::path& path, const std::string& content)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// Lines "SUM  NAME" for the files, as sha256sum writes them.
std::string sums_of(const fs::path& dir, const files_t& files)
{
    std::string sums;
    for (const auto& [name, content] : files) {
        write_file(dir / name, content);
        sums += shell_output("sha256sum <'" + (dir / name).string() + "' | cut -d' ' -f1 | tr -d '\\n'") + "  " + name + "\n";
    }
    return sums;
}

// Every "{NAME}" in text replaced by its value.
std::string filled(std::string text, const std::map<std::string, std::string>& values)
{
    for (const auto& [name, value] : values)
        for (size_t at; (at = text.find("{" + name + "}")) != std::string::npos;)
            text.replace(at, name.size() + 2, value);
    return text;
}

class Release : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override
    {
        std::random_device random;
        do
            root = fs::temp_directory_path() / ("tavikcut-release-test-" + std::to_string(random()));
        while (!fs::create_directory(root));
    }

    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // packaging/check-rebuild on packages rebuilt with the given bytes,
    // against the sums of the kept bytes and the record.
    runner::result check(const files_t& built, const files_t& kept, const std::string& record)
    {
        fs::remove_all(root / "kept");
        fs::create_directories(root / "built");
        fs::create_directories(root / "kept");
        write_file(root / "built" / "SHA256SUMS", sums_of(root / "built", built));
        write_file(root / "kept.SHA256SUMS", sums_of(root / "kept", kept));
        write_file(root / "kept.buildinfo", record);
        return runner::run({"/bin/bash", SOURCE_DIR "/packaging/check-rebuild"},
                           {(root / "kept.SHA256SUMS").string(), (root / "kept.buildinfo").string(), (root / "built").string()},
                           root, root);
    }
};

struct rebuild_case {
    const char* what;
    files_t built;      // the packages rebuilt, by name and bytes
    files_t kept;       // the bytes the release's sums are of
    std::string record; // {dpkg} is this machine's version of dpkg
    int status;
    std::string out;
    std::string err;
};

const files_t released = {{"A.deb", "deb"}, {"B.tar.gz", "tarball"}};
const files_t tarball_changed = {{"A.deb", "deb"}, {"B.tar.gz", "tarball of older bytes"}};

std::string stanza(const std::string& package, const std::string& depends)
{
    return "\nPackage: " + package + "\nBuilt-With: dpkg\nInstalled-Build-Depends:\n" + depends;
}

const std::string header = "# made by hand\nSource: tavikcut\nVersion: 9.9.9\n";
const std::string moved_note = "every package matches its sum but those above, which differ only where Debian packages they are built with moved\n";

// Every package is compared; a difference passes only where a Debian package
// that package's own record lists is at another version now, and names it.
TEST_F(Release, ARebuildPassesOnlyWhereWhatItIsBuiltWithMoved)
{
    const std::string dpkg = installed_version("dpkg");
    if (dpkg.empty())
        GTEST_SKIP() << "dpkg is not installed: no package versions to compare";
    const std::string libc_bin = installed_version("libc-bin");
    const std::map<std::string, std::string> now = {{"dpkg", dpkg}, {"libc-bin", libc_bin.empty() ? "(not installed)" : libc_bin}};
    const std::string deb_now = stanza("A.deb", " dpkg (= {dpkg})\n");
    const std::string tarball_now = stanza("B.tar.gz", " libc-bin (= 0.0-old),\n dpkg (= {dpkg})\n");
    for (const rebuild_case& c : {
             rebuild_case{"the same bytes", released, released, header + deb_now + tarball_now, 0,
                          "A.deb: OK\nB.tar.gz: OK\nevery package matches its sum\n", ""},
             rebuild_case{"a package moved", released, tarball_changed,
                          header + deb_now + stanza("B.tar.gz", " dpkg (= 0.0-old),\n libc-bin (= 0.0-old)\n"), 0,
                          "A.deb: OK\nB.tar.gz: differs, as Debian packages it is built with moved since the release:\n"
                          "  dpkg 0.0-old -> {dpkg}\n  libc-bin 0.0-old -> {libc-bin}\n" + moved_note, ""},
             rebuild_case{"a package gone", released, tarball_changed,
                          header + deb_now + stanza("B.tar.gz", " tavikcut-no-such-package (= 1.0),\n dpkg (= {dpkg})\n"), 0,
                          "A.deb: OK\nB.tar.gz: differs, as Debian packages it is built with moved since the release:\n"
                          "  tavikcut-no-such-package 1.0 -> (not installed)\n" + moved_note, ""},
             rebuild_case{"nothing moved", released, tarball_changed,
                          header + deb_now + stanza("B.tar.gz", " dpkg (= {dpkg})\n"), 1, "A.deb: OK\n",
                          "B.tar.gz: FAILED: differs, and no Debian package its record lists has moved\n"},
             rebuild_case{"only another package's tools moved", released, tarball_changed,
                          header + stanza("A.deb", " dpkg (= 0.0-old)\n") + stanza("B.tar.gz", " dpkg (= {dpkg})\n"), 1,
                          "A.deb: OK\n", "B.tar.gz: FAILED: differs, and no Debian package its record lists has moved\n"},
             rebuild_case{"nothing recorded for it", released, tarball_changed, header + deb_now, 1, "A.deb: OK\n",
                          "B.tar.gz: FAILED: differs, and its record lists nothing it was built with\n"},
             rebuild_case{"a package not rebuilt", {{"A.deb", "deb"}}, released, header + deb_now + tarball_now, 1,
                          "A.deb: OK\n", "B.tar.gz: FAILED: not rebuilt\n"},
             rebuild_case{"a package no sum is kept for", released, {{"A.deb", "deb"}}, header + deb_now + tarball_now, 1,
                          "A.deb: OK\n", "B.tar.gz: FAILED: rebuilt, but no sum is kept for it\n"},
         }) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "built");
        runner::result r = check(c.built, c.kept, filled(c.record, now));
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, filled(c.out, now));
        EXPECT_EQ(r.err, c.err);
    }
}

// The record the package build writes lists, for each package, what its
// tools and all they depend on are at now, down to the C library that the
// static tarball's programs hold (libc6-dev, which the compiler depends on):
// a rebuild that differs fails against it, and passes, naming the move, once
// the record says that library was at another version.
TEST_F(Release, TheBuildsRecordTellsAMovedPackageFromAnyOtherDifference)
{
    for (const char* tool : {"g++", "binutils", "cmake", "libfuse3-dev"})
        if (installed_version(tool).empty())
            GTEST_SKIP() << tool << " is not installed: no record can be made of the tarball's tools";
    const std::string tarball = "tavikcut-9.9.9-linux-x86_64-static.tar.gz";
    fs::create_directories(root / "built");
    write_file(root / "built" / "SHA256SUMS", sums_of(root / "built", {{tarball, "tarball"}}));
    runner::result made = runner::run({"/bin/bash", SOURCE_DIR "/packaging/buildinfo"}, {"9.9.9", (root / "built").string()}, root, root);
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string record = runner::read_file(root / "built" / "BUILDINFO");
    ASSERT_NE(record.find("\nPackage: " + tarball + "\n"), std::string::npos) << record;
    const size_t libc = record.find("\n libc6-dev");
    ASSERT_NE(libc, std::string::npos) << record;
    const std::string line = record.substr(libc + 2, record.find('\n', libc + 1) - libc - 2);
    const std::string name = line.substr(0, line.find(' '));
    const std::string version = installed_version(name);
    ASSERT_EQ(line.substr(name.size()).rfind(" (= " + version + ")", 0), 0u) << line;

    runner::result r = check({{tarball, "tarball"}}, {{tarball, "older tarball"}}, record);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, tarball + ": FAILED: differs, and no Debian package its record lists has moved\n");

    std::string older = record;
    older.replace(libc + 2 + name.size(), version.size() + 4, " (= 0.0-old");
    r = check({{tarball, "tarball"}}, {{tarball, "older tarball"}}, older);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, tarball + ": differs, as Debian packages it is built with moved since the release:\n  " + name + " 0.0-old -> " +
                         version + "\n" + moved_note);
}

// CI installs what it lacks; where apt-get fails, nothing after it runs.
// Stand-ins for dpkg-query (nothing installed), apt-get (failing as told)
// and cmake (the first thing CI runs after) log each call.
TEST_F(Release, CiStopsWhereItsPackagesCannotBeInstalled)
{
    const fs::path bin = root / "bin";
    fs::create_directory(bin);
    const std::string log = (root / "calls").string();
    write_file(bin / "dpkg-query", "#!/bin/sh\nexit 1\n");
    write_file(bin / "apt-get", "#!/bin/sh\necho \"apt-get $1\" >>'" + log + "'\n[ \"$1\" != \"$FAIL\" ]\n");
    write_file(bin / "cmake", "#!/bin/sh\necho cmake >>'" + log + "'\nexit 3\n");
    for (const char* program : {"dpkg-query", "apt-get", "cmake"})
        fs::permissions(bin / program, fs::perms::owner_all);
    struct ci_case {
        const char* fail; // the apt-get command that fails
        std::string calls;
        int status;
    };
    for (const ci_case& c : {ci_case{"update", "apt-get update\n", 1}, ci_case{"install", "apt-get update\napt-get install\n", 1},
                             ci_case{"nothing", "apt-get update\napt-get install\ncmake\n", 3}}) {
        SCOPED_TRACE(c.fail);
        fs::remove(log);
        runner::options opt;
        const char* path = std::getenv("PATH");
        opt.environment = {"PATH=" + bin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin"), std::string("FAIL=") + c.fail};
        runner::result r = runner::run({"/bin/bash", SOURCE_DIR "/.ci/run"}, {}, root, root, opt);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(runner::read_file(log), c.calls);
    }
}

// `cmake --install` puts the completion in bash-completion's folder under
// each command's name; sourced by that name, as bash-completion's loader
// does on the first Tab, each file is the script and completes its command.
TEST_F(Release, TheInstallCompletesEachCommandInBash)
{
    if (!fs::exists("/bin/bash"))
        GTEST_SKIP() << "bash is not installed";
    const fs::path prefix = root / "prefix";
    runner::result installed =
        runner::run({CMAKE_COMMAND}, {"--install", BINARY_DIR, "--prefix", prefix.string()}, root, root);
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const fs::path folder = prefix / "share" / "bash-completion" / "completions";
    ASSERT_TRUE(fs::is_directory(folder)) << installed.out;
    std::set<std::string> found;
    for (const fs::directory_entry& e : fs::directory_iterator(folder))
        found.insert(e.path().filename().string());
    EXPECT_EQ(found, (std::set<std::string>{"tavikcat", "tavikcut", "tavikls"}));
    for (const std::string command : {"tavikcut", "tavikls", "tavikcat"}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(runner::read_file(folder / command), runner::read_file(SOURCE_DIR "/data/tavikcut.bash-completion"));
        runner::result r = runner::run({"/bin/bash", "--norc", "--noprofile", "-c", ". \"$1\" && complete -p \"$2\""},
                                       {"bash", (folder / command).string(), command}, root, root);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "complete -F _tavik_complete " + command + "\n");
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
