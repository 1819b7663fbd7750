#include "plugin/BusProcessor.h"

#include "plugin/BusEditor.h"

#include "plugin/CommonParameters.h"
#include "plugin/PluginState.h"
#include "plugin/ProcessorBlock.h"

#include <cmath>

namespace zemdo::velkor
{

namespace
{
    // Process-wide, separate from the channel plug-in's counter.
    std::atomic<std::uint32_t> nextBusSeed { 0x0057B001u };

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (std::make_unique<juce::AudioParameterChoice> (
            juce::ParameterID { "busRole", 1 }, "Role", juce::StringArray { "Group Bus", "Main Bus" }, 1));
        layout.add (makeDriveParameter());
        layout.add (makeReferenceLevelParameter());
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "outputTrim", 1 }, "Output Trim",
            juce::NormalisableRange<float> (-18.0f, 18.0f, 0.01f, 1.0f), 0.0f,
            juce::AudioParameterFloatAttributes().withLabel ("dB")));
        return layout;
    }
} // namespace

std::uint32_t seedHashBus (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return x;
}

std::uint32_t drawBusSeed (std::atomic<std::uint32_t>& counter) noexcept
{
    const std::uint32_t x = counter.fetch_add (0x9E3779B9u);
    return x == 0 ? 1u : seedHashBus (x);
}

BusRole busRoleForChoice (float rawValue) noexcept
{
    return (rawValue >= 0.5f || std::isnan (rawValue)) ? BusRole::main : BusRole::group;
}

//==============================================================================
BusProcessor::BusProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "VelkorBusState", createParameterLayout())
{
    busRoleValue = parameters.getRawParameterValue ("busRole");
    driveValue = parameters.getRawParameterValue ("drive");
    referenceLevelValue = parameters.getRawParameterValue ("referenceLevel");
    outputTrimValue = parameters.getRawParameterValue ("outputTrim");
    dnaSeed.store (drawBusSeed (nextBusSeed), std::memory_order_relaxed);

    PluginState::initialiseStateTree (parameters.state, getDnaSeed());
    restoreMetadata();
    // Attaches this module to the console table here, on the message thread, before any audio block.
    ConsoleRegistry::snapshot (membership.getConsoleHash());
}

BusProcessor::~BusProcessor()
{
    membership.disconnect();
}

InstanceRole BusProcessor::registeredRole() const noexcept
{
    return busRoleForChoice (busRoleValue->load (std::memory_order_relaxed)) == BusRole::group ? InstanceRole::groupBus
                                                                                              : InstanceRole::mainBus;
}

void BusProcessor::setConsoleId (const juce::String& text)
{
    membership.setConsoleId (text, registeredRole());
}

void BusProcessor::setLogicalId (unsigned int number)
{
    membership.setLogicalId (number, registeredRole());
}

void BusProcessor::trackRole() noexcept
{
    const auto role = registeredRole();
    if (role == getCurrentRole())
        return;
    currentRole.store (static_cast<std::uint32_t> (role), std::memory_order_relaxed);
    membership.updateRole (role);
}

EngineParameters BusProcessor::currentEngineParameters() const noexcept
{
    EngineParameters p;
    p.referenceLevelDb = referenceLevelDbForChoice (referenceLevelValue->load (std::memory_order_relaxed));
    p.driveDb = driveValue->load (std::memory_order_relaxed);
    p.outputTrimDb = outputTrimValue->load (std::memory_order_relaxed);
    p.dnaAmount = dnaAmount;
    p.dnaSeed = getDnaSeed();
    p.busRole = busRoleForChoice (busRoleValue->load (std::memory_order_relaxed));
    return p;
}

void BusProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    oversampling.prepare (sampleRate, getTotalNumInputChannels(), maximumExpectedSamplesPerBlock);
    setLatencySamples (oversampling.getLatencyInSamples());
    engine.prepare (oversampling.getOversampledRate(), currentEngineParameters());
    if (membership.getHandle().isNone())
    {
        currentRole.store (static_cast<std::uint32_t> (registeredRole()), std::memory_order_relaxed);
        membership.connect (getCurrentRole());
    }
}

void BusProcessor::releaseResources()
{
    membership.disconnect();
    oversampling.release();
    setLatencySamples (0);
}

void BusProcessor::reset()
{
    engine.reset();
    oversampling.reset();
    outputPeak.store (0.0f, std::memory_order_relaxed);
}

template <typename Sample>
void BusProcessor::processSamples (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi) noexcept
{
    const bool processed = runProcessorBlock (
        *this, oversampling, buffer, midi, outputPeak,
        [this] {
            trackRole();
            engine.setParameters (currentEngineParameters());
        },
        [this] (Sample* const* channels, std::size_t numChannels, std::size_t numSamples) {
            engine.processBusBlock (channels, numChannels, numSamples);
        });
    if (processed)
        membership.publish (getOutputPeak());
}

void BusProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processSamples (buffer, midi);
}

void BusProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processSamples (buffer, midi);
}

bool BusProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isMonoOrStereoInPlace (layouts);
}

juce::AudioProcessorEditor* BusProcessor::createEditor()
{
    return new BusEditor (*this);
}

void BusProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    PluginState::writeStateBlob (parameters, destination);
}

void BusProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (PluginState::restoreStateBlob (parameters, data, sizeInBytes, { "busRole", "drive", "referenceLevel", "outputTrim" }))
        restoreMetadata();
}

void BusProcessor::setDnaSeed (std::uint32_t seed)
{
    const auto kept = seed == 0 ? 1u : seed;
    dnaSeed.store (kept, std::memory_order_relaxed);
    PluginState::storeSeed (parameters.state, kept);
}

void BusProcessor::restoreMetadata()
{
    setConsoleId (PluginState::storedConsoleId (parameters.state));
    setLogicalId (PluginState::storedLogicalId (parameters.state, highestLogicalId));
    const auto stored = PluginState::storedSeed (parameters.state);
    const auto seed = stored.has_value() ? *stored : drawBusSeed (nextBusSeed); // draw only when needed
    setDnaSeed (seed);

    // The restored role goes into the slot at once (a no-op while unconnected).
    currentRole.store (static_cast<std::uint32_t> (registeredRole()), std::memory_order_relaxed);
    membership.updateRole (getCurrentRole());
}

} // namespace zemdo::velkor
