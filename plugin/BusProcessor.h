#pragma once

#include "engine/CurrentSummingEngine.h"
#include "plugin/ConsoleMembership.h"
#include "plugin/EngineOversampling.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace zemdo::velkor
{

/** Seed mix of the bus plug-in (32-bit, wrapping); shorter than the channel's. */
std::uint32_t seedHashBus (std::uint32_t x) noexcept;

/** Takes the next seed from a bus seed counter: 0 gives 1, everything else goes through seedHashBus. */
std::uint32_t drawBusSeed (std::atomic<std::uint32_t>& counter) noexcept;

/** "busRole" raw value -> role: main from 0.5 up (and for NaN, the default), group below. */
BusRole busRoleForChoice (float rawValue) noexcept;

/** "Velkor Bus": the current receiver at the head of a group or main bus, followed by the group electronics
    with their re-drive or by the main output stage, run oversampled on the host's summed signal. */
class BusProcessor final : public juce::AudioProcessor
{
public:
    /** The bus has no tolerance-amount control: every bus carries the same moderate spread. */
    static constexpr double dnaAmount = 0.35;

    static constexpr std::uint32_t highestLogicalId = 32;

    BusProcessor();
    ~BusProcessor() override;

    const juce::String getName() const override { return "Velkor Bus"; }

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    void reset() override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override { return index == 0 ? "Default" : juce::String(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    std::uint32_t getDnaSeed() const noexcept { return dnaSeed.load (std::memory_order_relaxed); }
    /** Sets the tolerance seed (0 counts as 1) and writes it into the state tree. Message thread. */
    void setDnaSeed (std::uint32_t seed);
    float getOutputPeak() const noexcept { return outputPeak.load (std::memory_order_relaxed); }
    std::size_t getOversamplingFactor() const noexcept { return oversampling.getFactor(); }
    double getOversampledRate() const noexcept { return oversampling.getOversampledRate(); }
    const CurrentSummingEngine& getEngine() const noexcept { return engine; }

    /** Console membership: the id the user typed (trimmed, at most 16 characters, "A" when empty), the logical
        number (1..32) and, through them, the registry slot. Message thread. */
    void setConsoleId (const juce::String& text);
    juce::String getConsoleId() const { return membership.getConsoleId(); }
    void setLogicalId (unsigned int number);
    ConsoleMembership& getMembership() noexcept { return membership; }

    /** Applies "consoleId", "logicalId" and "dnaSeed" of the state tree (repairing bad values) to this
        instance and its registry slot. Runs at construction and after every accepted restore. */
    void restoreMetadata();
    const ConsoleMembership& getMembership() const noexcept { return membership; }

    /** groupBus below 0.5 of "busRole", mainBus from 0.5 up: the role this bus registers under now. */
    InstanceRole registeredRole() const noexcept;
    /** The role the bus's own role tracking last wrote into the registry. */
    InstanceRole getCurrentRole() const noexcept { return static_cast<InstanceRole> (currentRole.load (std::memory_order_relaxed)); }

    /** The engine record for the current parameter values. */
    EngineParameters currentEngineParameters() const noexcept;

private:
    void trackRole() noexcept;

    template <typename Sample>
    void processSamples (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    CurrentSummingEngine engine;
    std::atomic<std::uint32_t> dnaSeed { 1 };
    std::atomic<float> outputPeak { 0.0f };
    EngineOversampling oversampling;
    ConsoleMembership membership { parameters, highestLogicalId };
    std::atomic<std::uint32_t> currentRole { static_cast<std::uint32_t> (InstanceRole::mainBus) };

    std::atomic<float>* busRoleValue = nullptr;
    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* referenceLevelValue = nullptr;
    std::atomic<float>* outputTrimValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BusProcessor)
};

} // namespace zemdo::velkor
