// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Holding modules at the registry's race points (registry/RacePoints.h), so that a test can arrange exactly the
// interleaving it needs instead of hoping a scheduler finds it.

#include "registry/RacePoints.h"

#include <functional>

namespace zemdo::velkor::testing
{

/** While it lives, every thread that reaches its race point waits there until release() (or the gate's end). */
class RacePointGate
{
public:
    explicit RacePointGate (RacePoint point);
    ~RacePointGate();
    RacePointGate (const RacePointGate&) = delete;
    RacePointGate& operator= (const RacePointGate&) = delete;

    /** How many times a thread has reached the point since the gate was made. */
    int arrivals() const;

    /** Lets every thread waiting here go on, and every later one pass. */
    void release();

private:
    RacePoint point;
};

/** Waits until the condition holds; false if it still does not after ten seconds (a test that hangs instead fails). */
bool eventually (const std::function<bool()>& condition);

} // namespace zemdo::velkor::testing
