#include "engine/CurrentSummingEngine.h"

#include "engine/AmplifierKStage.h"
#include "engine/ComponentTolerances.h"
#include "engine/NumericHelpers.h"
#include "engine/SampleLanes.h"
#include "engine/SectionLanes.h"

#include <cmath>
#include <type_traits>
#include <utility>

namespace zemdo::velkor
{

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr double transitionSeconds = 0.005;
    constexpr double gainFloor = 1.0e-9;

    double floored (double gain) noexcept
    {
        return gain < gainFloor ? gainFloor : gain;
    }

    // Peaks of finite magnitudes: the running peak is never NaN, so this is fmax without its library call.
    template <typename T> // a double, or SampleLanes
    T largerOf (T peak, T magnitude) noexcept
    {
        return peak < magnitude ? magnitude : peak;
    }
    NarrowLanes magnitudeOf (NarrowLanes value) noexcept
    {
        return fromBits (bitsOf (value) & 0x7FFFFFFFFFFFFFFF);
    }

    // Linear crossfade o + (o' - o) p / L, p and L in samples.
    double crossfade (double from, double to, std::uint64_t position, std::uint64_t length) noexcept
    {
        return from + (to - from) * static_cast<double> (position) / static_cast<double> (length);
    }
} // namespace

//==============================================================================
void CurrentSummingEngine::LinearSmoother::prepare (double rate, double value) noexcept
{
    sampleRate = sanitisedSampleRate (rate);
    snapTo (value);
}

void CurrentSummingEngine::LinearSmoother::setTarget (double value) noexcept
{
    if (value == target || std::isnan (value) || std::isnan (target))
        return;

    target = value;
    remaining = durationInSamples (sampleRate, rampSeconds);
    step = (value - current) / static_cast<double> (remaining);
}

void CurrentSummingEngine::LinearSmoother::snapTo (double value) noexcept
{
    current = target = value;
    step = 0.0;
    remaining = 0;
}

//==============================================================================
void CurrentSummingEngine::storeParameters (const EngineParameters& newParameters) noexcept
{
    parameters = sanitiseParameters (newParameters);
}

void CurrentSummingEngine::prepare (double newSampleRate, const EngineParameters& newParameters) noexcept
{
    sampleRate = sanitisedSampleRate (newSampleRate);
    storeParameters (newParameters);

    referenceGain.prepare (sampleRate, decibelsToGain (parameters.referenceLevelDb));
    driveGain.prepare (sampleRate, decibelsToGain (parameters.driveDb));
    outputTrimGain.prepare (sampleRate, decibelsToGain (parameters.outputTrimDb));

    transitionLength = durationInSamples (sampleRate, transitionSeconds);
    prepared = true;
    configureModels();
}

void CurrentSummingEngine::reset() noexcept
{
    referenceGain.snapTo (decibelsToGain (parameters.referenceLevelDb));
    driveGain.snapTo (decibelsToGain (parameters.driveDb));
    outputTrimGain.snapTo (decibelsToGain (parameters.outputTrimDb));
    configureModels();
}

void CurrentSummingEngine::configureModels() noexcept
{
    activeBank = 0;
    activeSeed = pendingSeed = parameters.dnaSeed;
    activeAmount = pendingAmount = parameters.dnaAmount;
    activeRole = pendingRole = parameters.busRole;
    bankTransitionActive = false;
    bankTransitionPosition = 0;
    roleTransitionActive = false;
    roleTransitionPosition = 0;
    configureBank (banks[0], parameters.dnaSeed, parameters.dnaAmount);
    configureBank (banks[1], parameters.dnaSeed, parameters.dnaAmount);
}

void CurrentSummingEngine::setParameters (const EngineParameters& newParameters) noexcept
{
    const auto previous = parameters;
    storeParameters (newParameters);
    if (! prepared)
        return;

    // A gain is worked out only when its level moves (the exact exponential costs a few hundred nanoseconds, and
    // this runs every block); an unchanged target leaves its ramp alone either way.
    if (parameters.referenceLevelDb != previous.referenceLevelDb)
        referenceGain.setTarget (decibelsToGain (parameters.referenceLevelDb));
    if (parameters.driveDb != previous.driveDb)
        driveGain.setTarget (decibelsToGain (parameters.driveDb));
    if (parameters.outputTrimDb != previous.outputTrimDb)
        outputTrimGain.setTarget (decibelsToGain (parameters.outputTrimDb));
    beginPendingTransitions();
}

//==============================================================================
bool CurrentSummingEngine::hasPendingTransition() const noexcept
{
    if (bankTransitionActive || roleTransitionActive || parameters.dnaSeed != activeSeed
        || parameters.dnaAmount != activeAmount)
        return true;
    return parameters.busRole != activeRole;
}

void CurrentSummingEngine::beginPendingTransitions() noexcept
{
    checkBankStart();
    checkRoleStart();
}

void CurrentSummingEngine::checkBankStart() noexcept
{
    if (! bankTransitionActive && (parameters.dnaSeed != activeSeed || parameters.dnaAmount != activeAmount))
        startBankTransition();
}

void CurrentSummingEngine::checkRoleStart() noexcept
{
    if (roleTransitionActive || parameters.busRole == activeRole)
        return;
    pendingRole = parameters.busRole;
    roleTransitionPosition = 0;
    roleTransitionActive = true;
}

void CurrentSummingEngine::startBankTransition() noexcept
{
    pendingSeed = parameters.dnaSeed;
    pendingAmount = parameters.dnaAmount;
    configureBank (otherBank(), pendingSeed, pendingAmount);
    // The incoming bank starts from the operating point of the bank being heard.
    copyBankState (otherBank(), banks[activeBank]);
    bankTransitionPosition = 0;
    bankTransitionActive = true;
}

void CurrentSummingEngine::advanceTransitions() noexcept
{
    bool completed = false;

    if (bankTransitionActive && ++bankTransitionPosition >= transitionLength)
    {
        activeBank = 1 - activeBank;
        activeSeed = pendingSeed;
        activeAmount = pendingAmount;
        bankTransitionPosition = 0;
        bankTransitionActive = false;
        completed = true;
    }

    if (roleTransitionActive && ++roleTransitionPosition >= transitionLength)
    {
        activeRole = pendingRole;
        roleTransitionPosition = 0;
        roleTransitionActive = false;
        completed = true;
    }

    // A change queued while a crossfade of its kind ran starts in the sample in which that crossfade completes.
    if (! completed)
        return;
    checkBankStart();
    checkRoleStart();
}

//==============================================================================
void CurrentSummingEngine::configureBank (ModelBank& bank, std::uint32_t seed, double amount) noexcept
{
    const double fs = sanitisedSampleRate (sampleRate);
    for (std::size_t c = 0; c < 2; ++c)
    {
        bank.channelDrivers[c].prepare (fs, deriveChannelDNA (seed, channelDriverSalt, c, amount), false);
        // Both receivers are set up whatever role is heard, so either continuation can fade in at once.
        bank.groupReceivers[c].prepare (fs, BusRole::group);
        bank.mainReceivers[c].prepare (fs, BusRole::main);
        bank.groupElectronics[c].prepare (fs);
        bank.groupDrivers[c].prepare (fs, deriveChannelDNA (seed, groupDriverSalt, c, 0.7 * amount), true);
        bank.mainOutputs[c].prepare (fs);
    }
}

void CurrentSummingEngine::copyBankState (ModelBank& destination, const ModelBank& source) noexcept
{
    for (std::size_t c = 0; c < 2; ++c)
    {
        destination.channelDrivers[c].copyStateFrom (source.channelDrivers[c]);
        destination.groupReceivers[c].copyStateFrom (source.groupReceivers[c]);
        destination.mainReceivers[c].copyStateFrom (source.mainReceivers[c]);
        destination.groupElectronics[c].copyStateFrom (source.groupElectronics[c]);
        destination.groupDrivers[c].copyStateFrom (source.groupDrivers[c]);
        destination.mainOutputs[c].copyStateFrom (source.mainOutputs[c]);
    }
}

double CurrentSummingEngine::processChannelPath (ModelBank& bank, std::size_t channel, double input) noexcept
{
    return bank.channelDrivers[channel].process (input);
}

std::pair<double, double> CurrentSummingEngine::processBusPaths (ModelBank& bank, std::size_t channel,
                                                                 double input) noexcept
{
    const double group = bank.groupDrivers[channel].process (
        bank.groupElectronics[channel].process (bank.groupReceivers[channel].process (input)));
    const double main = bank.mainOutputs[channel].process (bank.mainReceivers[channel].process (input));
    return { group, main };
}

double CurrentSummingEngine::processBusPath (ModelBank& bank, std::size_t channel, double input, BusRole role) noexcept
{
    const auto [group, main] = processBusPaths (bank, channel, input);
    return isGroupRole (role) ? group : main;
}

//==============================================================================
template <typename Sample, typename PathOutputs>
BlockPeaks CurrentSummingEngine::runBlock (Sample* const* channels, std::size_t numChannels, std::size_t numSamples,
                                           bool applyOutputTrim, PathOutputs&& pathOutputs) noexcept
{
    BlockPeaks peaks;
    if (! prepared)
        return peaks; // the models have no coefficients yet: leave the audio as it is

    const std::size_t usedChannels = numChannels < 2 ? numChannels : 2;

    // The block is worked through in runs within which no crossfade starts or ends (a run stops at the sample
    // in which one completes), so each model can take a whole run at once. Sample by sample, the arithmetic is
    // exactly that of one sample at a time.
    for (std::size_t start = 0; start < numSamples;)
    {
        std::uint64_t limit = std::min<std::uint64_t> (runLength, numSamples - start);
        if (bankTransitionActive)
            limit = std::min (limit, transitionLength - bankTransitionPosition);
        if (roleTransitionActive)
            limit = std::min (limit, transitionLength - roleTransitionPosition);
        const auto count = static_cast<std::size_t> (limit);

        // D'/R' in and R' T / D' out. With no gain ramping they stay the same for the whole run, so they are worked
        // out once; otherwise once per sample for every channel.
        const bool gainsSteady = ! referenceGain.isRamping() && ! driveGain.isRamping() && ! outputTrimGain.isRamping();
        double inputScale[runLength], outputScale[runLength];
        for (std::size_t i = 0; i < (gainsSteady ? 1 : count); ++i)
        {
            const double r = floored (referenceGain.next());
            const double d = floored (driveGain.next());
            const double trim = outputTrimGain.next();
            inputScale[i] = d / r;
            outputScale[i] = r * (applyOutputTrim ? trim : 1.0) / d;
        }
        const auto scaleAt = [gainsSteady] (const double* scales, std::size_t i) noexcept {
            return gainsSteady ? filledWith<NarrowLanes> (scales[0]) : loadLanes<NarrowLanes> (scales + i);
        };

        // The cleaned inputs x and the model inputs o, two samples to a register.
        double x[2][runLength], o[2][runLength];
        for (std::size_t c = 0; c < usedChannels; ++c)
        {
            const Sample* const in = channels[c] + start;
            std::size_t i = 0;
            for (; i + 2 <= count; i += 2)
            {
                const NarrowLanes cleaned = cleanSample (NarrowLanes { static_cast<double> (in[i]), static_cast<double> (in[i + 1]) });
                storeLanes (x[c] + i, cleaned);
                storeLanes (o[c] + i, scaleAt (inputScale, i) * cleaned);
            }
            for (; i < count; ++i)
            {
                x[c][i] = cleanSample (static_cast<double> (in[i]));
                o[c][i] = inputScale[gainsSteady ? 0 : i] * x[c][i];
            }
        }

        if (usedChannels > 0)
        {
            if (bankTransitionActive)
            {
                double incoming[2][runLength];
                pathOutputs (banks[activeBank], o, usedChannels, count, &otherBank(), &incoming);
                for (std::size_t c = 0; c < usedChannels; ++c)
                    for (std::size_t i = 0; i < count; ++i)
                        o[c][i] = crossfade (o[c][i], incoming[c][i], bankTransitionPosition + i, transitionLength);
            }
            else
            {
                pathOutputs (banks[activeBank], o, usedChannels, count, nullptr, nullptr);
            }
        }

        // Transitions start only in setParameters or where one completes, which ends a run: a run that starts
        // without one has nothing to advance.
        const bool transitioning = bankTransitionActive || roleTransitionActive;
        for (std::size_t c = 0; c < usedChannels; ++c)
        {
            // Two samples to a register; the peaks of finite magnitudes come out the same in any order.
            NarrowLanes inputPeak {}, outputPeak {};
            std::size_t i = 0;
            for (; i + 2 <= count; i += 2)
            {
                const NarrowLanes y = loadLanes<NarrowLanes> (o[c] + i) * scaleAt (outputScale, i);
                channels[c][start + i] = static_cast<Sample> (y[0]);
                channels[c][start + i + 1] = static_cast<Sample> (y[1]);
                inputPeak = largerOf (inputPeak, magnitudeOf (loadLanes<NarrowLanes> (x[c] + i)));
                outputPeak = largerOf (outputPeak, magnitudeOf (y));
            }
            peaks.inputPeak = largerOf (peaks.inputPeak, largerOf (inputPeak[0], inputPeak[1]));
            peaks.outputPeak = largerOf (peaks.outputPeak, largerOf (outputPeak[0], outputPeak[1]));
            for (; i < count; ++i)
            {
                const double y = o[c][i] * outputScale[gainsSteady ? 0 : i];
                channels[c][start + i] = static_cast<Sample> (y);
                peaks.inputPeak = largerOf (peaks.inputPeak, std::fabs (x[c][i]));
                peaks.outputPeak = largerOf (peaks.outputPeak, std::fabs (y));
            }
        }
        if (transitioning)
            for (std::size_t i = 0; i < count; ++i)
                advanceTransitions();
        start += count;
    }

    return peaks;
}

namespace
{
    using Run = double[2][CurrentSummingEngine::runLength];

    /** The sections of a group of chains in the lanes of one register (section k in lane k): lanes of one-pole or
        biquad sections, or where the group is one chain, a local copy of its section. Their state is loaded here and
        written back by storeState, so that registers of lanes never sit in memory laid out by code of another
        register width. */
    template <typename T, typename Section>
    auto inLanes (Section* const (&sections)[detail::laneCountOf<T>]) noexcept
    {
        if constexpr (std::same_as<T, double>)
            return detail::SingleSection<Section> (sections);
        else if constexpr (std::same_as<Section, OnePoleSection>)
            return detail::OnePoleLanes<T> (sections);
        else
            return detail::BiquadLanes<T> (sections);
    }

    /** Solves one implicit stage over the runs of K chains in registers of S: in one call where every chain's stage
        has the same curve and headroom (the bus models without tolerances), so that all their steps overlap, else
        chain by chain. */
    template <SampleLanes S, std::size_t K, typename Curve>
    void solveStage (double* const (&runs)[K], std::size_t count, const double (&headrooms)[K],
                     const Curve (&curves)[K]) noexcept
    {
        bool alike = true;
        for (std::size_t k = 1; k < K; ++k)
            alike = alike && headrooms[k] == headrooms[0] && curves[k] == curves[0];
        if (alike)
            detail::solveImplicitFeedbackStageRunsIn<S, K> (runs, K, count, headrooms[0], curves[0]);
        else
            for (std::size_t k = 0; k < K; ++k)
                detail::solveImplicitFeedbackStageRunsIn<S, 1> (&runs[k], 1, count, headrooms[k], curves[k]);
    }

    /** Current drivers (band limit, implicit stage, coupling) of the first N channels over their runs, in place:
        left and right in the lanes of one register through the filters, and through the solver together where
        their curves agree. Sample by sample, each does exactly the arithmetic of its process(). */
    template <SampleLanes S, std::size_t N>
    void runDriversIn (std::array<AmplifierBModel, 2>& drivers, Run& samples, std::size_t count) noexcept
    {
        using F = std::conditional_t<N == 2, NarrowLanes, double>;
        [&]<std::size_t... C> (std::index_sequence<C...>) noexcept
        {
            double* const runs[N] = { samples[C]... };
            const auto filter = [&] (OnePoleSection* const (&sections)[N]) noexcept {
                auto lanes = inLanes<F> (sections);
                for (std::size_t i = 0; i < count; ++i)
                    detail::scatterLanes<F> (runs, i, lanes.process (detail::gatherLanes<F> (runs, i)));
                lanes.storeState (sections);
            };
            filter ({ &drivers[C].bandLimit... });
            solveStage<S, N> (runs, count, { drivers[C].headroom... }, { drivers[C].curve()... });
            filter ({ &drivers[C].coupling... });
        }
        (std::make_index_sequence<N> {});
    }

    /** Both bus continuations of the first N channels of a bank over their runs: group (receiver, amplifier K, the
        group electronics' filters, the re-drive) and main (receiver, amplifier K, the output electronics). The two
        continuations go through their stages in lockstep, so the filters that stand between two implicit stages
        run for all N * 2 chains at once, in the lanes of one register F (group channels first, then main): each
        filter recurrence keeps the processor waiting on its own previous sample, and this way they all wait
        together, with one instruction doing the arithmetic of every chain. The sections that only one continuation
        has run in the same loop on its half of the lanes, and the model inputs are read, and the outputs written,
        in the loops at either end, for the same reason: work that waits on nothing is done while the recurrences
        wait. Sample by sample, every model does exactly the arithmetic of its process().

        Takes the model inputs in `samples` and leaves each continuation's output in `group` and `main`; where
        `heard` is given, the output of that role's continuation goes into `samples` instead of its own run. During a bank
        crossfade `redriveInput` receives the group continuation's values as they enter the re-drive. Solver
        registers S: four lanes where the processor has AVX2, else two. */
    template <SampleLanes S, std::size_t N>
    void runBusContinuationsIn (CurrentSummingEngine::ModelBank& bank, Run& samples, Run& group, Run& main,
                                std::size_t count, Run* redriveInput, const BusRole* heard) noexcept
    {
        using F = std::conditional_t<N == 2, WideLanes, NarrowLanes>; // every chain
        using H = std::conditional_t<N == 2, NarrowLanes, double>;     // the chains of one continuation
        auto& groupReceivers = bank.groupReceivers;
        auto& mainReceivers = bank.mainReceivers;
        auto& electronics = bank.groupElectronics;
        auto& drivers = bank.groupDrivers;
        auto& outputs = bank.mainOutputs;
        const AmplifierKCurve amplifierK { amplifierKOddCoefficient, amplifierKEvenCoefficient };

        [&]<std::size_t... C> (std::index_sequence<C...>) noexcept
        {
            double* const runs[2 * N] = { group[C]..., main[C]... };
            // The receivers' band limits, straight from the model inputs.
            {
                OnePoleSection* const sections[2 * N] = { &groupReceivers[C].bandLimit..., &mainReceivers[C].bandLimit... };
                auto bandLimits = inLanes<F> (sections);
                for (std::size_t i = 0; i < count; ++i)
                    detail::scatterLanes<F> (runs, i, bandLimits.process (F { samples[C][i]..., samples[C][i]... }));
                bandLimits.storeState (sections);
            }
            solveStage<S, N> ({ group[C]... }, count, { groupReceivers[C].headroom... }, { groupReceivers[C].curve()... });
            solveStage<S, N> ({ main[C]... }, count, { mainReceivers[C].headroom... }, { mainReceivers[C].curve()... });

            {
                OnePoleSection* const sections[2 * N] = { &groupReceivers[C].coupling..., &mainReceivers[C].coupling... };
                auto couplings = inLanes<F> (sections);
                for (std::size_t i = 0; i < count; ++i)
                    detail::scatterLanes<F> (runs, i, couplings.process (detail::gatherLanes<F> (runs, i)));
                couplings.storeState (sections);
            }
            solveStage<S, 2 * N> (runs, count, { electronics[C].feedbackHeadroom..., ((void) C, amplifierKHeadroom)... },
                                  { ((void) C, amplifierK)..., ((void) C, amplifierK)... });

            // Both continuations' 25 Hz and 25 kHz sections, then the group's coupling and its re-drive's band limit.
            {
                BiquadSection* const lowCutSections[2 * N] = { &electronics[C].lowCut..., &outputs[C].lowCut... };
                BiquadSection* const highCutSections[2 * N] = { &electronics[C].highCut..., &outputs[C].highCut... };
                OnePoleSection* const couplingSections[N] = { &electronics[C].coupling... };
                OnePoleSection* const bandLimitSections[N] = { &drivers[C].bandLimit... };
                auto lowCuts = inLanes<F> (lowCutSections);
                auto highCuts = inLanes<F> (highCutSections);
                auto couplings = inLanes<H> (couplingSections);
                auto bandLimits = inLanes<H> (bandLimitSections);
                for (std::size_t i = 0; i < count; ++i)
                {
                    const F x = highCuts.process (lowCuts.process (detail::gatherLanes<F> (runs, i)));
                    const H g = couplings.process (detail::lowerHalf (x));
                    if (redriveInput != nullptr)
                        ((void) ((*redriveInput)[C][i] = detail::laneOf (g, C)), ...);
                    detail::scatterLanes<F> (runs, i, detail::joinedHalves (bandLimits.process (g), detail::upperHalf (x)));
                }
                lowCuts.storeState (lowCutSections);
                highCuts.storeState (highCutSections);
                couplings.storeState (couplingSections);
                bandLimits.storeState (bandLimitSections);
            }
            solveStage<S, N> ({ group[C]... }, count, { drivers[C].headroom... }, { drivers[C].curve()... });
            solveStage<S, N> ({ main[C]... }, count, { outputs[C].outputHeadroom... }, { ((void) C, OutputCurve {})... });

            // The re-drive's coupling and the output stage's, then the main continuation's band limit; the heard
            // continuation goes straight where it is wanted.
            {
                OnePoleSection* const couplingSections[2 * N] = { &drivers[C].coupling..., &outputs[C].outputCoupling... };
                OnePoleSection* const bandLimitSections[N] = { &outputs[C].outputBandLimit... };
                auto couplings = inLanes<F> (couplingSections);
                auto bandLimits = inLanes<H> (bandLimitSections);
                const bool groupHeard = heard != nullptr && isGroupRole (*heard);
                const bool mainHeard = heard != nullptr && ! isGroupRole (*heard);
                double* const to[2 * N] = { (groupHeard ? samples[C] : group[C])..., (mainHeard ? samples[C] : main[C])... };
                for (std::size_t i = 0; i < count; ++i)
                {
                    const F x = couplings.process (detail::gatherLanes<F> (runs, i));
                    detail::scatterLanes<F> (to, i, detail::joinedHalves (detail::lowerHalf (x), bandLimits.process (detail::upperHalf (x))));
                }
                couplings.storeState (couplingSections);
                bandLimits.storeState (bandLimitSections);
            }
        }
        (std::make_index_sequence<N> {});
    }

#if VELKOR_HAS_WIDE_LANES
    /** The continuations compiled for AVX2, with everything they call built in (flatten): the filters and the
        solvers in four-double registers, and no baseline code with wide registers in between. */
    template <std::size_t N>
    __attribute__ ((target ("avx2"), flatten)) void runBusContinuationsWide (
        CurrentSummingEngine::ModelBank& bank, Run& samples, Run& group, Run& main, std::size_t count,
        Run* redriveInput, const BusRole* heard) noexcept
    {
        runBusContinuationsIn<WideLanes, N> (bank, samples, group, main, count, redriveInput, heard);
    }
#endif

#if VELKOR_HAS_WIDE_LANES
    template <std::size_t N>
    __attribute__ ((target ("avx2"), flatten)) void runDriversWide (std::array<AmplifierBModel, 2>& drivers, Run& samples,
                                                                    std::size_t count) noexcept
    {
        runDriversIn<WideLanes, N> (drivers, samples, count);
    }
#endif

    /** The current drivers of the first n channels over their runs, in place. */
    void runDrivers (std::array<AmplifierBModel, 2>& drivers, Run& samples, std::size_t n, std::size_t count) noexcept
    {
        const auto run = [&]<std::size_t N>() noexcept {
#if VELKOR_HAS_WIDE_LANES
            if (detail::wideLanesAvailable())
            {
                runDriversWide<N> (drivers, samples, count);
                return;
            }
#endif
            runDriversIn<NarrowLanes, N> (drivers, samples, count);
        };
        if (n == 2)
            run.template operator()<2>();
        else if (n == 1)
            run.template operator()<1>();
    }

    template <std::size_t N>
    void runBusContinuations (CurrentSummingEngine::ModelBank& bank, Run& samples, Run& group, Run& main,
                              std::size_t count, Run* redriveInput, const BusRole* heard) noexcept
    {
#if VELKOR_HAS_WIDE_LANES
        if (detail::wideLanesAvailable())
        {
            runBusContinuationsWide<N> (bank, samples, group, main, count, redriveInput, heard);
            return;
        }
#endif
        runBusContinuationsIn<NarrowLanes, N> (bank, samples, group, main, count, redriveInput, heard);
    }

    /** The channel path over a run of samples, for the first n channels of a bank, and during a bank crossfade the
        incoming bank's over a copy of the same run. */
    struct ChannelPaths
    {
        void operator() (CurrentSummingEngine::ModelBank& bank, Run& samples, std::size_t n, std::size_t count,
                         CurrentSummingEngine::ModelBank* incoming, Run* incomingSamples) const noexcept
        {
            if (incoming != nullptr)
                for (std::size_t c = 0; c < n; ++c)
                    std::copy (samples[c], samples[c] + count, (*incomingSamples)[c]);
            runDrivers (bank.channelDrivers, samples, n, count);
            if (incoming != nullptr)
                runDrivers (incoming->channelDrivers, *incomingSamples, n, count);
        }
    };
} // namespace

BlockPeaks CurrentSummingEngine::processChannelBlock (float* const* channels, std::size_t numChannels,
                                                      std::size_t numSamples) noexcept
{
    return runBlock (channels, numChannels, numSamples, false, ChannelPaths {});
}

BlockPeaks CurrentSummingEngine::processChannelBlock (double* const* channels, std::size_t numChannels,
                                                      std::size_t numSamples) noexcept
{
    return runBlock (channels, numChannels, numSamples, false, ChannelPaths {});
}

template <typename Sample>
BlockPeaks CurrentSummingEngine::runBusBlock (Sample* const* channels, std::size_t numChannels,
                                              std::size_t numSamples) noexcept
{
    // Every model keeps running whichever role is heard, so both continuations are always settled. In a bank
    // crossfade only the group re-drive differs between the banks (it alone carries component tolerances, drawn from
    // the seed): the incoming bank's other models have the same coefficients, start from the same state and take
    // the same input, so they would give the same bits. They run once; the incoming re-drive takes the same input
    // as the heard one, and the shared models' state is handed to the incoming bank after every run.
    const auto busOutputs = [this] (ModelBank& bank, Run& samples, std::size_t n, std::size_t count,
                                    ModelBank* incoming, Run* incomingSamples) {
        Run group, main, redriveInput;
        Run* const tap = incoming != nullptr ? &redriveInput : nullptr;
        // With no crossfade running, the heard continuation's output goes straight into the samples.
        const bool mixing = incoming != nullptr || roleTransitionActive;
        const BusRole* const heard = mixing ? nullptr : &activeRole;
        if (n == 2)
            runBusContinuations<2> (bank, samples, group, main, count, tap, heard);
        else if (n == 1)
            runBusContinuations<1> (bank, samples, group, main, count, tap, heard);

        if (incoming != nullptr)
        {
            runDrivers (incoming->groupDrivers, redriveInput, n, count);
            for (std::size_t c = 0; c < 2; ++c)
            {
                incoming->groupReceivers[c].copyStateFrom (bank.groupReceivers[c]);
                incoming->mainReceivers[c].copyStateFrom (bank.mainReceivers[c]);
                incoming->groupElectronics[c].copyStateFrom (bank.groupElectronics[c]);
                incoming->mainOutputs[c].copyStateFrom (bank.mainOutputs[c]);
            }
        }

        const auto roleOutputs = [&] (Run& into, const Run& groupOutput) {
            for (std::size_t c = 0; c < n; ++c)
                for (std::size_t i = 0; i < count; ++i)
                {
                    const auto select = [&] (BusRole role) {
                        return isGroupRole (role) ? groupOutput[c][i] : main[c][i];
                    };
                    double o = select (activeRole);
                    if (roleTransitionActive)
                        o = crossfade (o, select (pendingRole), roleTransitionPosition + i, transitionLength);
                    into[c][i] = o;
                }
        };
        if (! mixing)
            return;
        roleOutputs (samples, group);
        if (incoming != nullptr)
            roleOutputs (*incomingSamples, redriveInput);
    };
    return runBlock (channels, numChannels, numSamples, true, busOutputs);
}

BlockPeaks CurrentSummingEngine::processBusBlock (float* const* channels, std::size_t numChannels,
                                                  std::size_t numSamples) noexcept
{
    return runBusBlock (channels, numChannels, numSamples);
}

BlockPeaks CurrentSummingEngine::processBusBlock (double* const* channels, std::size_t numChannels,
                                                  std::size_t numSamples) noexcept
{
    return runBusBlock (channels, numChannels, numSamples);
}

} // namespace zemdo::velkor
