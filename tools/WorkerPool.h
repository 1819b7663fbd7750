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

    /** Calls item (i) for every i in [0, count). */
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
    void takeItems();

    std::vector<std::unique_ptr<Worker>> workers;
    void* jobObject = nullptr;
    void (*jobCall) (void*, int) = nullptr;
    int jobCount = 0;
    std::atomic<int> nextItem { 0 };
    std::atomic<std::uint32_t> generation { 0 };
    std::atomic<int> finishedWorkers { 0 };
    std::atomic<bool> stopping { false };
};

} // namespace zemdo::velkor
