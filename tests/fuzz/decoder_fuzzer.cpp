// Reaches every decoder and every view: an input is a CChoice followed by the bytes to decode or read.
// Besides libFuzzer's own options it takes --seed-into=FOLDER, which first writes there one input per class.

#include "messages/decodables.h"
#include "support/hex.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>

namespace {

struct CChoice
{
    std::uint16_t type = 0;
    /// 0.0 leaves the class its default version. Others open the gates that it keeps shut.
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    /// Unless it is set, a message's length field is mended: few mutations would get past it otherwise.
    std::uint16_t keepLength = 0;
};

void WriteSeeds(const std::filesystem::path& folder)
{
    CChoice choice;
    const auto write = [&](const char* hex) {
        const Orv::Bytes sample = FromHex(hex);
        std::ofstream file;
        file.exceptions(std::ios::failbit | std::ios::badbit);
        file.open(folder / ("seed-" + std::to_string(choice.type)), std::ios::binary);
        file.write(reinterpret_cast<const char*>(&choice), sizeof choice);
        file.write(reinterpret_cast<const char*>(sample.data()), std::ssize(sample));
        ++choice.type;
    };
    for (const CDecodable& type : Decodables())
        write(type.sample);
    for (const CViewType& type : Views())
        write(type.sample);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    constexpr std::string_view kOption = "--seed-into=";
    for (const std::string_view argument : std::span(*argv, *argc)) {
        if (argument.starts_with(kOption))
            WriteSeeds(argument.substr(kOption.size()));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CChoice choice;
    if (size < sizeof choice)
        return -1;
    std::memcpy(&choice, data, sizeof choice);
    Orv::Bytes bytes(data + sizeof choice, data + size);

    const std::size_t index = choice.type % (Decodables().size() + Views().size());
    if (index >= Decodables().size()) {
        const CViewType& view = Views()[index - Decodables().size()];
        if (const auto fault = view.findFault(bytes)) {
            std::cerr << view.name << " given " << ToHex(bytes) << ": " << *fault << '\n';
            std::abort();
        }
        return 0;
    }
    const CDecodable& type = Decodables()[index];
    std::optional<Orv::ServerApi::CXasVersion> version;
    if (choice.major != 0 || choice.minor != 0)
        version.emplace(choice.major, choice.minor);
    if (type.isMessage && choice.keepLength == 0)
        MendLength(bytes);

    if (const auto fault = FindFault(type, bytes, ECheck::kTrySetDataToo, version)) {
        std::cerr << type.name << " given " << ToHex(bytes) << ": " << *fault << '\n';
        std::abort();
    }
    return 0;
}
