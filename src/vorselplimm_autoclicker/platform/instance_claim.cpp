#include "vorselplimm_autoclicker/platform/instance_claim.h"

#include <string>
#include <thread>

namespace vorselplimm::platform {

InstanceClaim claim_through(InstanceClaimant& claimant, ClaimPatience patience) {
    using Clock = std::chrono::steady_clock;
    using Lock = InstanceClaimant::Lock;
    const auto give_up = Clock::now() + patience.reach;
    for (;;) {
        const Lock locked = claimant.try_lock();
        if (locked != Lock::Taken) {
            if (claimant.listen()) return InstanceClaim{claimant.make_owner(), false};
            // The name is in use: a copy that locked a file of the same name that has since been
            // deleted with its folder, or someone else's channel. Only a copy of ours answers;
            // then this start is the second one after all.
            if (claimant.ask_to_show()) return InstanceClaim{nullptr, true};
            // The lock is ours: this copy runs, though later ones cannot reach it.
            if (locked == Lock::Held) return InstanceClaim{claimant.make_owner(), false};
        } else if (claimant.ask_to_show()) {
            return InstanceClaim{nullptr, true};
        }
        // The holder may be starting at this very moment and not listen yet, or it just ended and
        // the lock is free on the next try.
        if (Clock::now() >= give_up) return InstanceClaim{nullptr, false};
        std::this_thread::sleep_for(patience.retry);
    }
}

namespace {

// Reads until as many bytes as `expected` has have arrived; false when they differ or the peer
// stops before that.
bool receive_exactly(ShowConnection& connection, std::string_view expected) {
    std::string got;
    while (got.size() < expected.size()) {
        char buffer[16];
        const std::size_t n = connection.receive(buffer, sizeof buffer);
        if (n == 0) return false;
        got.append(buffer, n);
    }
    return got == expected;
}

}  // namespace

bool ask_to_show_over(ShowConnection& connection) {
    return connection.send(SHOW_REQUEST) && receive_exactly(connection, SHOW_ANSWER);
}

bool answer_show_request(ShowConnection& connection, ShowHandlerSlot& show) {
    // Only the one thing there is to ask is heard.
    if (!receive_exactly(connection, SHOW_REQUEST)) return false;
    show.deliver();
    connection.send(SHOW_ANSWER);
    return true;
}

std::string channel_folder_hash(std::string_view folder) {
    std::uint64_t h = 14695981039346656037ull;
    for (const unsigned char c : folder) {
        h ^= c;
        h *= 1099511628211ull;
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string hash(16, '0');
    for (std::size_t i = hash.size(); i-- > 0; h >>= 4) hash[i] = digits[h & 0xF];
    return hash;
}

}  // namespace vorselplimm::platform
