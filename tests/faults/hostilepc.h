#pragma once

#include "com/lock.h"
#include "simulator/host/host.h"

#include <atomic>
#include <cstdint>
#include <random>

/// Stands between a phone and the host. While it is hostile, it spoils what the phone sends: answers and
/// indications come truncated, altered, oversized, twice or not at all, with unrelated messages among them;
/// and each answer is followed by silence, so that a request that waits for more ends at once. Otherwise it
/// passes everything on unchanged.
///
/// Any thread may use it. With one thread at a time, a seed gives the same messages every run.
class CHostilePc final : public Simulator::IPc
{
public:
    using Bytes = Simulator::Bytes;

    CHostilePc(Simulator::CHost& host, std::uint32_t seed) : m_host(host), m_random(seed) {}

    void Send(const Bytes& message) override;
    void Indicate(Bytes message) override;

    void SetHostile(bool hostile) noexcept { m_hostile = hostile; }
    /// While it is hostile, half the answers, chosen at random, come as long as any ever does, and the rest
    /// come unspoiled, so that an operation of several steps gets as far as each. A stream's receive buffer
    /// that grows for an answer keeps that size until the stream goes, so a run that counts the heap can
    /// first grow every buffer to its largest. Indications, which reach no such buffer, are spoiled as ever.
    void SetOversizing(bool oversizing) noexcept { m_oversizing = oversizing; }

    /// Sends unrelated messages to the streams, and spoiled indications to the servers of `servers`
    /// subscriptions chosen at random, or of every one, some of them as values that are not bytes at all.
    /// Returns when all have been delivered, and with them every indication posted before.
    void Provoke(std::size_t servers = SIZE_MAX);

    /// The spoiled messages sent so far.
    std::uint64_t CountSpoiled() const noexcept { return m_spoiled; }

private:
    /// `answer`: the message answers a request, and goes to a stream.
    std::vector<Bytes> Spoil(const Bytes& message, bool answer);
    Bytes RandomBytes(std::size_t size);
    std::size_t Below(std::size_t bound)
    {
        return std::uniform_int_distribution<std::size_t>(0, bound - 1)(m_random);
    }

    Simulator::CHost& m_host;
    std::atomic<bool> m_hostile = false;
    std::atomic<bool> m_oversizing = false;
    std::atomic<std::uint64_t> m_spoiled = 0;
    Com::CCriticalSection m_lock; ///< Guards the generator.
    std::mt19937 m_random;
};
