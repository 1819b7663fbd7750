#pragma once

#include "engine/CurrentSummingEngine.h"
#include "plugin/CommonParameters.h"
#include "plugin/ConsoleMembership.h"
#include "plugin/EngineOversampling.h"
#include "plugin/HostBypass.h"
#include "plugin/PluginState.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <span>

namespace zemdo::velkor
{

/** The bus plug-in's seed mix (32-bit, wrapping): three steps of a 32-bit integer hash. */
std::uint32_t seedHashBus (std::uint32_t x) noexcept;
/** The channel plug-in's seed mix: the bus's three steps and two more. */
std::uint32_t seedHashChannel (std::uint32_t x) noexcept;

/** Takes the next seed from a plug-in's process-wide seed counter: the counter moves on by the golden-ratio
    increment (so instances made on any thread draw different seeds); 0 gives 1, everything else goes through the
    plug-in's own mix. */
std::uint32_t drawSeed (std::atomic<std::uint32_t>& counter, std::uint32_t (*mix) (std::uint32_t) noexcept) noexcept;

/** What sets one console plug-in apart from the other. Everything else both processors share. */
struct ConsoleProcessorTraits
{
    enum class EnginePath
    {
        channel, // the channel's current driver
        bus      // the receiver with its group or main continuation
    };

    const char* stateType;                               // root tag of the state document
    std::span<const ParameterDefinition> parameterTable; // the plug-in's parameters (ParameterTable.h), in host order
    std::uint32_t highestLogicalId;                      // 64 channels, 32 buses
    std::uint32_t (*drawSeed)();                         // a fresh seed from the plug-in's own process-wide counter
    EnginePath enginePath;
    double fixedDnaAmount; // the tolerance amount where the plug-in has no "dnaAmount" control
};

/** The processor both console plug-ins are: parameters, engine, oversampling, host bypass, console membership,
    tolerance seed, peak and state document. A plug-in supplies its traits, its parameter table among them; the
    parameters it declares decide the rest ("dnaAmount", "outputTrim" and "busRole" where it has them).

    Threads: construction, membership and editors on the message thread; prepare, release and reset on the
    host's preparation thread; the blocks on the audio thread, which takes no lock and allocates nothing; state
    save and restore on the host's thread, concurrently with audio. */
class ConsoleProcessor : public juce::AudioProcessor
{
public:
    ~ConsoleProcessor() override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void reset() override;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    /** The host's bypass (JUCE's VST3 wrapper adds the parameter): the input delayed by the reported latency. */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return true; }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override { return index == 0 ? "Default" : juce::String(); }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    /** One or two channels in, as many or fewer out; switches only to equal ones (see canSwitchToConsoleLayout). */
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    bool canApplyBusesLayout (const BusesLayout& layouts) const override;

    juce::AudioProcessorValueTreeState& getParameters() noexcept { return parameters; }
    std::uint32_t getDnaSeed() const noexcept { return dnaSeed.load (std::memory_order_relaxed); }
    /** Sets the tolerance seed (0 counts as 1) and writes it into the state tree. Message thread. */
    void setDnaSeed (std::uint32_t seed);
    float getOutputPeak() const noexcept { return outputPeak.load (std::memory_order_relaxed); }
    std::size_t getOversamplingFactor() const noexcept { return oversampling.getFactor(); }
    double getOversampledRate() const noexcept { return oversampling.getOversampledRate(); }
    const CurrentSummingEngine& getEngine() const noexcept { return engine; }
    const HostBypass& getHostBypass() const noexcept { return hostBypass; }

    /** Console membership: the id the user typed (trimmed, at most 16 characters, "A" when empty), the logical
        number (1..highest) and, through them, the registry slot. Message thread. */
    void setConsoleId (const juce::String& text);
    juce::String getConsoleId() const { return membership.getConsoleId(); }
    void setLogicalId (unsigned int number);
    ConsoleMembership& getMembership() noexcept { return membership; }
    const ConsoleMembership& getMembership() const noexcept { return membership; }
    std::uint32_t getHighestLogicalId() const noexcept { return traits.highestLogicalId; }

    /** Applies "consoleId", "logicalId" and "dnaSeed" of the state tree (repairing bad values) to this
        instance and its registry slot. Runs at construction and after every accepted restore. */
    void restoreMetadata();

    /** The plug-in's parameter table. */
    PluginState::ParameterRows getParameterTable() const noexcept { return traits.parameterTable; }

    /** The role this instance registers under now: a channel, or a group or main bus by its "busRole". */
    InstanceRole registeredRole() const noexcept;

    /** The engine record for the current parameter values. */
    EngineParameters currentEngineParameters() const noexcept;

protected:
    explicit ConsoleProcessor (const ConsoleProcessorTraits& traits);

private:
    template <typename Sample>
    void runBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept;

    /** Audio thread: rewrites the slot's role when the role parameter moved since the last write. */
    void trackRole() noexcept;
    /** Message thread, after any routing write: makes the slot's role end equal to the parameter even when the
        audio thread changed it in between (see trackRole). */
    void settleRole (InstanceRole written) noexcept;

    const ConsoleProcessorTraits traits;
    juce::AudioProcessorValueTreeState parameters;
    CurrentSummingEngine engine;
    std::atomic<std::uint32_t> dnaSeed { 1 };
    std::atomic<float> outputPeak { 0.0f };
    EngineOversampling oversampling;
    HostBypass hostBypass;
    ConsoleMembership membership;
    // Bus: the role last written into the slot by trackRole; 0 when a write from another thread may have overtaken
    // it (and always 0 on a channel, which has no role to follow).
    std::atomic<std::uint32_t> currentRole { 0 };

    std::atomic<float>* driveValue = nullptr;
    std::atomic<float>* referenceLevelValue = nullptr;
    std::atomic<float>* dnaAmountValue = nullptr;  // channel only
    std::atomic<float>* outputTrimValue = nullptr; // bus only
    std::atomic<float>* busRoleValue = nullptr;    // bus only

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConsoleProcessor)
};

} // namespace zemdo::velkor
