#include "tools/WorkerPool.h"

#include <sched.h>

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
            pool.generation.wait (seen, std::memory_order_acquire);
            seen = pool.generation.load (std::memory_order_acquire);
            if (pool.stopping.load (std::memory_order_acquire))
                return;
            pool.takeItems();
            pool.finishedWorkers.fetch_add (1, std::memory_order_acq_rel);
            pool.finishedWorkers.notify_one();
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
    generation.notify_all();
    for (auto& worker : workers)
        worker->stopThread (-1);
}

int WorkerPool::defaultThreadCount()
{
    cpu_set_t allowed;
    if (sched_getaffinity (0, sizeof (allowed), &allowed) == 0)
        return juce::jmax (1, CPU_COUNT (&allowed));
    return juce::jmax (1, juce::SystemStats::getNumCpus());
}

void WorkerPool::takeItems()
{
    for (int i = nextItem.fetch_add (1, std::memory_order_relaxed); i < jobCount;
         i = nextItem.fetch_add (1, std::memory_order_relaxed))
        jobCall (jobObject, i);
}

void WorkerPool::run (int count, void* object, void (*call) (void*, int))
{
    if (workers.empty() || count <= 1)
    {
        for (int i = 0; i < count; ++i)
            call (object, i);
        return;
    }

    jobObject = object;
    jobCall = call;
    jobCount = count;
    nextItem.store (0, std::memory_order_relaxed);
    finishedWorkers.store (0, std::memory_order_relaxed);
    generation.fetch_add (1, std::memory_order_acq_rel); // publishes the job
    generation.notify_all();

    takeItems();

    // Every worker checks in, even one that found nothing left, so none still reads this job's fields when
    // the next one is set up.
    const int expected = static_cast<int> (workers.size());
    for (int done = finishedWorkers.load (std::memory_order_acquire); done != expected;
         done = finishedWorkers.load (std::memory_order_acquire))
        finishedWorkers.wait (done, std::memory_order_acquire);
}

} // namespace zemdo::velkor
