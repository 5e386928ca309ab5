#pragma once

// What the tests of the socket server and of the GPDS server share: both carry the GPDS shared sub-blocks.

#include "messages/wire.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

/// The twelve release-99 QoS fields, no two alike.
inline const std::string kQos99 = " 01 02 03 04 05 06 | 07 08 09 0A 0B 0C 0D 0E 0F 10 11 12 ";

/// A well-formed sub-block of each shared kind that a message might be offered.
inline const std::vector<std::string> kSharedBlocks = {
    "B4 00 00 0C 00 07 00 01 00 41 00 00",
    "E0 04 01 02",
    "E1 04 01 41",
    "E2 14" + kQos99,
    "E3 14" + kQos99,
    "E4 14" + kQos99,
    "E5 04 06 00",
    "F4 08 00 04 0A 00 00 01",
    "F5 04 01 00",
    "F7 04 01 00",
    "F8 04 01 02",
    "FC 04 01 80",
};

/// Offers the message each of `ownBlocks` and of the shared ones, after a `head` that counts one
/// sub-block. Gives the ids that it takes. An id that fails, but not as an unknown one, is followed by
/// its code in brackets.
template <class T>
std::string AcceptedIds(const std::string& head, std::vector<std::string> ownBlocks,
                        Orv::ServerApi::CXasVersion version = T::kInfo.defaultVersion)
{
    ownBlocks.insert(ownBlocks.end(), kSharedBlocks.begin(), kSharedBlocks.end());
    std::string ids;
    for (const std::string& block : ownBlocks) {
        const auto code =
            CodeOf([&] { Decoded<T>(Message(T::kInfo.resource, head + " " + block), version); });
        if (code != "8403000F")
            ids +=
                (ids.empty() ? "" : " ") + block.substr(0, 2) + (code == "no error" ? "" : "(" + code + ")");
    }
    return ids;
}

/// Decodes a message from `resource`, and expects that it needs every byte of `body`. Filler at
/// the very end is never needed, so `body` leaves it out.
template <class T, std::uint8_t resource>
T ExpectMessage(const std::string& body)
{
    const std::string whole = Hex(body);
    EXPECT_EQ(CodeOf([&] { Decoded<T>(Message(resource, whole.substr(0, whole.size() - 3))); }), "84030016")
        << T::kInfo.name;
    return Decoded<T>(Message(resource, whole));
}

/// Sets what a sub-block cannot be sent without, and gives its bytes.
template <class T, class Fill>
std::string EncodedWith(Fill fill)
{
    T block;
    fill(block);
    return Encoded(block);
}

/// Whether `Before` ends, and `After` begins, between two neighbouring versions.
template <class Before, class After>
bool HandOverBetween(Orv::ServerApi::CXasVersion last, Orv::ServerApi::CXasVersion first)
{
    return Before::kInfo.IsValidIn(last) && !Before::kInfo.IsValidIn(first) &&
           !After::kInfo.IsValidIn(last) && After::kInfo.IsValidIn(first);
}

/// Numbers of mixed widths, to compare a row of getters at once.
inline std::vector<std::size_t> Row(std::initializer_list<std::size_t> values)
{
    return values;
}
