#pragma once

#include "engine/CurrentSummingEngine.h"
#include "plugin/ConsoleMembership.h"
#include "plugin/EngineOversampling.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>

namespace zemdo::velkor
{

/** Seed mix of the channel plug-in (32-bit, wrapping). */
std::uint32_t seedHashChannel (std::uint32_t x) noexcept;

/** Takes the next seed from a channel seed counter: 0 gives 1, everything else goes through seedHashChannel. */
std::uint32_t drawChannelSeed (std::atomic<std::uint32_t>& counter) noexcept;

/** "Velkor Channel": the channel strip's current driver, run oversampled on every track that feeds the console. */
class ChannelProcessor final : public juce::AudioProcessor
{
public:
    static constexpr std::uint32_t highestLogicalId = 64;

    ChannelProcessor();
    ~ChannelProcessor() override;

    const juce::String getName() const override { return "Velkor Channel"; }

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
        number (1..64) and, through them, the registry slot. Message thread. */
    void setConsoleId (const juce::String& text);
    juce::String getConsoleId() const { return membership.getConsoleId(); }
    void setLogicalId (unsigned int number);
    /** AUTO ASSIGN: takes the lowest channel number free on this console. */
    std::uint32_t autoAssignLogicalId() { return membership.autoAssign (InstanceRole::channel); }
    ConsoleMembership& getMembership() noexcept { return membership; }

    /** Applies "consoleId", "logicalId" and "dnaSeed" of the state tree (repairing bad values) to this
        instance and its registry slot. Runs at construction and after every accepted restore. */
    void restoreMetadata();
    const ConsoleMembership& getMembership() const noexcept { return membership; }

    /** The engine record for the current parameter values. */
    EngineParameters currentEngineParameters() const noexcept;

private:
    template <typename Sample>
    void processSamples (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi) noexcept;

    juce::AudioProcessorValueTreeState parameters;
    CurrentSummingEngine engine;
    std::atomic<std::uint32_t> dnaSeed { 1 };
    std::atomic<float> outputPeak { 0.0f };
    EngineOversampling oversampling;
    ConsoleMembership membership { parameters, highestLogicalId };

    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* referenceLevelValue = nullptr;
    std::atomic<float>* dnaAmountValue = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelProcessor)
};

} // namespace zemdo::velkor
