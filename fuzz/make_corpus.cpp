// Writes the fuzz seed corpus: small images made with the test suite's image
// builder, each showing one kind of disk the program must handle.
#include "../tests/image_builder.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using namespace std::string_literals;

// Takes exactly one operand, the output folder, and ends with status 2 for any other count.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: make_corpus <folder>\n", stderr);
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    // The folder may already exist; images already in it are overwritten by name.
    std::filesystem::create_directories(dir);
    // Each image is written to dir/name, so the corpus file names are the first arguments below.
    auto save = [&](const char* name, const disk::image& img) { img.save((dir / name).string()); };

    save("valid", disk::pack({{"README.TXT", "hello\n"}, {"DATA.BIN", std::string(1300, '\x5a')}, {"E.", ""}}));
    save("empty-directory", disk::pack({}));
    std::vector<disk::file> files;
    // Sixty files in which F<i>.DAT holds i copies of one letter cycling from 'a': F0.DAT is
    // empty, F26.DAT holds 26 'a', and F59.DAT holds 59 'h' (59 % 26 = 7).
    for (int i = 0; i < 60; ++i)
        files.push_back({"F" + std::to_string(i) + ".DAT", std::string(static_cast<size_t>(i), static_cast<char>('a' + i % 26))});
    save("many-files", disk::pack(files));

    disk::image no_marker;
    // end() is never called here, so nothing closes the directory after these two entries.
    no_marker.signature().data(1, 0, "abcdef").entry(0, "ONE", "TXT", 1, 1, 0, 3).entry(1, "TWO", "TXT", 1, 1, 3, 3);
    save("no-end-marker", no_marker);
    // The copy is cut 7 bytes short, so no_marker itself keeps its full length for the line above.
    save("entry-cut-short", disk::image(no_marker).resize(no_marker.bytes.size() - 7));

    disk::image past_end;
    past_end.signature().data(15, 0, "0123456789");
    // The second entry holds 0xffff in every numeric field, the largest value 16 bits carry.
    past_end.entry(0, "PART", "TXT", 15, 1, 4, 100).entry(1, "FAR", "TXT", 0xffff, 0xffff, 0xffff, 0xffff).end(2);
    save("range-past-end", past_end);

    disk::image negative;
    negative.signature().data(15, 0, "xyz");
    negative.entry(0, "NEG", "A", 15, 0, 0, 0).entry(1, "ZERO", "B", 15, 0, 0, 512).entry(2, "BIG", "OFS", 15, 1, 600, 2);
    // The image is grown to 15 * 512 + 700 = 8380 bytes.
    save("negative-length", negative.end(3).resize(15 * 512 + 700));

    disk::image odd;
    odd.signature().data(15, 0, "odd names");
    // The "\0"s literals make one-byte std::strings that hold a NUL; a plain "\0" would give an
    // empty name part.
    odd.entry(0, "../ETC", "PWD", 15, 1, 0, 3)
        .entry(1, ".", "\0"s, 15, 1, 0, 3)
        .entry(2, " ", "\0"s, 15, 1, 0, 3)
        .entry(3, "A\\B:C", "   ", 15, 1, 0, 3)
        .entry(4, "\xe9\xff\x01", "\x80\x7f\x1b", 15, 1, 0, 3)
        .entry(5, "NUL", "\0X"s, 15, 1, 0, 3)
        .entry(6, "CON", "TXT", 15, 1, 0, 3)
        .entry(7, "TRAIL.", " . ", 15, 1, 0, 3)
        .end(8);
    save("odd-names", odd);

    disk::image duplicates;
    duplicates.signature().data(15, 0, "first|second");
    // Both entries share one name, so they write to the same output file.
    duplicates.entry(0, "SAME", "TXT", 15, 1, 0, 5).entry(1, "SAME", "TXT", 15, 1, 6, 6).end(2);
    save("duplicate-names", duplicates);

    // The first entry's data is the whole image, so its file is a copy of it.
    disk::image whole;
    whole.signature().data(15, 0, "later").entry(1, "SAME", "TXT", 15, 1, 0, 5).end(2).resize(15 * 512 + 5);
    auto [size, ofs2] = disk::size_fields(whole.bytes.size());
    // The entry is written last because its fields describe whole.bytes.size(), which is only
    // final after the resize above.
    whole.entry(0, "SAME", "TXT", 0, static_cast<uint16_t>(size), 0, static_cast<uint16_t>(ofs2));
    save("whole-image-entry", whole);

    // A valid one-file image whose signature bytes are overwritten with "tavik".
    save("bad-signature", disk::image(disk::pack({{"A.TXT", "a"}})).signature("tavik"));
    // Keeps only the bytes up to signature_at + 3, so the image ends inside the signature.
    save("short-image", disk::image{disk::pack({{"A.TXT", "a"}}).bytes.substr(0, disk::signature_at + 3)});

    disk::image marker_then_junk = disk::pack({});
    // The empty directory keeps its first slot, an entry is put in slot 1 behind it, and the image
    // is grown to 16 * 512 = 8192 bytes.
    marker_then_junk.entry(1, "JUNK", "TXT", 15, 1, 0, 3).resize(16 * 512);
    save("marker-then-junk", marker_then_junk);

    // A failing medium: the byte that the first four give fails to read,
    // in the directory, in a file's data, or in the signature.
    auto failing_at = [](disk::image img, uint32_t bad) {
        // Puts bad in bytes 0 to 3, low byte first. For example, 0x1C0A gives 0A 1C 00 00. img is
        // taken by value, so the image passed in is unchanged.
        img.put(0, std::string{static_cast<char>(bad), static_cast<char>(bad >> 8), static_cast<char>(bad >> 16),
                               static_cast<char>(bad >> 24)});
        return img;
    };
    const disk::image many = disk::pack(files);
    // The failing byte lies at the start of the 31st entry of the many-files directory.
    save("bad-directory", failing_at(many, disk::directory_at + 30 * disk::entry_bytes));
    save("bad-file", failing_at(many, static_cast<uint32_t>(many.bytes.size() - 100)));
    save("bad-signature-sector", failing_at(many, disk::signature_at + 2));
    return 0;
}
