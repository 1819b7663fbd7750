// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine's frame one sample at a time, as it reads: sanitised parameters, three linear gain ramps, input
// cleaning, drive scaling, the bank and role crossfades with their queueing, and the stage models run through the
// straightforward forms of ReferenceStages.h. The engine works in runs of samples with its fast stages; it must
// agree with this to within the stages' own tolerance.

#include "engine/ComponentTolerances.h"
#include "engine/EngineParameters.h"
#include "tests/engine/ReferenceStages.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zemdo::velkor::reference
{

// Non-finite levels fall back to the defaults and finite ones are clamped, so a driveDb of 30
// becomes 18 and a NaN becomes the default drive; a seed of 0 becomes 1, and every other field,
// bus role included, is copied unchanged.
inline EngineParameters sanitised (const EngineParameters& raw)
{
    const EngineParameters defaults;
    const auto clean = [] (double v, double fallback, double lo, double hi) {
        return std::isfinite (v) ? std::clamp (v, lo, hi) : fallback;
    };
    EngineParameters p = raw;
    p.referenceLevelDb = clean (raw.referenceLevelDb, defaults.referenceLevelDb, -24.0, -12.0);
    p.driveDb = clean (raw.driveDb, defaults.driveDb, -18.0, 18.0);
    p.outputTrimDb = clean (raw.outputTrimDb, defaults.outputTrimDb, -24.0, 24.0);
    p.dnaAmount = clean (raw.dnaAmount, defaults.dnaAmount, 0.0, 1.0);
    p.dnaSeed = raw.dnaSeed == 0 ? 1u : raw.dnaSeed;
    return p;
}

// Rounds to the nearest whole sample and never returns less than one: 5 ms at 88200 Hz gives 441,
// so the crossfade and ramp lengths used as divisors are never zero.
inline std::uint64_t samplesIn (double seconds, double sampleRate)
{
    return static_cast<std::uint64_t> (std::max<long long> (1, std::llround (seconds * sampleRate)));
}

// Gains come from three ramps and both crossfades move once per sample in advance(); setParameters
// only records targets and asks startChecks for fades, so a change that arrives during a fade
// waits until that fade ends.
class Frame
{
public:
    /** What happened to the crossfades, so a scenario can show it reached what it meant to. */
    struct Counts
    {
        int bankFades = 0, queuedBankFades = 0, roleFades = 0, queuedRoleFades = 0;
        // Samples during which a bank fade and a role fade ran together.
        std::uint64_t overlappingSamples = 0;
    };

    // The ramps start already at their targets, so nothing ramps before the first setParameters;
    // both banks are prepared alike so either can be the active one.
    Frame (double sampleRate, const EngineParameters& initial)
        : fs (sampleRate),
          length (samplesIn (0.005, sampleRate)),
          stored (sanitised (initial))
    {
        const std::uint64_t rampLength = samplesIn (0.02, sampleRate);
        reference = Ramp::at (std::pow (10.0, stored.referenceLevelDb / 20.0), rampLength);
        drive = Ramp::at (std::pow (10.0, stored.driveDb / 20.0), rampLength);
        trim = Ramp::at (std::pow (10.0, stored.outputTrimDb / 20.0), rampLength);
        activeSeed = pendingSeed = stored.dnaSeed;
        activeAmount = pendingAmount = stored.dnaAmount;
        activeRole = pendingRole = stored.busRole;
        banks[0].configure (fs, activeSeed, activeAmount);
        banks[1].configure (fs, activeSeed, activeAmount);
    }

    // Handing the same parameters again every block is harmless: retarget ignores an unchanged
    // target, and startChecks starts nothing while a fade of that kind runs.
    void setParameters (const EngineParameters& p)
    {
        stored = sanitised (p);
        reference.retarget (std::pow (10.0, stored.referenceLevelDb / 20.0));
        drive.retarget (std::pow (10.0, stored.driveDb / 20.0));
        trim.retarget (std::pow (10.0, stored.outputTrimDb / 20.0));
        startChecks (false);
    }

    BlockPeaks process (double* const* channels, std::size_t numChannels, std::size_t numSamples, bool bus)
    {
        BlockPeaks peaks;
        for (std::size_t i = 0; i < numSamples; ++i)
        {
            // The 1e-9 floor keeps the divisions by r and d below finite.
            const double r = std::max (1.0e-9, reference.next());
            const double d = std::max (1.0e-9, drive.next());
            const double t = trim.next();
            // Only the first two channels are processed; any further channels are left as they
            // came in.
            for (std::size_t c = 0; c < std::min<std::size_t> (numChannels, 2); ++c)
            {
                const double raw = channels[c][i];
                const double x = std::isfinite (raw) ? std::clamp (raw, -64.0, 64.0) : 0.0;
                // The drive and reference scaling is undone on output (y = o * r / d): with d = 2
                // and r = 0.5 the stages see 4x and their output is scaled by 0.25.
                const double u = d * x / r;
                double y;
                if (bus)
                {
                    double o = busOutput (banks[active], c, u);
                    // Linear blend toward the other bank: weight bankPosition / length runs from 0
                    // up to (length - 1) / length, and advance swaps the banks as the position
                    // reaches length.
                    if (bankFading)
                        o = o
                            + (busOutput (banks[1 - active], c, u) - o) * static_cast<double> (bankPosition)
                                / static_cast<double> (length);
                    // The output trim applies only on the bus path.
                    y = o * r * t / d;
                }
                else
                {
                    double o = reference::process (banks[active].driver[c], u);
                    if (bankFading)
                        o = o
                            + (reference::process (banks[1 - active].driver[c], u) - o)
                                * static_cast<double> (bankPosition) / static_cast<double> (length);
                    y = o * r / d;
                }
                channels[c][i] = y;
                peaks.inputPeak = std::max (peaks.inputPeak, std::abs (x));
                peaks.outputPeak = std::max (peaks.outputPeak, std::abs (y));
            }
            // Called once per sample after every channel, so both channels share one fade
            // position.
            advance();
        }
        return peaks;
    }

    const Counts& counts() const { return seen; }

private:
    struct Ramp
    {
        double current = 1.0, target = 1.0, step = 0.0;
        std::uint64_t remaining = 0, length = 1;

        // A ramp that is already at its value, with nothing remaining.
        static Ramp at (double value, std::uint64_t length) { return { value, value, 0.0, 0, length }; }
        // The step is measured from the current value, so retargeting mid-ramp continues from
        // where it is: current 1, target 2 and length 4 give steps of 0.25.
        void retarget (double value)
        {
            if (value == target)
                return; // the same target handed again every block must not restart the ramp
            target = value;
            remaining = length;
            step = (value - current) / static_cast<double> (length);
        }
        double next()
        {
            if (remaining == 0)
                return current;
            current += step;
            // The last step lands exactly on the target, so repeated additions leave no rounding
            // drift.
            if (--remaining == 0)
                current = target;
            return current;
        }
    };

    struct Bank
    {
        AmplifierBModel driver[2];
        AmplifierCModel groupReceiver[2], mainReceiver[2];
        GroupElectronicsModel groupElectronics[2];
        AmplifierBModel groupDriver[2];
        MainOutputModel mainOutput[2];

        void configure (double fs, std::uint32_t seed, double amount)
        {
            for (std::size_t c = 0; c < 2; ++c)
            {
                driver[c].prepare (fs, deriveChannelDNA (seed, channelDriverSalt, c, amount), false);
                groupReceiver[c].prepare (fs, BusRole::group);
                mainReceiver[c].prepare (fs, BusRole::main);
                groupElectronics[c].prepare (fs);
                groupDriver[c].prepare (fs, deriveChannelDNA (seed, groupDriverSalt, c, 0.7 * amount), true);
                mainOutput[c].prepare (fs);
            }
        }
        // Called after configure, so the copied state is the last thing written to the spare bank
        // before it fades in.
        void copyStateFrom (const Bank& o)
        {
            for (std::size_t c = 0; c < 2; ++c)
            {
                driver[c].copyStateFrom (o.driver[c]);
                groupReceiver[c].copyStateFrom (o.groupReceiver[c]);
                mainReceiver[c].copyStateFrom (o.mainReceiver[c]);
                groupElectronics[c].copyStateFrom (o.groupElectronics[c]);
                groupDriver[c].copyStateFrom (o.groupDriver[c]);
                mainOutput[c].copyStateFrom (o.mainOutput[c]);
            }
        }
    };

    /** Both continuations run every sample; the role (and its crossfade) only picks what is heard. */
    double busOutput (Bank& bank, std::size_t c, double u)
    {
        const double group = reference::process (
            bank.groupDriver[c],
            reference::process (bank.groupElectronics[c], reference::process (bank.groupReceiver[c], u)));
        const double main = reference::process (bank.mainOutput[c], reference::process (bank.mainReceiver[c], u));
        // Both continuations are already computed, so the role choice and its crossfade only pick
        // between the two values.
        const auto heard = [&] (BusRole role) { return role == BusRole::group ? group : main; };
        double o = heard (activeRole);
        if (roleFading)
            o = o + (heard (pendingRole) - o) * static_cast<double> (rolePosition) / static_cast<double> (length);
        return o;
    }

    // Starts at most one fade of each kind; queued marks a start made from advance, after an
    // earlier fade finished, which the counts keep apart.
    void startChecks (bool queued)
    {
        // Compared against the active settings, not the pending ones, so a change back to the
        // current settings while no fade runs starts nothing.
        if (! bankFading && (stored.dnaSeed != activeSeed || stored.dnaAmount != activeAmount))
        {
            pendingSeed = stored.dnaSeed;
            pendingAmount = stored.dnaAmount;
            banks[1 - active].configure (fs, pendingSeed, pendingAmount);
            banks[1 - active].copyStateFrom (banks[active]);
            bankPosition = 0;
            bankFading = true;
            ++seen.bankFades;
            seen.queuedBankFades += queued ? 1 : 0;
        }
        if (! roleFading && stored.busRole != activeRole)
        {
            pendingRole = stored.busRole;
            rolePosition = 0;
            roleFading = true;
            ++seen.roleFades;
            seen.queuedRoleFades += queued ? 1 : 0;
        }
    }

    // Overlap is counted before the positions move; with a length of 441 a fade covers positions 0
    // to 440 and swaps after its 441st sample.
    void advance()
    {
        seen.overlappingSamples += (bankFading && roleFading) ? 1 : 0;
        bool completed = false;
        if (bankFading && ++bankPosition == length)
        {
            active = 1 - active;
            activeSeed = pendingSeed;
            activeAmount = pendingAmount;
            bankFading = false;
            completed = true;
        }
        if (roleFading && ++rolePosition == length)
        {
            activeRole = pendingRole;
            roleFading = false;
            completed = true;
        }
        // Any change that was stored during the finished fade is picked up here.
        if (completed)
            startChecks (true);
    }

    double fs;
    std::uint64_t length;
    EngineParameters stored;
    Ramp reference, drive, trim;
    Bank banks[2];
    // Index of the bank being heard; 1 - active is the spare that a bank fade fills.
    std::size_t active = 0;
    // Pending values differ from the active ones only while a bank fade runs; they become active
    // as it completes.
    std::uint32_t activeSeed, pendingSeed;
    double activeAmount, pendingAmount;
    BusRole activeRole, pendingRole;
    bool bankFading = false, roleFading = false;
    std::uint64_t bankPosition = 0, rolePosition = 0;
    // Only ever increased, never reset, so the counts cover the whole life of the frame.
    Counts seen;
};

} // namespace zemdo::velkor::reference
