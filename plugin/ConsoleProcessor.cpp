#include "plugin/ConsoleProcessor.h"

#include "plugin/CommonParameters.h"

namespace zemdo::velkor
{

std::uint32_t seedHashBus (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return x;
}

std::uint32_t seedHashChannel (std::uint32_t x) noexcept
{
    x = seedHashBus (x);
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

std::uint32_t drawSeed (std::atomic<std::uint32_t>& counter, std::uint32_t (*mix) (std::uint32_t) noexcept) noexcept
{
    const std::uint32_t x = counter.fetch_add (0x9E3779B9u);
    return x == 0 ? 1u : mix (x);
}

ConsoleProcessor::ConsoleProcessor (const ConsoleProcessorTraits& t)
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      traits (t),
      parameters (*this, nullptr, t.stateType, createParameterLayout (t.parameterTable)),
      membership (parameters, t.highestLogicalId)
{
    driveValue = parameters.getRawParameterValue (parameters::drive.id);
    referenceLevelValue = parameters.getRawParameterValue (parameters::referenceLevel.id);
    dnaAmountValue = parameters.getRawParameterValue (parameters::dnaAmount.id);
    outputTrimValue = parameters.getRawParameterValue (parameters::outputTrim.id);
    busRoleValue = parameters.getRawParameterValue (parameters::busRole.id);

    dnaSeed.store (traits.drawSeed(), std::memory_order_relaxed);
    PluginState::initialiseStateTree (parameters.state, getDnaSeed());
    restoreMetadata();
    // Attaches this module to the console table here, on the message thread, before any audio block.
    ConsoleRegistry::snapshot (membership.getConsoleHash());
}

ConsoleProcessor::~ConsoleProcessor()
{
    membership.disconnect();
}

//==============================================================================
InstanceRole ConsoleProcessor::registeredRole() const noexcept
{
    if (busRoleValue == nullptr)
        return InstanceRole::channel;
    return busRoleForChoice (busRoleValue->load (std::memory_order_relaxed)) == BusRole::group ? InstanceRole::groupBus
                                                                                               : InstanceRole::mainBus;
}

EngineParameters ConsoleProcessor::currentEngineParameters() const noexcept
{
    const auto load = [] (const std::atomic<float>* value, double otherwise) {
        return value != nullptr ? static_cast<double> (value->load (std::memory_order_relaxed)) : otherwise;
    };
    EngineParameters p;
    p.referenceLevelDb = referenceLevelDbForChoice (referenceLevelValue->load (std::memory_order_relaxed));
    p.driveDb = load (driveValue, 0.0);
    p.outputTrimDb = load (outputTrimValue, 0.0);
    p.dnaAmount = dnaAmountValue != nullptr ? load (dnaAmountValue, 0.0) / 100.0 : traits.fixedDnaAmount;
    p.dnaSeed = getDnaSeed();
    p.busRole =
        busRoleValue != nullptr ? busRoleForChoice (busRoleValue->load (std::memory_order_relaxed)) : BusRole::main;
    return p;
}

//==============================================================================
void ConsoleProcessor::setConsoleId (const juce::String& text)
{
    const auto role = registeredRole();
    membership.setConsoleId (text, role);
    settleRole (role);
}

void ConsoleProcessor::setLogicalId (unsigned int number)
{
    const auto role = registeredRole();
    membership.setLogicalId (number, role);
    settleRole (role);
}

void ConsoleProcessor::trackRole() noexcept
{
    const auto role = registeredRole();
    if (currentRole.load (std::memory_order_relaxed) == static_cast<std::uint32_t> (role))
        return;
    currentRole.store (static_cast<std::uint32_t> (role), std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_seq_cst); // pairs with the fence in settleRole
    membership.updateRole (role);
}

void ConsoleProcessor::settleRole (InstanceRole written) noexcept
{
    // The role written here was read a moment ago; the audio thread may have registered a newer one in between,
    // and would not write again while the parameter stays put. Forget what it wrote, so that its next block
    // writes the role once more, and write here again while the parameter moves under us.
    std::atomic_thread_fence (std::memory_order_seq_cst);
    currentRole.store (0, std::memory_order_relaxed);
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto now = registeredRole();
        if (now == written)
            return;
        membership.updateRole (now);
        written = now;
    }
}

void ConsoleProcessor::setDnaSeed (std::uint32_t seed)
{
    const auto kept = seed == 0 ? 1u : seed;
    dnaSeed.store (kept, std::memory_order_relaxed);
    PluginState::storeSeed (parameters.state, kept);
}

void ConsoleProcessor::restoreMetadata()
{
    setConsoleId (PluginState::storedConsoleId (parameters.state));
    setLogicalId (PluginState::storedLogicalId (parameters.state, traits.highestLogicalId));
    const auto stored = PluginState::storedSeed (parameters.state);
    setDnaSeed (stored.has_value() ? *stored : traits.drawSeed()); // draw only when the stored seed is unusable
}

//==============================================================================
void ConsoleProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    oversampling.prepare (sampleRate, getTotalNumInputChannels(), maximumExpectedSamplesPerBlock);
    hostBypass.prepare (sanitisedHostRate (sampleRate), oversampling.getNumChannels(),
                        oversampling.getLatencyInSamples(), oversampling.getMaximumBlockSize());
    engine.prepare (oversampling.getOversampledRate(), currentEngineParameters());
    if (membership.getHandle().isNone())
    {
        const auto role = registeredRole();
        membership.connect (role);
        currentRole.store (static_cast<std::uint32_t> (role), std::memory_order_relaxed);
    }
    // Last: the host hears of the new latency at once, and may call back into an instance that is ready by then.
    setLatencySamples (oversampling.getLatencyInSamples());
}

void ConsoleProcessor::releaseResources()
{
    membership.disconnect();
    oversampling.release();
    setLatencySamples (0);
}

void ConsoleProcessor::reset()
{
    engine.reset();
    oversampling.reset();
    hostBypass.reset();
    outputPeak.store (0.0f, std::memory_order_relaxed);
}

//==============================================================================
template <typename Sample>
void ConsoleProcessor::runBlock (juce::AudioBuffer<Sample>& buffer, juce::MidiBuffer& midi, bool hostBypassed) noexcept
{
    const juce::ScopedNoDenormals noDenormals;
    midi.clear();

    for (int c = getTotalNumInputChannels(); c < buffer.getNumChannels(); ++c)
        buffer.clear (c, 0, buffer.getNumSamples());

    if (! oversampling.isPrepared())
        return; // not prepared or released: the audio passes unchanged, and there is no slot to publish into

    // Hosts send empty blocks to deliver parameter changes: they change no audio and no peak, but the console
    // table follows the role and the instance stays published.
    trackRole();
    const int numSamples = buffer.getNumSamples();
    if (numSamples > 0)
    {
        engine.setParameters (currentEngineParameters());

        // Blocks longer than the prepared size (hosts do send them) are worked through in slices of that size,
        // so neither the oversamplers nor the bypass's dry buffer are ever overrun.
        const int channels = juce::jmin (buffer.getNumChannels(), oversampling.getNumChannels());
        const int sliceLength = oversampling.getMaximumBlockSize();
        Sample* slice[HostBypass::maximumChannels] = {};
        for (int start = 0; start < numSamples; start += sliceLength)
        {
            const int length = juce::jmin (sliceLength, numSamples - start);
            for (int c = 0; c < channels; ++c)
                slice[c] = buffer.getWritePointer (c, start);

            hostBypass.captureDry (slice, channels, length);
            oversampling.processSlice (slice, channels, length,
                                       [this] (Sample* const* up, std::size_t n, std::size_t samples) {
                                           if (traits.enginePath == ConsoleProcessorTraits::EnginePath::channel)
                                               engine.processChannelBlock (up, n, samples);
                                           else
                                               engine.processBusBlock (up, n, samples);
                                       });
            hostBypass.blend (slice, channels, length, hostBypassed);
        }

        const int peakChannels = juce::jmax (1, juce::jmin (oversampling.getNumChannels(), 2));
        outputPeak.store (measureBlockPeak (buffer, peakChannels), std::memory_order_relaxed);
    }
    membership.publish (getOutputPeak());
}

void ConsoleProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    runBlock (buffer, midi, false);
}
void ConsoleProcessor::processBlock (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    runBlock (buffer, midi, false);
}
void ConsoleProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    runBlock (buffer, midi, true);
}
void ConsoleProcessor::processBlockBypassed (juce::AudioBuffer<double>& buffer, juce::MidiBuffer& midi)
{
    runBlock (buffer, midi, true);
}

bool ConsoleProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return isConsoleLayout (layouts);
}

bool ConsoleProcessor::canApplyBusesLayout (const BusesLayout& layouts) const
{
    return canSwitchToConsoleLayout (layouts);
}

//==============================================================================
void ConsoleProcessor::getStateInformation (juce::MemoryBlock& stateBlob)
{
    PluginState::writeStateBlob (parameters, stateBlob);
}

void ConsoleProcessor::setStateInformation (const void* stateBlob, int sizeInBytes)
{
    if (PluginState::restoreStateBlob (parameters, stateBlob, sizeInBytes, getParameterTable()))
        restoreMetadata();
}

} // namespace zemdo::velkor
