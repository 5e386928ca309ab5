#include "zv_server/helpers/errortext.h"

#include <algorithm>

namespace Orv {

std::string FormatLocation(std::source_location where, std::string_view severity)
{
    std::string text = where.file_name();
    std::ranges::replace(text, '/', '\\');
    return text.append("(").append(std::to_string(where.line())).append(") : ").append(severity).append(": ");
}

} // namespace Orv
