// Loading the image and checking its signature.
#include "disk.h"

#include "message.h"

#include <cerrno>
#include <cstring>

namespace {

// What an image without the signature lacks.
std::string unsigned_reason(const image& img)
{
    // The signature text is built from all sizeof disk_signature bytes.
    const std::string signature(disk_signature, sizeof disk_signature);
    // An empty image, one shorter than signature_end, and one with other bytes there each get
    // their own message.
    if (img.length == 0)
        return "illegal disk: the image is empty";
    if (img.length < signature_end)
        return message_text("illegal disk: %llu bytes, too short to hold the signature \"%s\" at byte %u",
                            static_cast<unsigned long long>(img.length), signature.c_str(), signature_offset);
    return message_text("illegal disk: no signature \"%s\" at byte %u", signature.c_str(), signature_offset);
}

disk_problem opened(const char* path, image& img, bool from_standard_input)
{
    const load_result loaded = load_image(path, img, from_standard_input);
    // errno is copied straight after load_image, before other calls can change it. It is used only
    // by the failure cases.
    const std::string reason = std::strerror(errno);
    switch (loaded) {
    case load_result::loaded:
        break;
    case load_result::cannot_open:
        return {disk_failure::cannot_open, -2, reason};
    case load_result::cannot_read:
        return {disk_failure::cannot_read, -2, reason};
    case load_result::too_large:
        // A size failure has no system error to report, so the limit itself is named.
        return {disk_failure::too_large, -2, message_text("too large to read whole: over %u bytes", max_held_length)};
    case load_result::no_memory:
        return {disk_failure::no_memory, -2, reason};
    }
    // The signature is checked only once the image has loaded.
    switch (check_signature(img)) {
    case signature::present:
        return {disk_failure::none, 0, ""};
    case signature::absent:
        return {disk_failure::unsigned_image, -3, unsigned_reason(img)};
    // An unreadable signature becomes a read failure with status -2, and the reason comes from
    // errno of that failed read.
    case signature::unreadable:
        break;
    }
    return {disk_failure::cannot_read, -2, std::strerror(errno)};
}

} // namespace

disk_problem open_disk(const char* path, image& img)
{
    return opened(path, img, false);
}

disk_problem open_operand_disk(const char* operand, image& img)
{
    // Only the exact operand "-" means standard input. "./-" names a file.
    return opened(operand, img, std::strcmp(operand, "-") == 0);
}
