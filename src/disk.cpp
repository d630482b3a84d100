// Loading the image and checking its signature.
#include "disk.h"

#include "message.h"

disk_problem open_disk(const char* path, image& img, const std::string& shown_path)
{
    switch (load_image(path, img)) {
    case load_result::loaded:
        break;
    case load_result::cannot_open:
        return {-2, message_text("error: can't open %s", shown_path.c_str())};
    case load_result::cannot_read:
        return {-2, message_text("error: can't read %s", shown_path.c_str())};
    case load_result::too_large:
        return {-2, message_text("error: %s is too large", shown_path.c_str())};
    case load_result::no_memory:
        return {-2, message_text("error: not enough memory for %s", shown_path.c_str())};
    }
    switch (check_signature(img)) {
    case signature::present:
        return {0, ""};
    case signature::absent:
        return {-3, message_text("illegal disk")};
    case signature::unreadable:
        return {-2, message_text("error: can't read %s", shown_path.c_str())};
    }
    return {-2, message_text("error: can't read %s", shown_path.c_str())};
}
