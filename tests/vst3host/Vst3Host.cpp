/*
 * Hosts VST3 plug-ins for tests. PluginModule::load opens a bundle's binary through the platform
 * System functions, enters it, takes its factory and hands that factory a process-wide host
 * context. A Host joins a CallLog, a HostLoop and a Context object that answers as the host
 * application and all three component handlers, logging each call a plug-in makes to it. An
 * Instance picks an audio-effect class by name, creates and connects its component and controller,
 * and syncs the controller to the component's state. After that, setupProcessing stores the rate
 * and block size that process and setActive rely on, and openEditor embeds the view in a
 * HostWindow through a Frame. Host-side objects count no references and live as long as their
 * owners.
 */
#include "tests/vst3host/Vst3Host.h"

#include <pluginterfaces/vst/ivstprocesscontext.h>

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zemdo::velkor::vst3host
{

using namespace Steinberg;

namespace
{
    bool sameIid (const TUID a, const TUID b)
    {
        // TUIDs are 16-byte arrays, so they are compared byte for byte.
        return std::memcmp (a, b, sizeof (TUID)) == 0;
    }

    /** The interface iid of object, or nullptr. The caller releases it. */
    template <typename Interface>
    Interface* query (FUnknown* object, const TUID iid)
    {
        // A successful queryInterface adds a reference, and the caller returns it with release().
        void* found = nullptr;
        if (object == nullptr || object->queryInterface (iid, &found) != kResultOk)
            return nullptr;
        return static_cast<Interface*> (found);
    }

    template <typename Interface>
    void release (Interface*& object)
    {
        // The pointer is nulled after release, so a second call, or a call on null, does nothing.
        if (object != nullptr)
            object->release();
        object = nullptr;
    }

    /** The host's objects live as long as the host does: they count no references. */
#define VELKOR_HOST_OWNED_REFERENCES                                                                                   \
    uint32 PLUGIN_API addRef() override                                                                                \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }                                                                                                                  \
    uint32 PLUGIN_API release() override                                                                               \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }
} // namespace

//==============================================================================
void CallLog::record (const char* what, std::int64_t value)
{
    char name[64] = {};
    // The thread's name is read before taking the lock, and the buffer is zeroed so a failed read
    // leaves an empty name.
    pthread_getname_np (pthread_self(), name, sizeof (name));
    const std::lock_guard<std::mutex> guard (lock);
    log.push_back ({ what, value, isHostThread(), name });
}

std::vector<HostCall> CallLog::calls() const
{
    const std::lock_guard<std::mutex> guard (lock);
    // Returns a copy made under the lock, so callers can walk it while other threads keep
    // recording.
    return log;
}

std::vector<HostCall> CallLog::fromOtherThreads() const
{
    std::vector<HostCall> foreign;
    for (const auto& call : calls())
        if (! call.onHostThread)
            foreign.push_back (call);
    return foreign;
}

std::size_t CallLog::count (const std::string& what, std::int64_t flag) const
{
    const auto all = calls();
    return static_cast<std::size_t> (std::count_if (all.begin(), all.end(), [&] (const HostCall& call) {
        // A flag of 0 matches every call with that name. Otherwise every bit of flag must be set
        // in value: a restartComponent with value 0x3 counts for flag 0x1 or 0x3, but not for 0x4.
        return call.what == what && (flag == 0 || (call.value & flag) == flag);
    }));
}

bool HostLoop::pumpUntil (const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    // Pumps in 5 ms slices until done holds or the limit passes. A limit of zero pumps nothing.
    while (! done() && std::chrono::steady_clock::now() < end)
        pump (std::chrono::milliseconds (5));
    // done is checked once more, so a condition met during the last pump still counts.
    return done();
}

//==============================================================================
/** The host application and its component handler (all three versions of it), as one object. */
class Host::Context final
    : public Vst::IHostApplication
    , public Vst::IComponentHandler
    , public Vst::IComponentHandler2
    , public Vst::IComponentHandler3
{
public:
    explicit Context (Host& h) : host (h) {}

    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        *object = nullptr;
        // FUnknown maps to the IHostApplication base, so every query for the object's identity
        // returns the same pointer.
        if (sameIid (queried, FUnknown_iid) || sameIid (queried, Vst::IHostApplication_iid))
            *object = static_cast<Vst::IHostApplication*> (this);
        else if (sameIid (queried, Vst::IComponentHandler_iid))
            *object = static_cast<Vst::IComponentHandler*> (this);
        else if (sameIid (queried, Vst::IComponentHandler2_iid))
            *object = static_cast<Vst::IComponentHandler2*> (this);
        else if (sameIid (queried, Vst::IComponentHandler3_iid))
            *object = static_cast<Vst::IComponentHandler3*> (this);
        else if (host.offer() == RunLoopOffer::contextAndFrame && host.loop().runLoop() != nullptr)
            return host.loop().runLoop()->queryInterface (queried, object);
        return *object != nullptr ? kResultOk : kNoInterface;
    }
    VELKOR_HOST_OWNED_REFERENCES

    // IHostApplication
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        host.log().record ("getName");
        const char16_t text[] = u"Velkor test host";
        // Copies the text with its terminating null: 17 UTF-16 units, well within String128's 128.
        std::memcpy (name, text, sizeof (text));
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        host.log().record ("createInstance");
        *object = nullptr;
        // The host creates no objects for plug-ins.
        return kNotImplemented;
    }

    // IComponentHandler
    tresult PLUGIN_API beginEdit (Vst::ParamID id) override
    {
        // Each edit is logged with its parameter ID as the value, so count can match edits of one
        // parameter.
        host.log().record ("beginEdit", id);
        return kResultOk;
    }
    tresult PLUGIN_API performEdit (Vst::ParamID id, Vst::ParamValue) override
    {
        host.log().record ("performEdit", id);
        return kResultOk;
    }
    tresult PLUGIN_API endEdit (Vst::ParamID id) override
    {
        host.log().record ("endEdit", id);
        return kResultOk;
    }
    tresult PLUGIN_API restartComponent (int32 flags) override
    {
        // The flags become the logged value, which count can match bit by bit.
        host.log().record ("restartComponent", flags);
        return kResultOk;
    }

    // IComponentHandler2
    tresult PLUGIN_API setDirty (TBool) override
    {
        host.log().record ("setDirty");
        return kResultOk;
    }
    tresult PLUGIN_API requestOpenEditor (FIDString) override
    {
        host.log().record ("requestOpenEditor");
        // Refuses: the host opens editors only through openEditor.
        return kResultFalse;
    }
    tresult PLUGIN_API startGroupEdit() override
    {
        host.log().record ("startGroupEdit");
        return kResultOk;
    }
    tresult PLUGIN_API finishGroupEdit() override
    {
        host.log().record ("finishGroupEdit");
        return kResultOk;
    }

    // IComponentHandler3
    Vst::IContextMenu* PLUGIN_API createContextMenu (IPlugView*, const Vst::ParamID*) override
    {
        host.log().record ("createContextMenu");
        // No context menu is offered. The call is only logged.
        return nullptr;
    }

private:
    // Host owns this object through hostContext, so the reference outlives it.
    Host& host;
};

namespace
{
    /** Gives a factory that takes one (IPluginFactory3) the host's application context, as hosts do on loading. The
        factory keeps it as long as the module is loaded: one host application for the whole process. */
    void giveHostContext (IPluginFactory& factory)
    {
        // Kept apart from Context because it belongs to no Host: a factory keeps it after any Host
        // is gone.
        class Application final : public Vst::IHostApplication
        {
        public:
            tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
            {
                *object =
                    sameIid (queried, FUnknown_iid) || sameIid (queried, Vst::IHostApplication_iid) ? this : nullptr;
                return *object != nullptr ? kResultOk : kNoInterface;
            }
            VELKOR_HOST_OWNED_REFERENCES

            tresult PLUGIN_API getName (Vst::String128 name) override
            {
                const char16_t text[] = u"Velkor test host";
                std::memcpy (name, text, sizeof (text));
                return kResultOk;
            }
            tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
            {
                *object = nullptr;
                return kNotImplemented;
            }
        };
        // Built on the first call, shared by every later factory and never deleted.
        static auto* const application = new Application;

        // Factories without IPluginFactory3 get no context. The reference that query added is
        // given back at once.
        if (auto* factory3 = query<IPluginFactory3> (&factory, IPluginFactory3_iid))
        {
            factory3->setHostContext (application);
            factory3->release();
        }
    }
} // namespace

std::unique_ptr<PluginModule> PluginModule::load (const std::string& bundle, std::string& error)
{
    const auto binary = System::binaryOf (bundle);
    std::unique_ptr<PluginModule> module (new PluginModule);
    // open sets error itself when it fails.
    module->library = System::open (binary, error);
    if (module->library == nullptr)
        return nullptr;
    // On every early return the destructor undoes what was done: it closes the library, and calls
    // leave only if entering succeeded.
    module->entered = System::enter (module->library);
    using GetFactory = IPluginFactory* (*) ();
    auto* getFactory = reinterpret_cast<GetFactory> (System::find (module->library, "GetPluginFactory"));
    if (! module->entered || getFactory == nullptr)
    {
        error = binary + " has no VST3 entry points, or refused to be entered";
        return nullptr;
    }
    // The module owns this reference and releases it in its destructor.
    module->pluginFactory = getFactory();
    if (module->pluginFactory == nullptr)
    {
        error = binary + " gave no factory";
        return nullptr;
    }
    giveHostContext (*module->pluginFactory);
    return module;
}

PluginModule::~PluginModule()
{
    // Order matters: the factory is released while the module is still entered, then the module is
    // left, and only then is the library that holds its code unloaded.
    if (pluginFactory != nullptr)
        pluginFactory->release();
    if (entered)
        System::leave (library);
    if (library != nullptr)
        System::close (library);
}

Host::Host (RunLoopOffer offer)
    : hostLoop (calls),
      runLoopOffer (offer),
      hostContext (std::make_unique<Context> (*this))
{
}

Host::~Host() = default;

FUnknown* Host::context()
{
    // Cast to the IHostApplication base, the same pointer queryInterface returns for FUnknown.
    return static_cast<Vst::IHostApplication*> (hostContext.get());
}

Vst::IComponentHandler* Host::handler()
{
    return hostContext.get();
}

//==============================================================================
/** The plug frame of an editor: resizes the host's window as the view asks, and offers the run loop. */
class Instance::Frame final : public IPlugFrame
{
public:
    Frame (Host& h, HostWindow& w) : host (h), window (w) {}

    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        *object = nullptr;
        // Unlike Context, the frame also offers the run loop when the offer is anything other than
        // none.
        if (sameIid (queried, FUnknown_iid) || sameIid (queried, IPlugFrame_iid))
            *object = static_cast<IPlugFrame*> (this);
        else if (host.offer() != RunLoopOffer::none && host.loop().runLoop() != nullptr)
            return host.loop().runLoop()->queryInterface (queried, object);
        return *object != nullptr ? kResultOk : kNoInterface;
    }
    VELKOR_HOST_OWNED_REFERENCES

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        host.log().record ("resizeView");
        if (view == nullptr || size == nullptr)
            return kInvalidArgument;
        // The host sizes its window and then tells the view, which may take a size of its own from onSize.
        window.resize (size->getWidth(), size->getHeight());
        // The view's answer to onSize is what the plug-in gets back.
        return view->onSize (size);
    }

private:
    Host& host;
    // The frame lives in Instance::frame, which closeEditor resets only after the view has dropped
    // it.
    HostWindow& window;
};

/** The stream a state is saved into and read from. */
class Instance::Stream final : public IBStream
{
public:
    Stream() = default;
    explicit Stream (std::vector<char> contents) : bytes (std::move (contents)) {}

    tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
    {
        *object = nullptr;
        if (sameIid (queried, FUnknown_iid) || sameIid (queried, IBStream_iid))
            *object = static_cast<IBStream*> (this);
        return *object != nullptr ? kResultOk : kNoInterface;
    }
    VELKOR_HOST_OWNED_REFERENCES

    tresult PLUGIN_API read (void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        // Bytes left after position, or 0 when a seek has moved past the end. With 10 bytes at
        // position 7, a 5-byte read copies 3 and leaves position at 10. A negative request reads
        // nothing.
        const auto available = static_cast<int32> (bytes.size() - std::min (bytes.size(), position));
        const auto count = std::clamp (numBytes, 0, available);
        if (count > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<std::size_t> (count));
        position += static_cast<std::size_t> (count);
        if (numBytesRead != nullptr)
            *numBytesRead = count;
        return kResultOk;
    }
    tresult PLUGIN_API write (void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytes < 0)
            return kInvalidArgument;
        // Grows to fit. Writing 2 bytes at position 6 into 4 bytes gives 8 bytes, with bytes 4 and
        // 5 zeroed by resize.
        if (bytes.size() < position + static_cast<std::size_t> (numBytes))
            bytes.resize (position + static_cast<std::size_t> (numBytes));
        std::memcpy (bytes.data() + position, buffer, static_cast<std::size_t> (numBytes));
        position += static_cast<std::size_t> (numBytes);
        if (numBytesWritten != nullptr)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult PLUGIN_API seek (int64 pos, int32 mode, int64* result) override
    {
        // Any mode other than kIBSeekSet or kIBSeekCur counts from the end.
        const auto base = mode == kIBSeekSet ? 0
            : mode == kIBSeekCur             ? static_cast<int64> (position)
                                             : static_cast<int64> (bytes.size());
        // A negative target is refused and leaves position unchanged. A target past the end is
        // allowed.
        if (base + pos < 0)
            return kInvalidArgument;
        position = static_cast<std::size_t> (base + pos);
        if (result != nullptr)
            *result = static_cast<int64> (position);
        return kResultOk;
    }
    tresult PLUGIN_API tell (int64* pos) override
    {
        if (pos != nullptr)
            *pos = static_cast<int64> (position);
        return kResultOk;
    }

    std::vector<char> contents() const { return bytes; }

private:
    std::vector<char> bytes;
    std::size_t position = 0;
};

namespace
{
    /** The changes a plug-in sends out of one process call: the parameters, with their last value. */
    class OutputChanges final : public Vst::IParameterChanges
    {
    public:
        tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
        {
            *object = nullptr;
            if (sameIid (queried, FUnknown_iid) || sameIid (queried, Vst::IParameterChanges_iid))
                *object = static_cast<Vst::IParameterChanges*> (this);
            return *object != nullptr ? kResultOk : kNoInterface;
        }
        VELKOR_HOST_OWNED_REFERENCES

        int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }
        Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
        {
            // The queues are held by unique_ptr, so the pointers handed out stay valid as the
            // vector grows.
            return index >= 0 && index < getParameterCount() ? queues[static_cast<std::size_t> (index)].get() : nullptr;
        }
        Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID& id, int32& index) override
        {
            // Each parameter gets at most one queue. Adding IDs 5, 9 and 5 returns indices 0, 1
            // and 0 and leaves a count of 2.
            for (std::size_t i = 0; i < queues.size(); ++i)
                if (queues[i]->getParameterId() == id)
                {
                    index = static_cast<int32> (i);
                    return queues[i].get();
                }
            queues.push_back (std::make_unique<Queue> (id));
            index = getParameterCount() - 1;
            return queues.back().get();
        }

    private:
        class Queue final : public Vst::IParamValueQueue
        {
        public:
            explicit Queue (Vst::ParamID parameter) : id (parameter) {}

            tresult PLUGIN_API queryInterface (const TUID queried, void** object) override
            {
                *object = nullptr;
                if (sameIid (queried, FUnknown_iid) || sameIid (queried, Vst::IParamValueQueue_iid))
                    *object = static_cast<Vst::IParamValueQueue*> (this);
                return *object != nullptr ? kResultOk : kNoInterface;
            }
            VELKOR_HOST_OWNED_REFERENCES

            Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }
            tresult PLUGIN_API getPoint (int32 index, int32& offset, Vst::ParamValue& value) override
            {
                if (index < 0 || index >= getPointCount())
                    return kInvalidArgument;
                offset = points[static_cast<std::size_t> (index)].first;
                value = points[static_cast<std::size_t> (index)].second;
                return kResultOk;
            }
            tresult PLUGIN_API addPoint (int32 offset, Vst::ParamValue value, int32& index) override
            {
                // Points are appended as they come, without sorting or merging, and index is their
                // position.
                points.emplace_back (offset, value);
                index = getPointCount() - 1;
                return kResultOk;
            }

        private:
            const Vst::ParamID id;
            std::vector<std::pair<int32, Vst::ParamValue>> points;
        };

        std::vector<std::unique_ptr<Queue>> queues;
    };
} // namespace

//==============================================================================
Instance::Instance (Host& h, IPluginFactory& factory, const std::string& name) : host (h)
{
    TUID componentId {};
    bool found = false;
    // Takes the first audio-effect class whose name matches. Each early return below leaves the
    // later pointers null, and the destructor checks each one.
    for (int32 i = 0; i < factory.countClasses() && ! found; ++i)
    {
        PClassInfo info {};
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0
            && name == info.name)
        {
            std::memcpy (componentId, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (! found)
        return;

    void* made = nullptr;
    // Asks for IComponent directly, so made already is that interface, holding one reference.
    if (factory.createInstance (componentId, Vst::IComponent_iid, &made) != kResultOk || made == nullptr)
        return;
    component = static_cast<Vst::IComponent*> (made);
    if (component->initialize (host.context()) != kResultOk)
        return;
    // Null when the component does not process audio.
    processor = query<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);

    // The controller: the component itself, or the class it names, made by the same factory.
    controller = query<Vst::IEditController> (component, Vst::IEditController_iid);
    // When one object is both component and controller, the flag stops the destructor from
    // terminating that object twice.
    controllerIsComponent = controller != nullptr;
    if (controller == nullptr)
    {
        TUID controllerId {};
        made = nullptr;
        if (component->getControllerClassId (controllerId) != kResultOk
            || factory.createInstance (controllerId, Vst::IEditController_iid, &made) != kResultOk || made == nullptr)
            return;
        controller = static_cast<Vst::IEditController*> (made);
        if (controller->initialize (host.context()) != kResultOk)
            return;

        componentConnection = query<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        controllerConnection = query<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        if (componentConnection != nullptr && controllerConnection != nullptr)
        {
            // Each side is connected to the other so messages flow both ways. The pointers are
            // kept for disconnecting in the destructor.
            componentConnection->connect (controllerConnection);
            controllerConnection->connect (componentConnection);
        }
    }
    // Set before the state sync, so any edits the controller reports during it are logged.
    controller->setComponentHandler (host.handler());

    // The controller learns the component's state, as when a host makes an instance.
    restoreState (saveState());
}

Instance::~Instance()
{
    // Teardown runs in reverse order of setup: editor, processing, connections, handler,
    // controller and finally the component.
    closeEditor();
    // Deactivation depends on there being a processor, not on whether setActive(true) was called.
    if (processor != nullptr)
        component->setActive (false);
    if (componentConnection != nullptr && controllerConnection != nullptr)
    {
        componentConnection->disconnect (controllerConnection);
        controllerConnection->disconnect (componentConnection);
    }
    release (componentConnection);
    release (controllerConnection);
    if (controller != nullptr)
    {
        controller->setComponentHandler (nullptr);
        if (! controllerIsComponent)
            controller->terminate();
    }
    release (controller);
    release (processor);
    if (component != nullptr)
        component->terminate();
    release (component);
}

bool Instance::setupProcessing (double sampleRate, int maximumBlockSize)
{
    rate = sampleRate;
    blockSize = maximumBlockSize;
    Vst::SpeakerArrangement stereo = Vst::SpeakerArr::kStereo;
    // One stereo input bus and one stereo output bus. A plug-in that refuses them makes this
    // return false before its setup is touched.
    if (processor->setBusArrangements (&stereo, 1, &stereo, 1) != kResultOk)
        return false;
    // Realtime mode, 32-bit samples, the maximum block size and the sample rate.
    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, maximumBlockSize, sampleRate };
    return processor->setupProcessing (setup) == kResultOk;
}

bool Instance::setActive (bool active)
{
    if (active)
    {
        // Input and output bus 0 are turned on before activation. Deactivating leaves the buses as
        // they are.
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    }
    return component->setActive (active) == kResultOk;
}

bool Instance::process (int blocks)
{
    // in and out share the same two buffers, so the plug-in processes in place. The input is
    // rewritten before each block.
    std::vector<float> left (static_cast<std::size_t> (blockSize)), right (left.size());
    float* channels[] { left.data(), right.data() };
    Vst::AudioBusBuffers in {}, out {};
    in.numChannels = out.numChannels = 2;
    in.channelBuffers32 = out.channelBuffers32 = channels;

    processor->setProcessing (true); // plug-ins may leave it unimplemented
    bool ok = true;
    for (int block = 0; block < blocks && ok; ++block)
    {
        for (std::size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] =
                0.25f * std::sin (0.01f * static_cast<float> (block * blockSize + static_cast<int> (i)));
        // Fresh for each block, so a parameter is recorded once for every block in which it was
        // sent.
        OutputChanges changes;
        // Only the sample rate is set, so no tempo or transport is reported.
        Vst::ProcessContext context {};
        context.sampleRate = rate;
        Vst::ProcessData data {};
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &in;
        data.outputs = &out;
        data.outputParameterChanges = &changes;
        data.processContext = &context;
        ok = processor->process (data) == kResultOk;
        // Only the first sample of each channel is checked.
        ok = ok && std::isfinite (left[0]) && std::isfinite (right[0]);

        // Held because sentParameters may read from another thread.
        const std::lock_guard<std::mutex> guard (sentLock);
        for (int32 i = 0; i < changes.getParameterCount(); ++i)
            sent.push_back (changes.getParameterData (i)->getParameterId());
    }
    // Runs even after a failed block.
    processor->setProcessing (false);
    return ok;
}

bool Instance::flushParameters()
{
    OutputChanges changes;
    // A call with no samples and no buses, which lets the plug-in send out pending parameter
    // changes without audio.
    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.outputParameterChanges = &changes;
    const bool ok = processor->process (data) == kResultOk;
    const std::lock_guard<std::mutex> guard (sentLock);
    for (int32 i = 0; i < changes.getParameterCount(); ++i)
        sent.push_back (changes.getParameterData (i)->getParameterId());
    return ok;
}

std::vector<Vst::ParamID> Instance::sentParameters() const
{
    const std::lock_guard<std::mutex> guard (sentLock);
    return sent;
}

std::vector<char> Instance::saveState()
{
    Stream stream;
    // A failure also returns an empty vector, which callers cannot tell apart from an empty state.
    if (component->getState (&stream) != kResultOk)
        return {};
    return stream.contents();
}

bool Instance::restoreState (const std::vector<char>& state)
{
    // Each side gets its own stream, so both read from the start.
    Stream forComponent (state);
    if (component->setState (&forComponent) != kResultOk)
        return false;
    // A controller that keeps nothing of the component's state may leave this unimplemented.
    Stream forController (state);
    const auto result = controller->setComponentState (&forController);
    return result == kResultOk || result == kNotImplemented;
}

IPlugView* Instance::openEditor (HostWindow& window)
{
    // Only one editor at a time: any earlier one is closed first.
    closeEditor();
    view = controller->createView (Vst::ViewType::kEditor);
    if (view == nullptr)
        return nullptr;
    if (view->isPlatformTypeSupported (window.platformType()) != kResultTrue)
    {
        release (view);
        return nullptr;
    }
    frame = std::make_unique<Frame> (host, window);
    // The frame is set before getSize and attached, so the view can call resizeView while it
    // attaches.
    view->setFrame (frame.get());
    ViewRect size {};
    if (view->getSize (&size) == kResultOk)
        window.resize (size.getWidth(), size.getHeight());
    if (view->attached (window.handle(), window.platformType()) != kResultOk)
    {
        view->setFrame (nullptr);
        release (view);
        return nullptr;
    }
    // The view stays owned by the instance and is released by closeEditor.
    return view;
}

void Instance::closeEditor()
{
    if (view == nullptr)
        return;
    // removed comes first, while the view still has its frame. The frame is freed only after the
    // view has let it go.
    view->removed();
    view->setFrame (nullptr);
    release (view);
    frame.reset();
}

} // namespace zemdo::velkor::vst3host
