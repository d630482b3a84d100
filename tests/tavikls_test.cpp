// tavikls: the listing of tavikcut without writing a thing, a long listing,
// a JSON document, several images, and its options.
#include "tool_test.h"

#include <nlohmann/json.hpp>

#include <iomanip>
#include <sstream>

#include <set>

namespace {

// The disks of the seed corpus (every kind the fuzzer starts from: damaged,
// odd names, duplicates, no signature, cut short) and the sample.
std::vector<fs::path> test_disks()
{
    std::vector<fs::path> disks = {fs::path(SAMPLE_DIR) / "sample.img"};
    for (const fs::directory_entry& e : fs::directory_iterator(CORPUS_DIR))
        disks.push_back(e.path());
    std::sort(disks.begin(), disks.end());
    return disks;
}

// On every disk, tavikls prints what tavikcut prints, byte for byte, and
// ends with its status, while its own folder stays empty; each problem
// line of tavikcut's has one of tavikls's.
TEST_F(Tavikcut, TaviklsListsWhatTavikcutListsAndWritesNothing)
{
    const fs::path listed = root / "listed";
    for (const fs::path& disk : test_disks()) {
        const std::string what = disk.filename().string();
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        const result cut = run({disk.string(), "x"});
        fs::rename(cwd, listed);
        fs::create_directory(cwd);
        const result ls = run_ls({disk.string()});
        // What stops a disk being read is told on standard error alone.
        const bool unread = cut.status == 253 || cut.status == 254;
        EXPECT_EQ(ls.out, unread ? "" : cut.out) << what;
        if (unread) {
            EXPECT_EQ(ls.err, "tavikls" + cut.err.substr(cut.err.find(':'))) << what;
        }
        EXPECT_EQ(ls.status, cut.status) << what;
        EXPECT_EQ(std::count(ls.err.begin(), ls.err.end(), '\n'), std::count(cut.err.begin(), cut.err.end(), '\n'))
            << what << ":\n" << ls.err << "against\n" << cut.err;
        EXPECT_EQ(files(), files_t{}) << what;
        fs::remove_all(listed);
    }
}

// A damaged disk: each problem tavikcut would meet, told without writing.
disk::image damaged_disk()
{
    disk::image img = patterned_disk(2);
    img.entry(0, "GOOD", "TXT", 20, 1, 0, 5)
        .entry(1, "A/B", "TXT", 20, 1, 5, 3)
        .entry(2, "NEG", "BIN", 20, 0, 0, 1)
        .entry(3, "PART", "BIN", 21, 2, 500, 100) // 612 bytes from 21 * 512 + 500, of which the image holds 12
        .entry(4, "GOOD", "TXT", 20, 1, 8, 2)
        .end(5);
    return img.resize(22 * 512);
}

TEST_F(Tavikcut, TaviklsTellsEachProblemAndMarksWhatALaterEntryReplaces)
{
    const std::string path = save(damaged_disk());
    const std::string problems = "tavikls: A/B.TXT: would be written as A_B.TXT\n"
                                 "tavikls: NEG.BIN: negative data length -511\n"
                                 "tavikls: PART.BIN: data runs past the end of the image: it holds 12 of 612 bytes\n";
    result r = run_ls({"-l", path});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.out, "    Length      Offset  Name\n"
                     "----------  ----------  ----\n"
                     "         5       10240  GOOD.TXT  (replaced by a later entry)\n"
                     "         3       10245  A/B.TXT\n"
                     "         0       10240  NEG.BIN\n"
                     "        12       11252  PART.BIN\n"
                     "         2       10248  GOOD.TXT\n"
                     "----------              -------\n"
                     "        22              5 files\n");
    EXPECT_EQ(r.err, problems);
    EXPECT_EQ(files(), files_t{});

    r = run_ls({"--json", path});
    EXPECT_EQ(r.status, 252);
    EXPECT_EQ(r.err, problems);
    const nlohmann::json document = nlohmann::json::parse(r.out);
    ASSERT_EQ(document.size(), 1u);
    const nlohmann::json& disk = document[0];
    EXPECT_EQ(disk["image"], path);
    EXPECT_EQ(disk["status"], 252);
    EXPECT_TRUE(disk["error"].is_null());
    ASSERT_EQ(disk["entries"].size(), 5u);
    const nlohmann::json& part = disk["entries"][3];
    EXPECT_EQ(part["name"], "PART.BIN");
    EXPECT_EQ(part["name_hex"], "504152542e42494e");
    EXPECT_EQ(part["sec"], 21);
    EXPECT_EQ(part["size"], 2);
    EXPECT_EQ(part["ofs"], 500);
    EXPECT_EQ(part["ofs2"], 100);
    EXPECT_EQ(part["start"], 21 * 512 + 500);
    EXPECT_EQ(part["length"], 612);
    EXPECT_EQ(part["held"], 12);
    EXPECT_EQ(part["problems"], nlohmann::json::array({"past_end"}));
    EXPECT_EQ(disk["entries"][0]["problems"], nlohmann::json::array({"replaced"}));
    EXPECT_EQ(disk["entries"][1]["problems"], nlohmann::json::array({"substitute"}));
    EXPECT_EQ(disk["entries"][1]["file"], "A_B.TXT");
    EXPECT_EQ(disk["entries"][2]["length"], -511);
    EXPECT_EQ(disk["entries"][2]["held"], 0);
    EXPECT_EQ(disk["entries"][2]["problems"], nlohmann::json::array({"negative_length"}));
    EXPECT_EQ(disk["entries"][4]["problems"], nlohmann::json::array());
}

// Each problem line follows its entry's line, as tavikcut's do, in the
// listing and the long listing alike.
TEST_F(Tavikcut, TaviklsTellsEachProblemAfterItsEntrysLine)
{
    const std::string path = save(damaged_disk());
    const std::string substitute = "tavikls: A/B.TXT: would be written as A_B.TXT\n";
    const std::string negative = "tavikls: NEG.BIN: negative data length -511\n";
    const std::string past_end = "tavikls: PART.BIN: data runs past the end of the image: it holds 12 of 612 bytes\n";
    struct order_case {
        std::vector<std::string> args;
        std::string merged;
    };
    for (const order_case& c : std::vector<order_case>{
             {{path},
              "GOOD.TXT\tsec:0x0014 size:0x0001 ofs:0000 ofs2:0005\n"
              "A/B.TXT\tsec:0x0014 size:0x0001 ofs:0005 ofs2:0003\n" +
                  substitute + "NEG.BIN\tsec:0x0014 size:0x0000 ofs:0000 ofs2:0001\n" + negative +
                  "PART.BIN\tsec:0x0015 size:0x0002 ofs:01f4 ofs2:0064\n" + past_end +
                  "GOOD.TXT\tsec:0x0014 size:0x0001 ofs:0008 ofs2:0002\n"},
             {{"-l", path},
              "    Length      Offset  Name\n"
              "----------  ----------  ----\n"
              "         5       10240  GOOD.TXT  (replaced by a later entry)\n"
              "         3       10245  A/B.TXT\n" +
                  substitute + "         0       10240  NEG.BIN\n" + negative + "        12       11252  PART.BIN\n" +
                  past_end +
                  "         2       10248  GOOD.TXT\n"
                  "----------              -------\n"
                  "        22              5 files\n"},
         }) {
        options opt;
        opt.merge_stderr = true;
        const result r = run_ls(c.args, opt);
        EXPECT_EQ(r.status, 252) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.out, c.merged) << ::testing::PrintToString(c.args);
    }
}

// Replaces each from in text by to.
std::string replaced_all(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// Names the host's folders merge, on Windows in other letter case or with
// trailing dots and spaces, are seen by tavikls and tavikcat as tavikcut
// meets them: tavikls tells what tavikcut tells, ends with its status and
// marks the earlier entry as replaced; tavikcat gives, for a name, the file
// tavikcut leaves under it. (A short name needs the volume to tell.)
TEST_F(Tavikcut, TaviklsAndTavikcatSeeNamesTheHostMergesAsTavikcutDoes)
{
    struct given {
        std::string operand;
        const char* posix; // the data tavikcat gives, or null: not in the image
        const char* windows;
    };
    struct merge_case {
        std::string first_name, first_extension, second_name, second_extension;
        bool merged_on_windows; // the two entries leave one file there
        bool told_on_windows;   // spelt otherwise, which tavikcut tells
        std::vector<given> names;
    };
    const std::vector<merge_case> cases = {
        {"README", "TXT", "readme", "txt", true, true,
         {{"README.TXT", "first", "second"}, {"readme.txt", "second", "second"}, {"Readme.Txt", nullptr, "second"}}},
        // "A.TX" and "A.TX ", one spelling to Windows
        {"A", "TX\0"s, "A", "TX ", true, false,
         {{"A.TX", "first", "second"}, {"A.TX ", "second", "second"}, {"A.TX.", nullptr, "second"}}},
        // "NOEXT.   " and "noext"
        {"NOEXT", "", "noext", "\0\0\0"s, true, true, {{"NOEXT.   ", "first", "second"}, {"NOEXT", nullptr, "second"}}},
        // a substitute's file, reached in other letter case
        {"A/B", "TXT", "a_b", "txt", true, true,
         {{"A/B.TXT", "first", "second"}, {"A_B.TXT", "first", "second"}, {"a_b.txt", "second", "second"}}},
        // characters of Windows-1252, and of UTF-8 where it lacks them
        {"CAF\xc9", "TXT", "caf\xe9", "txt", true, true, {}},
        {"\xd0\x94\xd0\x98\xd0\xa1\xd0\x9a", "TXT", "\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba", "txt", true, true, {}},
        // one character for one: a sharp s is no SS
        {"STRA\xdf" "E", "TXT", "STRASSE", "TXT", false, false, {}},
    };
    for (const merge_case& c : cases) {
        fs::remove_all(cwd);
        fs::create_directory(cwd);
        disk::image img = disk::pack({});
        img.data(20, 0, "first|second");
        img.entry(0, c.first_name, c.first_extension, 20, 1, 0, 5)
            .entry(1, c.second_name, c.second_extension, 20, 1, 6, 6)
            .end(2);
        const std::string path = save(img);
        const std::string what = ::testing::PrintToString(c.first_name + "." + c.first_extension);
        const bool merged = on_windows && c.merged_on_windows;
        const result cut = run({path, "x"});
        EXPECT_EQ(files().size(), merged ? 1u : 2u) << what;
        EXPECT_EQ(cut.err.find(": replaced ") != std::string::npos, merged && c.told_on_windows) << what << cut.err;
        fs::remove_all(cwd);
        fs::create_directory(cwd);

        result ls = run_ls({path});
        EXPECT_EQ(ls.out, cut.out) << what;
        EXPECT_EQ(ls.status, cut.status) << what;
        const std::string told = replaced_all(replaced_all(replaced_all(cut.err, "tavikcut: ", "tavikls: "),
                                                           ": written as ", ": would be written as "),
                                              ": replaced ", ": would replace ");
        EXPECT_EQ(ls.err, told) << what;
        ls = run_ls({"-l", path});
        EXPECT_EQ(ls.status, cut.status) << what;
        // The entries' rows, after two lines of heading.
        std::vector<std::string> rows;
        for (size_t at = 0, end; (end = ls.out.find('\n', at)) != std::string::npos; at = end + 1)
            rows.push_back(ls.out.substr(at, end - at));
        ASSERT_GE(rows.size(), 4u) << what << ls.out;
        const std::string mark = "  (replaced by a later entry)";
        EXPECT_EQ(rows[2].ends_with(mark), merged) << what << ls.out;
        EXPECT_FALSE(rows[3].ends_with(mark)) << what << ls.out;
        ls = run_ls({"--json", path});
        const nlohmann::json document = nlohmann::json::parse(ls.out);
        EXPECT_EQ(document[0]["status"], cut.status) << what;
        const auto marked = [&](size_t k) {
            const nlohmann::json& problems = document[0]["entries"][k]["problems"];
            return std::find(problems.begin(), problems.end(), "replaced") != problems.end();
        };
        EXPECT_EQ(marked(0), merged) << what;
        EXPECT_FALSE(marked(1)) << what;

        for (const given& g : c.names) {
            const char* data = on_windows ? g.windows : g.posix;
            const result r = run_cat({path, g.operand});
            EXPECT_EQ(r.out, data != nullptr ? data : "") << what << " " << g.operand;
            EXPECT_EQ(r.status, data != nullptr ? 0 : 251) << what << " " << g.operand;
        }
        EXPECT_EQ(files(), files_t{}) << what;
    }
}

// --json's file is the name of the file an entry is written to: on Windows
// its characters, as UTF-8, whatever the bytes of the name.
TEST_F(Tavikcut, TaviklsJsonFileIsTheNameOfTheFileWritten)
{
    disk::image img = patterned_disk(1);
    img.entry(0, "CAF\xc3\x89", "TXT", 20, 1, 0, 1)
        .entry(1, "CAF\xc9", "TXT", 20, 1, 0, 2)
        .entry(2, "\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba", "TXT", 20, 1, 0, 3)
        .entry(3, "A/B", "TXT", 20, 1, 0, 4)
        .end(4);
    const std::string path = save(img);
    const std::vector<std::string> expected =
        on_windows ? std::vector<std::string>{"CAF\xc3\x83\xe2\x80\xb0.TXT", "CAF\xc3\x89.TXT",
                                              "\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba.TXT", "A_B.TXT"}
                   : std::vector<std::string>{"CAF\xc3\x89.TXT", "CAF\xef\xbf\xbd.TXT",
                                              "\xd0\xb4\xd0\xb8\xd1\x81\xd0\xba.TXT", "A_B.TXT"};
    run({path, "x"});
    // The folder's names: bytes on POSIX, characters as UTF-8 on Windows.
    std::set<std::string> written;
    for (const fs::directory_entry& e : fs::directory_iterator(cwd)) {
        const std::u8string name = e.path().filename().u8string();
        written.insert(std::string(name.begin(), name.end()));
    }
    const nlohmann::json document = nlohmann::json::parse(run_ls({"--json", path}).out);
    const nlohmann::json& entries = document[0]["entries"];
    ASSERT_EQ(entries.size(), expected.size());
    std::set<std::string> files_named;
    for (size_t k = 0; k < entries.size(); ++k) {
        EXPECT_EQ(entries[k]["file"], expected[k]) << k;
        std::string bytes;
        const std::string hex = entries[k]["file_hex"];
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        files_named.insert(on_windows ? entries[k]["file"].get<std::string>() : bytes);
    }
    EXPECT_EQ(files_named, written);
}

// Every byte a name can hold comes back from name_hex, and name is text,
// with U+FFFD for each byte that is not UTF-8; the same of the image's path.
TEST_F(Tavikcut, TaviklsJsonGivesEveryNameBackWhole)
{
    disk::image img = patterned_disk(1);
    std::vector<std::string> names;
    for (unsigned byte = 1; byte < 256; ++byte)
        if (byte != ' ') // a space ends the name field
            names.push_back("N"s + static_cast<char>(byte) + "\xc3\xa9");
    for (size_t k = 0; k < names.size(); ++k)
        img.entry(k, names[k], "\xff" "A\xd0", 20, 1, 0, 1);
    img.end(names.size());
    // So does the image's path, from image_hex; a Windows path is UTF-16.
    const std::string file = on_windows ? "disk.img" : "disk\xff\x1b.img";
    const std::string path = save(img, file);
    result r = run_ls({"--json", path});
    const nlohmann::json document = nlohmann::json::parse(r.out);
    std::string path_hex;
    for (const char c : path)
        path_hex += (std::ostringstream() << std::hex << std::setw(2) << std::setfill('0')
                                          << static_cast<unsigned>(static_cast<unsigned char>(c))).str();
    EXPECT_EQ(document[0]["image_hex"], path_hex);
    EXPECT_EQ(document[0]["image"], path.substr(0, path.size() - file.size()) + (on_windows ? file : "disk\xef\xbf\xbd\x1b.img"));
    const nlohmann::json& entries = document[0]["entries"];
    ASSERT_EQ(entries.size(), names.size());
    for (size_t k = 0; k < names.size(); ++k) {
        std::string bytes;
        const std::string hex = entries[k]["name_hex"];
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
        EXPECT_EQ(bytes, names[k] + ".\xff" "A\xd0") << k;
        const bool utf8 = static_cast<unsigned char>(names[k][1]) < 0x80;
        EXPECT_EQ(entries[k]["name"], names[k].substr(0, utf8 ? 4 : 1) + (utf8 ? "" : "\xef\xbf\xbd\xc3\xa9") +
                                          ".\xef\xbf\xbd" "A\xef\xbf\xbd")
            << k;
    }
}

// Bytes that UTF-8 forbids, though a lax reader makes a character of them,
// are each U+FFFD in name: an overlong form (E0 90 B4 for U+0434), a
// surrogate, a value past U+10FFFF.
TEST_F(Tavikcut, TaviklsJsonNamesNoCharacterUtf8Forbids)
{
    const std::string replacement = "\xef\xbf\xbd";
    disk::image img = patterned_disk(1);
    img.entry(0, "\xe0\x90\xb4", "TXT", 20, 1, 0, 1)
        .entry(1, "\xc1\x81", "TXT", 20, 1, 0, 1)
        .entry(2, "\xed\xa0\x80", "TXT", 20, 1, 0, 1)
        .entry(3, "\xf4\x90\x80\x80", "TXT", 20, 1, 0, 1)
        .entry(4, "\xd0\xb4", "TXT", 20, 1, 0, 1)
        .end(5);
    const result r = run_ls({"--json", save(img)});
    const nlohmann::json entries = nlohmann::json::parse(r.out)[0]["entries"];
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0]["name"], replacement + replacement + replacement + ".TXT");
    EXPECT_EQ(entries[1]["name"], replacement + replacement + ".TXT");
    EXPECT_EQ(entries[2]["name"], replacement + replacement + replacement + ".TXT");
    EXPECT_EQ(entries[3]["name"], replacement + replacement + replacement + replacement + ".TXT");
    EXPECT_EQ(entries[4]["name"], "\xd0\xb4.TXT");
}

// Several images: each one's lines after a line of its name, a blank line
// between; one that cannot be listed told on standard error alone, as ls
// tells a missing folder; each listed whatever an earlier one gave; the
// highest status.
TEST_F(Tavikcut, TaviklsListsSeveralImagesEachUnderItsName)
{
    const std::string good = save(disk::pack({{"A.TXT", "a"}}), "good.img");
    write_file(root / "plain.txt", "not a disk");
    const std::string plain = (root / "plain.txt").string();
    const std::string missing = (root / "missing.img").string();
    const std::string too_short = "illegal disk: 10 bytes, too short to hold the signature \"Tavik\" at byte 7174";
    result r = run_ls({missing, good, plain, good});
    const std::string listed = "A.TXT\tsec:0x000e size:0x0001 ofs:0039 ofs2:0001\n";
    EXPECT_EQ(r.out, good + ":\n" + listed + "\n" + good + ":\n" + listed);
    EXPECT_EQ(r.status, 254);
    EXPECT_EQ(r.err, "tavikls: " + reported(missing) + ": No such file or directory\ntavikls: " + reported(plain) + ": " +
                         too_short + "\n");
    r = run_ls({"--json", good, plain});
    EXPECT_EQ(r.status, 253);
    EXPECT_EQ(r.err, "tavikls: " + reported(plain) + ": " + too_short + "\n");
    const nlohmann::json document = nlohmann::json::parse(r.out);
    ASSERT_EQ(document.size(), 2u);
    EXPECT_EQ(document[1]["image"], plain);
    EXPECT_EQ(document[1]["error"], too_short);
    EXPECT_EQ(document[1]["entries"], nlohmann::json::array());
    EXPECT_EQ(document[0]["entries"][0]["name"], "A.TXT");
}

} // namespace
