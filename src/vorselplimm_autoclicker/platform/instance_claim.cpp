#include "vorselplimm_autoclicker/platform/instance_claim.h"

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

}  // namespace vorselplimm::platform
