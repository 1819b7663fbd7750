#include "plugin/ChannelProcessor.h"

#include "plugin/ChannelEditor.h"

#include "plugin/CommonParameters.h"
#include "plugin/PluginState.h"
#include "plugin/ProcessorBlock.h"

namespace zemdo::velkor
{

namespace
{
    // Process-wide: instances created one after another, on any thread, draw different seeds.
    std::atomic<std::uint32_t> nextDnaSeed { 0x00570001u };

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
    {
        juce::AudioProcessorValueTreeState::ParameterLayout layout;
        layout.add (makeDriveParameter());
        layout.add (makeReferenceLevelParameter());
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID { "dnaAmount", 1 }, "Channel DNA", juce::NormalisableRange<float> (0.0f, 100.0f, 0.1f, 1.0f),
            35.0f, juce::AudioParameterFloatAttributes().withLabel ("%")));
        return layout;
    }
} // namespace

std::uint32_t seedHashChannel (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

std::uint32_t drawChannelSeed (std::atomic<std::uint32_t>& counter) noexcept
{
    const std::uint32_t x = counter.fetch_add (0x9E3779B9u);
    return x == 0 ? 1u : seedHashChannel (x);
}

//==============================================================================
ChannelProcessor::ChannelProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "VelkorChannelState", createParameterLayout())
{
    driveValue = parameters.getRawParameterValue ("drive");
    referenceLevelValue = parameters.getRawParameterValue ("referenceLevel");
    dnaAmountValue = parameters.getRawParameterValue ("dnaAmount");
    dnaSeed.store (drawChannelSeed (nextDnaSeed), std::memory_order_relaxed);

    PluginState::initialiseStateTree (parameters.state, getDnaSeed());
    restoreMetadata();
    // Attaches this module to the console table here, on the message thread, before any audio block.
    ConsoleRegistry::snapshot (membership.getConsoleHash());
}

ChannelProcessor::~ChannelProcessor()
{
    membership.disconnect();
}

void ChannelProcessor::setConsoleId (const juce::String& text)
{
    membership.setConsoleId (text, InstanceRole::channel);
}

void ChannelProcessor::setLogicalId (unsigned int number)
{
    membership.setLogicalId (number, InstanceRole::channel);
}

EngineParameters ChannelProcessor::currentEngineParameters() const noexcept
{
    EngineParameters p;
    p.referenceLevelDb = referenceLevelDbForChoice (referenceLevelValue->load (std::memory_order_relaxed));
    p.driveDb = driveValue->load (std::memory_order_relaxed);
    p.outputTrimDb = 0.0;
    p.dnaAmount = static_cast<double> (dnaAmountValue->load (std::memory_order_relaxed)) / 100.0;
    p.dnaSeed = getDnaSeed();
    p.busRole = BusRole::main;
    return p;
}

void ChannelProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    oversampling.prepare (sampleRate, getTotalNumInputChannels(), maximumExpectedSamplesPerBlock);
    setLatencySamples (oversampling.getLatencyInSamples());
    engine.prepare (oversampling.getOversampledRate(), currentEngineParameters());
    membership.connect (InstanceRole::channel);
}

void ChannelProcessor::releaseResources()
{
    membership.disconnect();
    oversampling.release();
    setLatencySamples (0);
}

void ChannelProcessor::reset()
{
    engine.reset();
    oversampling.reset();
    outputPeak.store (0.0f, std::memory_order_relaxed);
}

template <typename Sample>
void ChannelProcessor::processSamples (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi) noexcept
{
    const bool processed = runProcessorBlock (
        *this, oversampling, buffer, midi, outputPeak, [this] { engine.setParameters (currentEngineParameters()); },
        [this] (Sample* const* channels, std::size_t numChannels, std::size_t numSamples) {
            engine.processChannelBlock (channels, numChannels, numSamples);
        });
    if (processed)
        membership.publish (getOutputPeak());
}

void ChannelProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    processSamples (buffer, midi);
}

void ChannelProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    processSamples (buffer, midi);
}

bool ChannelProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isMonoOrStereoInPlace (layouts);
}

juce::AudioProcessorEditor* ChannelProcessor::createEditor()
{
    return new ChannelEditor (*this);
}

void ChannelProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    PluginState::writeStateBlob (parameters, destination);
}

void ChannelProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (PluginState::restoreStateBlob (parameters, data, sizeInBytes, { "drive", "referenceLevel", "dnaAmount" }))
        restoreMetadata();
}

void ChannelProcessor::setDnaSeed (std::uint32_t seed)
{
    const auto kept = seed == 0 ? 1u : seed;
    dnaSeed.store (kept, std::memory_order_relaxed);
    PluginState::storeSeed (parameters.state, kept);
}

void ChannelProcessor::restoreMetadata()
{
    setConsoleId (PluginState::storedConsoleId (parameters.state));
    setLogicalId (PluginState::storedLogicalId (parameters.state, highestLogicalId));
    const auto stored = PluginState::storedSeed (parameters.state);
    const auto seed = stored.has_value() ? *stored : drawChannelSeed (nextDnaSeed); // draw only when needed
    setDnaSeed (seed);
}

} // namespace zemdo::velkor
