#pragma once

// A small VST3 host of the project's own, written on the SDK's interfaces alone (no JUCE): it loads a bundle,
// drives its component and controller through the call sequence VST3 gives hosts, opens its editor in a window of
// its own, and records every call the plug-in makes into the host together with the thread it came on. VST3 allows
// those calls (the component handler's, the plug frame's, the run loop's) only on the host's UI thread, which here
// is the thread that made the host.

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstcontextmenu.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zemdo::velkor::vst3host
{

/** One call the plug-in made into the host. */
struct HostCall
{
    std::string what;       // "restartComponent", "performEdit", "resizeView", "registerTimer", ...
    std::int64_t value = 0; // the restart flags or the parameter; 0 for the others
    bool onHostThread = false;
    std::string thread; // the calling thread's name, for the failure message
};

/** Every call the plug-in made into the host, in order. Calls may come on any thread. */
class CallLog
{
public:
    CallLog() : hostThread (std::this_thread::get_id()) {}

    void record (const char* what, std::int64_t value = 0);

    bool isHostThread() const { return std::this_thread::get_id() == hostThread; }
    std::vector<HostCall> calls() const;
    /** The calls that came on any thread but the host's: none is allowed. */
    std::vector<HostCall> fromOtherThreads() const;
    /** How many calls named what there were; with a flag, only restarts whose flags hold it. */
    std::size_t count (const std::string& what, std::int64_t flag = 0) const;

private:
    const std::thread::id hostThread;
    mutable std::mutex lock;
    std::vector<HostCall> log;
};

/** Where the host offers its Linux run loop (Steinberg::Linux::IRunLoop): through the plug frame of an editor, as
    every Linux host must, and also through the host context, as some do for plug-ins with no editor open. Other
    systems have no such interface: their host pumps the system's messages on its thread. */
enum class RunLoopOffer
{
    contextAndFrame,
    frameOnly,
    none
};

/** The offers this system has: all three on Linux, only none elsewhere. */
std::vector<RunLoopOffer> runLoopOffers();

/** The host's event loop on its UI thread, per system: on Linux the run loop it offers plug-ins (file descriptors
    and timers), elsewhere the system's message queue. */
class HostLoop
{
public:
    explicit HostLoop (CallLog& log);
    ~HostLoop();

    /** The loop as a Steinberg::Linux::IRunLoop, or nullptr where the system has none. */
    Steinberg::FUnknown* runLoop();

    /** Runs the loop on the host's thread for a while. */
    void pump (std::chrono::milliseconds duration);

    /** Runs the loop until done() holds or the time is up; returns done(). */
    bool pumpUntil (const std::function<bool()>& done, std::chrono::milliseconds limit);

private:
    struct Native;
    std::unique_ptr<Native> native;
};

/** A loaded VST3 bundle (its binary, entered and left as VST3 says for the system), and its factory. */
class PluginModule
{
public:
    /** nullptr, with the reason, when the bundle cannot be loaded. */
    static std::unique_ptr<PluginModule> load (const std::string& bundle, std::string& error);
    ~PluginModule();

    Steinberg::IPluginFactory& factory() { return *pluginFactory; }

private:
    /** What each system does differently: where the binary is in a bundle, loading it, finding its functions, and
        its entry and exit. */
    struct System
    {
        static std::string binaryOf (const std::string& bundle);
        static void* open (const std::string& binary, std::string& error);
        static void* find (void* library, const char* name);
        static bool enter (void* library);
        static void leave (void* library);
        static void close (void* library);
    };

    PluginModule() = default;

    void* library = nullptr;
    bool entered = false;
    Steinberg::IPluginFactory* pluginFactory = nullptr;
};

/** A top-level window of the host, per system, for a plug-in's view to be attached to. */
class HostWindow
{
public:
    HostWindow (int width, int height);
    ~HostWindow();

    void* handle() const;
    /** The VST3 platform type of handle(): an X11 window id or an HWND. */
    const char* platformType() const;
    void resize (int width, int height);

    /** Turns the mouse wheel once at points all over the area of the plug-in's window (the child of this one), as
        a user scrolling over every control would; the plug-in's thread that handles its window events gets them.
        False when the plug-in has no window here. */
    bool scrollAllOver (int width, int height);

    /** Drags the bottom right corner of the plug-in's window (of the size given) by dx and dy with the left
        button, as a user resizing an editor by its corner would. False when the plug-in has no window here. */
    bool dragPluginCorner (int width, int height, int dx, int dy);

private:
    struct Native;
    std::unique_ptr<Native> native;
};

/** The host's side of every plug-in: the host application and component handler given to controllers, and the
    loop. Records each call a plug-in makes into it. */
class Host
{
public:
    explicit Host (RunLoopOffer offer);
    ~Host();

    CallLog& log() { return calls; }
    HostLoop& loop() { return hostLoop; }
    RunLoopOffer offer() const { return runLoopOffer; }

    Steinberg::FUnknown* context();
    Steinberg::Vst::IComponentHandler* handler();

private:
    class Context;

    CallLog calls;
    HostLoop hostLoop;
    const RunLoopOffer runLoopOffer;
    std::unique_ptr<Context> hostContext;
};

/** One instance of a plug-in: its component and controller, initialised, connected and given the host's handler;
    terminated and released when it goes. Every call here is the host's and is made on the host's thread, but for
    those named as the audio thread's. */
class Instance
{
public:
    /** An instance of the class named name; check isValid(). */
    Instance (Host& host, Steinberg::IPluginFactory& factory, const std::string& name);
    ~Instance();

    bool isValid() const { return component != nullptr && controller != nullptr && processor != nullptr; }

    bool setupProcessing (double sampleRate, int maximumBlockSize);
    bool setActive (bool active);
    std::uint32_t latency() { return processor->getLatencySamples(); }

    /** Audio thread: processing on, blocks of sine through the stereo main bus, processing off. The parameter
        changes the plug-in sent out with them are added to sentParameters(). */
    bool process (int blocks);
    /** Audio thread: a block of no audio, which VST3 hosts send to exchange parameter changes. */
    bool flushParameters();
    /** The parameters the plug-in has sent out of process calls so far. */
    std::vector<Steinberg::Vst::ParamID> sentParameters() const;

    /** The component's state as the host keeps it, and the way the host restores it: into the component, then
        into the controller. */
    std::vector<char> saveState();
    bool restoreState (const std::vector<char>& state);

    /** The editor, attached to window; nullptr when the plug-in has none for this system. */
    Steinberg::IPlugView* openEditor (HostWindow& window);
    void closeEditor();

private:
    class Frame;
    class Stream;

    Host& host;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentConnection = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerConnection = nullptr;
    bool controllerIsComponent = false;
    double rate = 48000.0;
    int blockSize = 512;

    Steinberg::IPlugView* view = nullptr;
    std::unique_ptr<Frame> frame;

    mutable std::mutex sentLock;
    std::vector<Steinberg::Vst::ParamID> sent;
};

} // namespace zemdo::velkor::vst3host
