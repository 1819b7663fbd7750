#include "tools/console/WorkerPool.h"

#include "tools/system/Platform.h"

namespace zemdo::velkor
{

class WorkerPool::Worker final : public juce::Thread
{
public:
    // The generation is read here, before the thread starts, so a job published before the thread first
    // runs is not missed.
    explicit Worker (WorkerPool& owner)
        : juce::Thread ("velkor-render worker"),
          pool (owner),
          seen (owner.generation.load (std::memory_order_acquire))
    {
    }

    void run() override
    {
        for (;;)
        {
            platform::waitWhile (pool.generation, seen);
            seen = pool.generation.load (std::memory_order_acquire);
            if (pool.stopping.load (std::memory_order_acquire))
                return;
            pool.takeItems (seen);
        }
    }

private:
    WorkerPool& pool;
    std::uint32_t seen;
};

WorkerPool::WorkerPool (int threads)
{
    for (int i = 1; i < threads; ++i)
    {
        workers.push_back (std::make_unique<Worker> (*this));
        workers.back()->startThread();
    }
}

WorkerPool::~WorkerPool()
{
    stopping.store (true, std::memory_order_release);
    generation.fetch_add (1, std::memory_order_acq_rel);
    platform::wakeAll (generation);
    for (auto& worker : workers)
        worker->stopThread (-1);
}

int WorkerPool::defaultThreadCount()
{
    return platform::availableProcessors();
}

void WorkerPool::takeItems (std::uint32_t job)
{
    auto t = ticket.load (std::memory_order_acquire);
    for (;;)
    {
        const auto index = static_cast<int> (t & 0xffff);
        const auto count = static_cast<int> ((t >> 16) & 0xffff);
        if (static_cast<std::uint32_t> (t >> 32) != job || index >= count)
            return;
        if (! ticket.compare_exchange_weak (t, t + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        jobCall (jobObject, index);
        if (finishedItems.fetch_add (1, std::memory_order_acq_rel) + 1 == static_cast<std::uint32_t> (count))
            platform::wakeAll (finishedItems);
        t = ticket.load (std::memory_order_acquire);
    }
}

void WorkerPool::run (int count, void* object, void (*call) (void*, int))
{
    jassert (count < 0x10000);
    if (workers.empty() || count <= 1)
    {
        for (int i = 0; i < count; ++i)
            call (object, i);
        return;
    }

    jobObject = object;
    jobCall = call;
    finishedItems.store (0, std::memory_order_relaxed);
    const auto job = generation.load (std::memory_order_relaxed) + 1;
    ticket.store ((static_cast<std::uint64_t> (job) << 32) | (static_cast<std::uint64_t> (count) << 16),
                  std::memory_order_release); // publishes the job
    generation.store (job, std::memory_order_release);
    platform::wakeAll (generation);

    takeItems (job);

    // Only the items are waited for: a worker that wakes after they are all taken finds nothing left and
    // touches nothing of this job, so the caller never waits for a thread the scheduler set aside.
    for (auto done = finishedItems.load (std::memory_order_acquire); done != static_cast<std::uint32_t> (count);
         done = finishedItems.load (std::memory_order_acquire))
        platform::waitWhile (finishedItems, done);
}

} // namespace zemdo::velkor
