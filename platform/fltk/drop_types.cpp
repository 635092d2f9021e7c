/*
 * Ranks the type names a drag source offers by their place in kDropTypes, and turns dropped bytes
 * into text as the type's DropText says.
 */
#include "fltk/drop_types.h"

#include "platform/text.h"
#include "posix/codeset.h"

namespace pm::fltk {

std::optional<DropType> FindDropType(std::string_view name) {
    for (const DropType &t : kDropTypes)
        if (t.name == name) return t;
    return std::nullopt;
}

std::optional<size_t> ChooseDropType(const std::vector<std::string_view> &offered) {
    std::optional<size_t> best;
    size_t best_rank = std::size(kDropTypes);
    for (size_t i = 0; i < offered.size(); ++i) {
        // Only ranks better than the best so far are tried, so a repeated name keeps its first
        // index. For STRING, UTF8_STRING, best_rank goes from 7 to 5 to 2 and the result is 1.
        for (size_t rank = 0; rank < best_rank; ++rank) {
            if (kDropTypes[rank].name == offered[i]) {
                best = i;
                best_rank = rank;
                break;
            }
        }
    }
    return best;
}

std::string DropTextToUtf8(std::string_view data, DropText text) {
    // kUtf8OrLatin1 data counts as UTF-8 only if LossyUtf8 leaves it unchanged; kUtf8 data is
    // copied without that test.
    if (text == DropText::kUtf8 || (text == DropText::kUtf8OrLatin1 && LossyUtf8(data) == data))
        return std::string(data);
    // Latin-1 names are the locale's own bytes in a Latin-1 locale.
    return Latin1ToLocale(data);
}

}  // namespace pm::fltk
