#include "zv_server/helpers/errortext.h"

// In place of the message table: just the inserts, so that tests can check them and their order.
std::string Orv::ServerApi::DescribeError(ErrorCode /*code*/, Inserts inserts)
{
    std::string text;
    for (const CInsert& insert : inserts)
        text += (text.empty() ? "" : " | ") + insert.GetText();
    return text;
}
