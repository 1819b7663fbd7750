#include "engine/CurrentSummingEngine.h"

#include "engine/ComponentTolerances.h"
#include "engine/NumericHelpers.h"

#include <cmath>
#include <tuple>

namespace zemdo::velkor
{

namespace
{
    constexpr double rampSeconds = 0.02;
    constexpr double transitionSeconds = 0.005;
    constexpr double gainFloor = 1.0e-9;

    double floored (double gain) noexcept { return gain < gainFloor ? gainFloor : gain; }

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
    storeParameters (newParameters);
    if (! prepared)
        return;

    referenceGain.setTarget (decibelsToGain (parameters.referenceLevelDb));
    driveGain.setTarget (decibelsToGain (parameters.driveDb));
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

void CurrentSummingEngine::processBusPathsPair (ModelBank& bank, const double (&input)[2], double (&group)[2],
                                                double (&main)[2]) noexcept
{
    double received[2], electronics[2], mainReceived[2];
    AmplifierCModel::processPair (bank.groupReceivers, input, received);
    GroupElectronicsModel::processPair (bank.groupElectronics, received, electronics);
    AmplifierBModel::processPair (bank.groupDrivers, electronics, group);
    AmplifierCModel::processPair (bank.mainReceivers, input, mainReceived);
    MainOutputModel::processPair (bank.mainOutputs, mainReceived, main);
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

    for (std::size_t i = 0; i < numSamples; ++i)
    {
        const double r = floored (referenceGain.next());
        const double d = floored (driveGain.next());
        const double trim = outputTrimGain.next();
        // D'/R' in and R' T / D' out, worked out once per sample for every channel.
        const double inputScale = d / r;
        const double outputScale = r * (applyOutputTrim ? trim : 1.0) / d;

        double x[2] = {}, u[2] = {}, o[2] = {};
        for (std::size_t c = 0; c < usedChannels; ++c)
        {
            x[c] = cleanSample (static_cast<double> (channels[c][i]));
            u[c] = inputScale * x[c];
        }

        if (usedChannels > 0)
        {
            pathOutputs (banks[activeBank], u, o, usedChannels);
            if (bankTransitionActive)
            {
                double incoming[2] = {};
                pathOutputs (otherBank(), u, incoming, usedChannels);
                for (std::size_t c = 0; c < usedChannels; ++c)
                    o[c] = crossfade (o[c], incoming[c], bankTransitionPosition, transitionLength);
            }
        }

        for (std::size_t c = 0; c < usedChannels; ++c)
        {
            const double y = o[c] * outputScale;
            channels[c][i] = static_cast<Sample> (y);
            peaks.inputPeak = std::fmax (peaks.inputPeak, std::fabs (x[c]));
            peaks.outputPeak = std::fmax (peaks.outputPeak, std::fabs (y));
        }

        advanceTransitions();
    }

    return peaks;
}

namespace
{
    /** The channel path for the first n channels of a bank: both drivers together when there are two. */
    struct ChannelPaths
    {
        void operator() (CurrentSummingEngine::ModelBank& bank, const double (&u)[2], double (&o)[2], std::size_t n) const noexcept
        {
            if (n == 2)
                AmplifierBModel::processPair (bank.channelDrivers, u, o);
            else
                o[0] = CurrentSummingEngine::processChannelPath (bank, 0, u[0]);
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
    // Every model keeps running whichever role is heard, so both continuations are always settled.
    const auto busOutputs = [this] (ModelBank& bank, const double (&u)[2], double (&o)[2], std::size_t n) {
        double group[2] = {}, main[2] = {};
        if (n == 2)
            processBusPathsPair (bank, u, group, main);
        else
            std::tie (group[0], main[0]) = processBusPaths (bank, 0, u[0]);

        for (std::size_t c = 0; c < n; ++c)
        {
            const auto select = [&] (BusRole role) { return isGroupRole (role) ? group[c] : main[c]; };
            o[c] = select (activeRole);
            if (roleTransitionActive)
                o[c] = crossfade (o[c], select (pendingRole), roleTransitionPosition, transitionLength);
        }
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
