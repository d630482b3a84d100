// The tools' library as the page's Web Worker calls it: the listing of the
// image the page handed over, as tavikls --json gives it, one entry's file
// or every file, as tavikcut writes them after one walk of the directory,
// a range of the image read by position (the preview), and where the
// signature and the directory lie (the map).
// JavaScript draws and saves; it decodes nothing of the disk.
#include "copy.h"
#include "disk.h"
#include "host.h"
#include "host_web.h"
#include "image.h"
#include "layout.h"
#include "message.h"
#include "names.h"
#include "shown.h"
#include "tavikls.h"
#include "walk.h"

#include <emscripten.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

int run(int (*command)(int, char**), std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    return command(static_cast<int>(args.size()), argv.data());
}

std::string answer;
std::string lines;

std::string from_hex(const std::string& hex)
{
    std::string bytes;
    for (size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// The name the browser keeps for an entry's file: that of its characters on
// Windows.
std::string saved_name(const char* file)
{
    return download_name(operand_form(file));
}

// The save of every file, from one walk: the entries, and the image they
// were read from, whose File the worker keeps for as long as it lives.
struct save_session {
    std::string path;
    image img;
    std::vector<walked_entry> entries;
    std::vector<std::string> places;
};

std::unique_ptr<save_session> session;

// Opens the image and walks its directory into a save, saying on standard
// error what either met; tavikcut's status for an image that is no disk,
// else 0.
int begin(const char* image_path, save_session& save)
{
    save.path = image_path;
    const disk_problem problem = open_disk(save.path.c_str(), save.img);
    if (problem.status != 0) {
        report_path(save.path.c_str(), "%s", problem.reason.c_str());
        return problem.status & 0xFF;
    }
    const walk_end end = walk_directory(save.img, [&save](const walked_entry& e) {
        save.entries.push_back(e);
        save.places.push_back(file_place(e));
    });
    if (!end.whole())
        report_path(save.img.path, "%s", walk_problem(end).c_str());
    return 0;
}

// The file of entry k into the answer, as tavikcut writes it, and its lines
// on standard error, that of the earlier entry's file it replaces where
// names meet; whether its range could be read.
bool take_file(const save_session& save, size_t k, bool names_meet)
{
    const walked_entry& e = save.entries[k];
    const char* name = e.entry.name;
    expect_standard_output(static_cast<size_t>(e.held));
    const copy_outcome copy = copy_range(save.img, e.start, e.held, standard_output);
    answer = take_standard_output();
    if (copy.how != copy_outcome::whole) {
        std::string().swap(answer);
        report(name, "can't read the image: %s", std::strerror(copy.error));
        return false;
    }
    const std::string saved = saved_name(e.file);
    if (saved != operand_form(name))
        report(name, "written as %s", reported_path(saved.c_str()).c_str());
    // The file this one replaces: that of the nearest earlier entry of its
    // place, which replaced any before it.
    for (size_t j = k; names_meet && j-- > 0;)
        if (save.places[j] == save.places[k]) {
            report(name, "replaced %s, an earlier entry's file that this name reaches too",
                   reported_path(saved_name(save.entries[j].file).c_str()).c_str());
            break;
        }
    if (e.negative())
        report(name, "negative data length %d: created empty", static_cast<int>(e.length));
    else if (copy.copied < e.wanted)
        report(name, "data runs past the end of the image: wrote %llu of %llu bytes",
               static_cast<unsigned long long>(copy.copied), static_cast<unsigned long long>(e.wanted));
    return true;
}

// The most read_range gives at once: the preview asks for 64 KiB.
constexpr uint64_t largest_range = 1024 * 1024;

// The largest offset a JavaScript number holds exactly.
constexpr double largest_exact_offset = 9007199254740991.0;

} // namespace

extern "C" {

// The image's listing, a JSON document; image names it in messages. The
// disk also carries "zip_name", the name the browser keeps for a zip of its
// files, and each entry what the page shows of it: "escaped", its name with
// each character that is not printable (a control, a format character) as
// the octal of its bytes, as the lines of a save give it; "saved", the name
// the browser keeps for its file, which is a substitute ("substitute" among
// its problems) wherever it is not the name's own characters.
EMSCRIPTEN_KEEPALIVE const char* list_image(const char* image)
{
    run(tavikls, {"tavikls", "--json", "--", image});
    take_standard_error(); // what the document says too
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(take_standard_output());
    for (auto& disk : document) {
        disk["zip_name"] = download_name(std::string(image) + ".zip");
        for (auto& entry : disk["entries"]) {
            const std::string name = from_hex(entry["name_hex"].get<std::string>());
            const std::string file = from_hex(entry["file_hex"].get<std::string>());
            const std::string saved = saved_name(file.c_str());
            entry["escaped"] = show_name(name.c_str(), shown::escaped_in_console);
            entry["saved"] = saved;
            const auto& had = entry["problems"];
            const auto has = [&](const char* p) { return std::find(had.begin(), had.end(), p) != had.end(); };
            nlohmann::ordered_json problems = nlohmann::ordered_json::array();
            for (const char* p : {"past_end", "negative_length", "substitute", "replaced"})
                if (has(p) || (std::strcmp(p, "substitute") == 0 && saved != operand_form(name.c_str())))
                    problems.push_back(p);
            entry["problems"] = problems;
        }
    }
    answer = document.dump();
    return answer.c_str();
}

// Begins saving every file of the image, in one walk of its directory, and
// gives the plan, a JSON document: "status", tavikcut's for an image that
// is no disk, else 0; "lines", what loading the image or walking its
// directory met, as tavikcut says it; "files", one for each place a file
// lands, in the order of its last entry: "entries", the indexes of the
// entries that land there, the last one's file kept; "saved", its name.
EMSCRIPTEN_KEEPALIVE const char* begin_save(const char* image_path)
{
    set_program_name("tavikcut");
    session = std::make_unique<save_session>();
    nlohmann::ordered_json plan = {{"status", 0}, {"lines", nlohmann::ordered_json::array()},
                                   {"files", nlohmann::ordered_json::array()}};
    plan["status"] = begin(image_path, *session);
    if (plan["status"] == 0) {
        std::map<std::string, size_t> last;
        for (size_t k = 0; k < session->places.size(); ++k)
            last[session->places[k]] = k;
        for (size_t k = 0; k < session->places.size(); ++k) {
            if (last[session->places[k]] != k)
                continue;
            nlohmann::ordered_json at = nlohmann::ordered_json::array();
            for (size_t j = 0; j <= k; ++j)
                if (session->places[j] == session->places[k])
                    at.push_back(j);
            plan["files"].push_back({{"entries", at}, {"saved", saved_name(session->entries[k].file)}});
        }
    }
    const std::string said = take_standard_error();
    for (size_t at = 0; at < said.size();) {
        const size_t end = said.find('\n', at);
        plan["lines"].push_back(said.substr(at, end - at));
        at = end == std::string::npos ? said.size() : end + 1;
    }
    answer = plan.dump();
    return answer.c_str();
}

// The bytes of the file of entry index of a save, as tavikcut writes it,
// in given_data, and the lines tavikcut gives it in given_lines: the name
// it is saved under, the earlier entry's file it replaces, and what it
// does not hold. Whether it is saved: a file whose range cannot be read is
// not, and its line says why.
EMSCRIPTEN_KEEPALIVE int save_file(double index)
{
    set_program_name("tavikcut");
    std::string().swap(answer); // the last file's memory, before this one's is taken
    lines.clear();
    if (!session || index < 0 || index >= static_cast<double>(session->entries.size()))
        return 0;
    const bool saved = take_file(*session, static_cast<size_t>(index), true);
    lines = take_standard_error();
    return saved ? 1 : 0;
}

// The bytes of the file of entry index alone, of a walk of its own, as a
// row of the page saves it: as save_file gives it, without the lines of
// names that meet, which one download does not meet. 0 where it is given,
// 1 where its bytes cannot be read, else tavikcut's status for an image
// that is no disk; the lines in given_lines.
EMSCRIPTEN_KEEPALIVE int give_entry(const char* image_path, double index)
{
    set_program_name("tavikcut");
    std::string().swap(answer);
    lines.clear();
    save_session alone;
    const int status = begin(image_path, alone);
    int given = status;
    if (status == 0)
        given = index >= 0 && index < static_cast<double>(alone.entries.size()) &&
                take_file(alone, static_cast<size_t>(index), false) ? 0 : 1;
    lines = take_standard_error();
    return given;
}

EMSCRIPTEN_KEEPALIVE const char* given_data()
{
    return answer.data();
}

EMSCRIPTEN_KEEPALIVE double given_length()
{
    return static_cast<double>(answer.size());
}

// The lines the last file given or saved met.
EMSCRIPTEN_KEEPALIVE const char* given_lines()
{
    return lines.c_str();
}

EMSCRIPTEN_KEEPALIVE double bytes_read()
{
    return static_cast<double>(image_bytes_read());
}

// Up to length bytes of the image from offset, read by position as the
// commands read it, into the answer; fewer at the image's end. The count,
// or -1 with the reason in the answer where the image cannot be opened or
// read, or the range asked for is not one.
EMSCRIPTEN_KEEPALIVE double read_range(const char* path, double offset, double length)
{
    answer.clear();
    if (!(offset >= 0 && offset <= largest_exact_offset && std::trunc(offset) == offset && length >= 0 &&
          length <= static_cast<double>(largest_range) && std::trunc(length) == length)) {
        answer = std::strerror(EINVAL);
        return -1;
    }
    image img;
    if (load_image(path, img) != load_result::loaded) {
        answer = std::strerror(errno);
        return -1;
    }
    const auto from = static_cast<uint64_t>(offset);
    const size_t wanted = from < img.length ? static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(length), img.length - from)) : 0;
    answer.resize(wanted);
    const long n = wanted == 0 ? 0 : read_image(img, from, reinterpret_cast<unsigned char*>(answer.data()), wanted);
    if (n < 0) {
        answer = std::strerror(errno);
        return -1;
    }
    answer.resize(static_cast<size_t>(n));
    return static_cast<double>(n);
}

// Where the signature and the directory lie, and the size of a sector and
// of a directory entry, as a JSON object.
EMSCRIPTEN_KEEPALIVE const char* disk_layout()
{
    answer = "{\"sector_size\":" + std::to_string(sector_size) + ",\"signature_offset\":" + std::to_string(signature_offset) +
             ",\"signature_length\":" + std::to_string(sizeof disk_signature) + ",\"directory_offset\":" +
             std::to_string(directory_offset) + ",\"entry_size\":" + std::to_string(entry_size) + "}";
    return answer.c_str();
}
}
