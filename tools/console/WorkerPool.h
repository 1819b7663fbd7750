#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <vector>

namespace zemdo::velkor
{

/** A fixed set of threads that run the items of one job in parallel, the calling thread among them. Each item
    runs on exactly one thread; which one may change from job to job. Starting a job allocates nothing and
    forEach returns when every item has finished, so what the items wrote is visible to the caller. */
class WorkerPool
{
public:
    /** threads counts the caller: 1 runs everything on the caller. */
    explicit WorkerPool (int threads);
    ~WorkerPool();

    WorkerPool (const WorkerPool&) = delete;
    WorkerPool& operator= (const WorkerPool&) = delete;

    int getNumThreads() const noexcept { return static_cast<int> (workers.size()) + 1; }

    /** Calls item (i) for every i in [0, count), count below 65536. */
    template <typename Item>
    void forEach (int count, Item&& item)
    {
        run (count, &item,
             [] (void* object, int index) { (*static_cast<std::remove_reference_t<Item>*> (object)) (index); });
    }

    /** One per processor this process may run on. */
    static int defaultThreadCount();

private:
    class Worker;

    void run (int count, void* object, void (*call) (void*, int));
    void takeItems (std::uint32_t job);

    std::vector<std::unique_ptr<Worker>> workers;
    // Written by the caller before it publishes a job; read only by a thread that holds one of its items, so
    // never while the caller sets up the next job.
    void* jobObject = nullptr;
    void (*jobCall) (void*, int) = nullptr;
    // The job's number (high 32 bits), its item count (next 16) and how many items were handed out (low 16):
    // one word, so a thread that wakes late cannot take an item of a job that is over.
    std::atomic<std::uint64_t> ticket { 0 };
    std::atomic<std::uint32_t> finishedItems { 0 };
    std::atomic<std::uint32_t> generation { 0 }; // wakes the workers
    std::atomic<bool> stopping { false };
};

} // namespace zemdo::velkor
