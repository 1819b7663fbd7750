#pragma once

#include "engine/AmplifierBModel.h"
#include "engine/AmplifierCModel.h"
#include "engine/EngineParameters.h"
#include "engine/GroupElectronicsModel.h"
#include "engine/MainOutputModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace zemdo::velkor
{

/** The console's summing core. Runs the channel's current driver, or a bus's receiver with its group and main
    continuations, per sample in double precision. Ramps the level controls over 20 ms and never switches
    configuration abruptly: it keeps two complete model banks and crossfades between them over 5 ms when the
    tolerance seed or amount changes, and crossfades between the two bus continuations when the role changes.
    Allocates nothing and takes no locks. */
class CurrentSummingEngine
{
public:
    /** Linear ramp of a gain over 20 ms; a retarget mid-ramp starts a fresh ramp from wherever it stands. */
    struct LinearSmoother
    {
        double sampleRate = 48000.0;
        double current = 1.0;
        double target = 1.0;
        double step = 0.0;
        std::uint64_t remaining = 0;

        void prepare (double rate, double value) noexcept;
        void setTarget (double value) noexcept;
        void snapTo (double value) noexcept;
        bool isRamping() const noexcept { return remaining != 0; }
        double next() noexcept
        {
            if (remaining == 0)
                return current;
            current += step;
            if (--remaining == 0)
                current = target;
            return current;
        }
    };

    /** One complete set of stage models, left and right. Fixed-size, no heap memory. */
    struct ModelBank
    {
        std::array<AmplifierBModel, 2> channelDrivers {};
        std::array<AmplifierCModel, 2> groupReceivers {};
        std::array<AmplifierCModel, 2> mainReceivers {};
        std::array<GroupElectronicsModel, 2> groupElectronics {};
        std::array<AmplifierBModel, 2> groupDrivers {};
        std::array<MainOutputModel, 2> mainOutputs {};
    };

    void prepare (double sampleRate, const EngineParameters& newParameters) noexcept;
    void setParameters (const EngineParameters& newParameters) noexcept;
    void reset() noexcept;
    void configureModels() noexcept;

    BlockPeaks processChannelBlock (float* const* channels, std::size_t numChannels, std::size_t numSamples) noexcept;
    BlockPeaks processChannelBlock (double* const* channels, std::size_t numChannels, std::size_t numSamples) noexcept;
    BlockPeaks processBusBlock (float* const* channels, std::size_t numChannels, std::size_t numSamples) noexcept;
    BlockPeaks processBusBlock (double* const* channels, std::size_t numChannels, std::size_t numSamples) noexcept;

    bool hasPendingTransition() const noexcept;
    void beginPendingTransitions() noexcept;
    void advanceTransitions() noexcept;

    /** Samples the models take at once (see runBlock). */
    static constexpr std::size_t runLength = engineRunLength;

    void configureBank (ModelBank& bank, std::uint32_t seed, double amount) noexcept;
    static void copyBankState (ModelBank& destination, const ModelBank& source) noexcept;
    static double processChannelPath (ModelBank& bank, std::size_t channel, double input) noexcept;
    /** Both bus continuations of one channel from the receivers on: group result first, then main. */
    static std::pair<double, double> processBusPaths (ModelBank& bank, std::size_t channel, double input) noexcept;
    /** The main continuation for every role other than group, else the group continuation. */
    static double processBusPath (ModelBank& bank, std::size_t channel, double input, BusRole role) noexcept;

    // Read access for the processors and tests.
    const EngineParameters& getParameters() const noexcept { return parameters; }
    double getSampleRate() const noexcept { return sampleRate; }
    bool isPrepared() const noexcept { return prepared; }
    std::uint64_t getTransitionLength() const noexcept { return transitionLength; }
    bool isBankTransitionActive() const noexcept { return bankTransitionActive; }
    bool isRoleTransitionActive() const noexcept { return roleTransitionActive; }
    std::uint32_t getActiveSeed() const noexcept { return activeSeed; }
    double getActiveAmount() const noexcept { return activeAmount; }
    BusRole getActiveRole() const noexcept { return activeRole; }
    std::size_t getActiveBank() const noexcept { return activeBank; }
    const ModelBank& getBank (std::size_t index) const noexcept { return banks[index & 1u]; }
    const LinearSmoother& getReferenceGain() const noexcept { return referenceGain; }
    const LinearSmoother& getDriveGain() const noexcept { return driveGain; }
    const LinearSmoother& getOutputTrimGain() const noexcept { return outputTrimGain; }

private:
    void storeParameters (const EngineParameters& newParameters) noexcept;
    void checkBankStart() noexcept;
    void checkRoleStart() noexcept;
    void startBankTransition() noexcept;
    ModelBank& otherBank() noexcept { return banks[1 - activeBank]; }

    template <typename Sample>
    BlockPeaks runBusBlock (Sample* const* channels, std::size_t numChannels, std::size_t numSamples) noexcept;

    /** Per-sample frame shared by the block operations: gain ramps, input cleaning, drive scaling, peaks and one
        transition step per sample. PathOutputs(bank, samples, n, count, incoming, incomingSamples) turns a run of
        model inputs of the first n channels into that bank's outputs, in place, and during a bank crossfade
        (incoming not null) also the incoming bank's outputs of the same inputs, in incomingSamples. */
    template <typename Sample, typename PathOutputs>
    BlockPeaks runBlock (Sample* const* channels, std::size_t numChannels, std::size_t numSamples, bool applyOutputTrim,
                         PathOutputs&& pathOutputs) noexcept;

    std::array<ModelBank, 2> banks {};
    std::size_t activeBank = 0;
    std::uint32_t activeSeed = 1;
    std::uint32_t pendingSeed = 1;
    double activeAmount = 0.35;
    double pendingAmount = 0.35;
    bool bankTransitionActive = false;
    std::uint64_t bankTransitionPosition = 0;
    std::uint64_t transitionLength = 1;
    BusRole activeRole = BusRole::main;
    BusRole pendingRole = BusRole::main;
    bool roleTransitionActive = false;
    std::uint64_t roleTransitionPosition = 0;
    LinearSmoother referenceGain;
    LinearSmoother driveGain;
    LinearSmoother outputTrimGain;
    EngineParameters parameters;
    double sampleRate = 48000.0;
    bool prepared = false;
};

} // namespace zemdo::velkor
